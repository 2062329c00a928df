/*
 * Drives a four-tab bar and a two-segment pill selector through their mouse handlers and tick
 * directly, with synthesised events and no window. A click picks the tab under x, clamped to the
 * bar, and calls onChange only when the selection changes. Each tick then eases the indicator
 * toward the selected tab. Snapshots locate the drawn label and bar by their colour.
 */
#include "EditorTestSupport.h"

#include "editor/TabBar.h"

namespace
{
class EditorTabBar : public EditorTest
{
protected:
    TabBar tabs { { "OSC", "FILTER", "MOD", "FX" } };
    std::vector<int> changes;

    void SetUp() override
    {
        // Each tab is 454 / 4 = 113.5 pixels wide, and every x below is measured against that
        // width.
        tabs.setSize (454, 26);
        tabs.onChange = [this] (int i) { changes.push_back (i); };
    }

    void click (float x) { tabs.mouseDown (mouseEventAt (tabs, { x, 10.0f })); }
};
} // namespace

TEST_F (EditorTabBar, IndicatorMovesThreeTenthsOfTheWayPerTick)
{
    click (3.5f * 454.0f / 4.0f);
    ASSERT_EQ (changes, std::vector<int> { 3 });
    EXPECT_EQ (tabs.selected, 3);
    EXPECT_EQ (tabs.indicatorPos, 0.0f); // only the tick moves it

    // Each tick adds three tenths of what remains: 0 + 0.3 × 3 = 0.9, then 0.9 + 0.3 × 2.1 = 1.53.
    const float expected[] = { 0.9f, 1.53f, 1.971f, 2.2797f, 2.49579f };
    for (float e : expected)
    {
        tabs.tick();
        EXPECT_NEAR (tabs.indicatorPos, e, 1e-4f);
    }

    int ticks = 0;
    float previous = -1.0f;
    // Ticks until the float stops changing; the cap of 100 keeps an indicator that never settles
    // from hanging the test.
    while (previous != tabs.indicatorPos && ticks < 100)
    {
        previous = tabs.indicatorPos;
        tabs.tick();
        ++ticks;
    }
    EXPECT_LT (ticks, 100);
    EXPECT_LE (std::abs (tabs.indicatorPos - 3.0f), 0.001f);
    EXPECT_NE (tabs.indicatorPos, 3.0f); // it stops close by, without snapping
}

TEST_F (EditorTabBar, HitTestClampsToTheTabs)
{
    struct Case
    {
        float x;
        int tab;
    };
    // 113.4 and 113.6 straddle the first boundary at 113.5, while 454, 900 and -30 lie outside the
    // bar and clamp to the end tabs.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 113.4f, 0 }, Case { 113.6f, 1 }, Case { 300.0f, 2 },
                           Case { 453.9f, 3 }, Case { 454.0f, 3 }, Case { 900.0f, 3 }, Case { -30.0f, 0 } })
    {
        // Starts on another tab so that each click must report a change.
        tabs.selected = c.tab == 0 ? 1 : 0;
        changes.clear();
        click (c.x);
        EXPECT_EQ (tabs.selected, c.tab) << c.x;
        EXPECT_EQ (changes, std::vector<int> { c.tab }) << c.x;
    }
}

TEST_F (EditorTabBar, ClickingTheSelectedTabDoesNothing)
{
    click (10.0f);
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (tabs.selected, 0);
}

TEST_F (EditorTabBar, HoverFollowsTheMouseAndLeavingClearsIt)
{
    tabs.mouseMove (mouseEventAt (tabs, { 250.0f, 10.0f }, {}));
    EXPECT_EQ (tabs.hovered, 2);
    tabs.mouseExit (mouseEventAt (tabs, { 500.0f, 10.0f }, {}));
    EXPECT_EQ (tabs.hovered, -1);
}

TEST_F (EditorTabBar, LabelsAndIndicatorAreDrawnInTheirTabs)
{
    tabs.selected = 2;
    tabs.indicatorPos = 2.0f;
    const auto image = tabs.createComponentSnapshot (tabs.getLocalBounds());
    const float T = 454.0f / 4.0f;

    // The selected label is the only white text; the bar is full accent.
    const auto label =
        pixelBounds (image, [] (juce::Colour c)
                     { return c.getAlpha() > 160 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; });
    ASSERT_FALSE (label.isEmpty());
    EXPECT_NEAR (label.getCentreX(), 2.5f * T, 3.0f);
    EXPECT_NEAR (label.getCentreY(), 11, 3);

    const auto bar = pixelBounds (image, [] (juce::Colour c)
                                  { return c.getAlpha() == 255 && c.getRed() < 120 && c.getGreen() > 200; });
    ASSERT_FALSE (bar.isEmpty());
    EXPECT_NEAR (bar.getX(), 2.2f * T, 1.5f);
    EXPECT_NEAR (bar.getWidth(), 0.6f * T, 3.0f);
    EXPECT_NEAR (bar.getY(), 23, 1);
}

TEST (EditorPillSelector, ClickSelectsASegmentOnce)
{
    PillSelector selector ({ "LFO 1", "LFO 2" });
    selector.setSize (58, 54);
    std::vector<int> changes;
    selector.onChange = [&] (int i) { changes.push_back (i); };

    auto click = [&] (float y) { selector.mouseDown (mouseEventAt (selector, { 20.0f, y })); };
    // Two 27-pixel segments stack in the 54-pixel height. y 10 hits the already selected first
    // segment, and 53 and 200 hit the second again, so only one change is reported until -5 clamps
    // back to the first.
    click (10.0f);
    EXPECT_TRUE (changes.empty());
    click (40.0f);
    EXPECT_EQ (selector.selected, 1);
    click (53.0f);
    click (200.0f);
    EXPECT_EQ (changes, std::vector<int> { 1 });
    click (-5.0f);
    EXPECT_EQ (selector.selected, 0);
    EXPECT_EQ (changes, (std::vector<int> { 1, 0 }));
}
