#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "editor/Drawing.h"

// Shared pieces of the editor tests: synthesised mouse events and a fixture that
// leaves the shared font cache empty after each test.

inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      juce::Point<float> downPos = { -1.0f, -1.0f }, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    if (downPos.x < 0.0f)
        downPos = pos;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, clicks, dragged);
}

// A popup menu's items as plain records, sub-menus included.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool separator = false, header = false, enabled = false, ticked = false;
    std::vector<MenuEntry> sub;
};

inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry e { item.text, item.itemID, item.isSeparator, item.isSectionHeader, item.isEnabled, item.isTicked, {} };
        if (item.subMenu != nullptr)
            e.sub = entriesOf (*item.subMenu);
        out.push_back (e);
    }
    return out;
}

// How many pixels of two images of the same size differ.
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int differences = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differences;
}

class EditorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (liveEditorCount == 0)
            releaseSharedUiCaches();
    }
};

// The bounding box of the pixels of an image that satisfy a predicate.
template <typename Predicate>
juce::Rectangle<int> pixelBounds (const juce::Image& image, Predicate&& predicate)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (data.getPixelColour (x, y)))
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    if (x1 < 0)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}
