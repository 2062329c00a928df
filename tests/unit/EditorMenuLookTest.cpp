#include "PanelTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "tools/QuietX11.h"

#include <functional>
#include <map>

// The window's three popup menus (preset, Euclid, step), each opened by its own
// gesture on a real window and drawn with the window's look-and-feel: its menu
// background, text and header colours, not the framework's stock grey. A menu is
// a window of its own on the desktop, so these need an X display.

namespace
{
class EditorMenuLook : public EditorOnDisplayTest
{
protected:
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        dispatchPendingMessages();
        editor.reset();
        dispatchPendingMessages();
        EditorOnDisplayTest::TearDown();
    }

    // Runs the gesture and returns the menu window it put on the desktop.
    juce::Component* open (const std::function<void()>& gesture)
    {
        auto& desktop = juce::Desktop::getInstance();
        const int before = desktop.getNumComponents();
        gesture();
        return desktop.getNumComponents() > before ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
    }

    static int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    }

    static juce::Colour mostCommonColour (const juce::Image& image)
    {
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        auto best = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > best->second)
                best = it;
        return juce::Colour (best->first);
    }

    // Pixels of a band within 40 of a colour, and pixels brighter than any palette text.
    static std::pair<int, int> textPixels (const juce::Image& image, juce::Rectangle<int> band, juce::Colour colour)
    {
        int near = 0, whiteish = 0;
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                near += distance (c, colour) < 40 ? 1 : 0;
                whiteish += c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235 ? 1 : 0;
            }
        return { near, whiteish };
    }

    ScopedTemporaryHome home;
};
} // namespace

TEST_F (EditorMenuLook, EachMenuOpensInTheWindowsLookWithItsBackgroundTextAndHeaderColours)
{
    auto& content = editor->content;
    struct Case
    {
        const char* menu;
        std::function<void()> gesture;
        bool hasHeader; // the first row is a section header ("EUCLIDIEN SUR 16 PAS", "PAS 3 ...")
    };
    const std::vector<Case> cases {
        { "preset",
          [&] {
        content.presetBar.mouseDown (
            mouseEventAt (content.presetBar, content.presetBar.nameArea.getCentre().toFloat()));
         },
          false },
        { "euclid", [&] { content.euclidButton.onClick(); }, true },
        { "step",
          [&]
          {
        auto& grid = content.seqGrid;
        grid.mouseDown (mouseEventAt (grid, { 8.0f + 2.5f * (float) (grid.getWidth() - 16) / 16.0f, 40.0f },
                                      juce::ModifierKeys::rightButtonModifier));
         },
          true },
        };

    const auto outline = Palette::background.overlaidWith (withAlphaByte (Palette::accent, 76));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menu);
        auto* window = open (c.gesture);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (&window->getLookAndFeel(), &content.look);

        const auto shot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        ASSERT_GT (shot.getHeight(), 60);
        EXPECT_EQ (mostCommonColour (shot), Palette::background) << mostCommonColour (shot).toDisplayString (false);
        EXPECT_LE (distance (shot.getPixelAt (0, shot.getHeight() / 2), outline), 3);
        EXPECT_LE (distance (shot.getPixelAt (shot.getWidth() - 1, shot.getHeight() / 2), outline), 3);

        // The first row: an accent header, or items in the palette's text colour; no
        // stock white anywhere in it.
        const juce::Rectangle<int> firstRow (2, 2, shot.getWidth() - 4, 18);
        const auto [nearColour, whiteish] = textPixels (shot, firstRow, c.hasHeader ? Palette::accent : Palette::text);
        EXPECT_GT (nearColour, 15);
        EXPECT_EQ (whiteish, 0);

        juce::PopupMenu::dismissAllActiveMenus();
        dispatchPendingMessages();
    }
}

TEST_F (EditorMenuLook, ClosingTheWindowClosesTheMenuItOpenedAtOnce)
{
    // The host may close the window while one of its menus is open: the menu must not
    // stay on screen, nor hold on to the look-and-feel that goes with the window.
    auto& grid = editor->content.seqGrid;
    juce::Component::SafePointer<juce::Component> menu (open (
        [&] {
        grid.mouseDown (mouseEventAt (grid, { 20.0f, 40.0f }, juce::ModifierKeys::rightButtonModifier));
    }));
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (menu->isVisible());

    editor.reset();
    if (menu != nullptr)
    {
        EXPECT_FALSE (menu->isVisible());
        EXPECT_EQ (&menu->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    }
    dispatchPendingMessages();
    EXPECT_EQ (menu, nullptr);
}
