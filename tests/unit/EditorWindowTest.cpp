/*
 * Opens real editors on processors without showing them. It checks the initial window, the
 * fixed-ratio resize limits and canvas scaling, and the release of the shared font cache and
 * scratch paths when the last editor closes. It also checks that a timer tick moves the tab
 * indicator. openEditor hands each editor to a unique_ptr, so resetting it closes that window and
 * lowers liveEditorCount.
 */
#include "EditorTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"

namespace
{
using EditorWindow = EditorTest;

// Returns null when createEditor yields an editor of another type, which the tests check before
// use.
std::unique_ptr<BrevakinAudioProcessorEditor> openEditor (BrevakinAudioProcessor& p)
{
    return std::unique_ptr<BrevakinAudioProcessorEditor> (
        dynamic_cast<BrevakinAudioProcessorEditor*> (p.createEditor()));
}

// True when every scratch path is empty, including when there are none.
bool scratchPathsEmpty()
{
    for (auto& p : getScratchPaths())
        if (! p.isEmpty())
            return false;
    return true;
}
} // namespace

TEST_F (EditorWindow, OpensAtTheCanvasSizeWithItsTimerAndTooltips)
{
    BrevakinAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 470);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 16);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
    EXPECT_EQ (editor->content.getParentComponent(), editor.get());
    EXPECT_TRUE (editor->content.isOpaque());
    EXPECT_EQ (&editor->content.getLookAndFeel(), &editor->content.look);
    EXPECT_EQ (&editor->content.findChildWithID ("cutoff")->getLookAndFeel(), &editor->content.look);
}

TEST_F (EditorWindow, ResizingKeepsTheRatioWithinTheLimitsAndScalesTheCanvas)
{
    BrevakinAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.7 and 2 times the 900 × 470 canvas: 630 × 329 and 1800 × 940.
    EXPECT_EQ (constrainer->getMinimumWidth(), 630);
    EXPECT_EQ (constrainer->getMinimumHeight(), 329);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 940);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 900.0 / 470.0);

    struct Case
    {
        int w, h;
        int expectedW, expectedH;
    };
    // A 300 × 200 request grows to the minimum and 5000 × 5000 shrinks to the maximum. The limits
    // themselves pass unchanged, and 1350 × 705 is exactly 1.5 times the canvas.
    for (const auto& c : { Case { 300, 200, 630, 329 }, Case { 5000, 5000, 1800, 940 }, Case { 1800, 940, 1800, 940 },
                           Case { 630, 329, 630, 329 }, Case { 1350, 705, 1350, 705 } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        editor->setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor->getWidth(), c.expectedW);
        EXPECT_EQ (editor->getHeight(), c.expectedH);
    }

    // Any size in between keeps the ratio.
    editor->setBoundsConstrained ({ 0, 0, 1200, 900 });
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 900.0 / 470.0, 0.01);

    for (int width : { 630, 900, 1234, 1800 })
    {
        editor->setSize (width, juce::roundToInt (width * 470.0 / 900.0));
        // The content keeps its 900 × 470 canvas bounds and is only scaled, for example by 1234 /
        // 900 ≈ 1.371, so child bounds such as fmIndex never change.
        const float s = (float) width / 900.0f;
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 900, 470));
        EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (s));
        EXPECT_EQ (editor->content.findChildWithID ("fmIndex")->getBounds(), juce::Rectangle<int> (468, 168, 66, 82));

        // Mouse positions in the content are canvas units whatever the window size.
        const auto corner =
            editor->content.getLocalPoint (editor.get(), juce::Point<float> ((float) width, width * 470.0f / 900.0f));
        EXPECT_NEAR (corner.x, 900.0f, 0.5f);
        EXPECT_NEAR (corner.y, 470.0f, 0.5f);
    }
    // The loop ends at width 1800, so the last scale is 1800 / 900 = 2.
    EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, 2.0f);
}

TEST_F (EditorWindow, LastWindowToCloseReleasesTheSharedCaches)
{
    // Starts from empty caches, so the sizes below come only from these editors.
    releaseSharedUiCaches();
    ASSERT_EQ (liveEditorCount, 0);

    BrevakinAudioProcessor first, second;
    auto a = openEditor (first);
    auto b = openEditor (second);
    EXPECT_EQ (liveEditorCount, 2);

    // Painting fills the font cache and the scratch paths.
    const auto image = b->content.createComponentSnapshot (b->content.getLocalBounds());
    const auto fonts = getFontCache().size();
    EXPECT_GT (fonts, 5u);
    EXPECT_FALSE (scratchPathsEmpty());

    // Closing one window keeps everything for the other instance's window.
    a.reset();
    EXPECT_EQ (liveEditorCount, 1);
    EXPECT_EQ (getFontCache().size(), fonts);
    EXPECT_FALSE (scratchPathsEmpty());
    b->content.createComponentSnapshot (b->content.getLocalBounds());
    EXPECT_EQ (getFontCache().size(), fonts);

    b.reset();
    EXPECT_EQ (liveEditorCount, 0);
    EXPECT_TRUE (getFontCache().empty());
    // Capacity 0 shows the storage was freed, not just cleared.
    EXPECT_EQ (getFontCache().capacity(), 0u);
    EXPECT_TRUE (scratchPathsEmpty());

    // A third window rebuilds both on demand.
    auto c = openEditor (first);
    EXPECT_EQ (liveEditorCount, 1);
    // Opening the first editor reserves 64 slots again, before any painting fills them.
    EXPECT_EQ (getFontCache().capacity(), 64u);
    c->content.createComponentSnapshot (c->content.getLocalBounds());
    EXPECT_EQ (getFontCache().size(), fonts);
    EXPECT_FALSE (scratchPathsEmpty());
    c.reset();
    EXPECT_TRUE (getFontCache().empty());
}

TEST_F (EditorWindow, TimerTickStepsTheTabIndicator)
{
    BrevakinAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& tabs = editor->content.tabBar;
    // Five pixels from the right edge lies in the last tab.
    tabs.mouseDown (mouseEventAt (tabs, { tabs.getWidth() - 5.0f, 10.0f }));
    EXPECT_EQ (editor->content.currentPage, 3);
    // Runs one tick directly instead of waiting on the timer; moving from 0 toward tab 3, the
    // indicator advances 0.3 × 3 = 0.9.
    static_cast<juce::Timer&> (*editor).timerCallback();
    EXPECT_NEAR (tabs.indicatorPos, 0.9f, 1e-5f);
}
