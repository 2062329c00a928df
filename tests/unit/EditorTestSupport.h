#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "editor/Drawing.h"

// Shared pieces of the editor tests: synthesised mouse events and a fixture that
// leaves the shared font cache empty after each test.

inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> pos,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      juce::Point<float> downPos = { -1.0f, -1.0f }, int clicks = 1,
                                      bool dragged = false)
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
        MenuEntry e {
            item.text, item.itemID, item.isSeparator, item.isSectionHeader, item.isEnabled, item.isTicked, {}
        };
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

// How far two pictures may differ and still count as the same picture.
//
// A pixel differs when one of its channels (alpha included) is off by more than
// `channel`: a change of the renderer's rounding, of its gradient steps or of the
// anti-aliasing moves a value by one to a few steps, a missing or moved element by
// tens. The pictures match when at most `share` of all pixels differ and, in every
// square of `tile` x `tile` pixels, at most `tileShare` of them: the first rule
// catches what is wrong over a wide area (a colour, a shifted panel), the second a
// small thing missing or moved (a caption is some 60 to 150 pixels of one or two
// squares at 1x, and its pixels change by far more than the channel tolerance).
struct PixelTolerance
{
    int channel = 8;
    double share = 0.005;
    int tile = 16;
    double tileShare = 0.06;
};

struct PictureDifference
{
    bool sameSize = true;
    int differing = 0; // pixels off by more than the channel tolerance
    int total = 0;
    int worstChannel = 0;   // the largest channel difference anywhere
    int worstTileCount = 0; // differing pixels in the worst square
    juce::Rectangle<int> worstTile;
    bool matches = true;

    juce::String describe() const
    {
        if (! sameSize)
            return "the pictures differ in size";
        return juce::String (differing) + " of " + juce::String (total) + " pixels differ ("
               + juce::String (100.0 * differing / juce::jmax (1, total), 3) + " %), largest channel difference "
               + juce::String (worstChannel) + ", worst square " + worstTile.toString() + " with "
               + juce::String (worstTileCount) + " differing pixels";
    }
};

// Compares two pictures pixel by pixel within a tolerance; `differences`, when
// given, receives a picture of the differing pixels (red) over a dimmed copy of `a`.
inline PictureDifference comparePictures (const juce::Image& a, const juce::Image& b, PixelTolerance tolerance = {},
                                          juce::Image* differences = nullptr)
{
    PictureDifference d;
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
    {
        d.sameSize = false;
        d.matches = false;
        return d;
    }

    const int w = a.getWidth(), h = a.getHeight();
    const int tile = juce::jmax (1, tolerance.tile);
    const int tilesAcross = (w + tile - 1) / tile;
    std::vector<int> tileCounts ((size_t) (tilesAcross * ((h + tile - 1) / tile)), 0);
    if (differences != nullptr)
        *differences = juce::Image (juce::Image::RGB, juce::jmax (1, w), juce::jmax (1, h), true);

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            const int channel =
                juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                            std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            d.worstChannel = juce::jmax (d.worstChannel, channel);
            const bool differs = channel > tolerance.channel;
            if (differs)
            {
                ++d.differing;
                ++tileCounts[(size_t) ((y / tile) * tilesAcross + x / tile)];
            }
            if (differences != nullptr)
                differences->setPixelAt (
                    x, y, differs ? juce::Colours::red : p.withMultipliedBrightness (0.35f).withAlpha (1.0f));
        }

    d.total = w * h;
    for (size_t i = 0; i < tileCounts.size(); ++i)
    {
        if (tileCounts[i] <= d.worstTileCount)
            continue;
        d.worstTileCount = tileCounts[i];
        const int tx = (int) i % tilesAcross, ty = (int) i / tilesAcross;
        d.worstTile = juce::Rectangle<int> (tx * tile, ty * tile, tile, tile).getIntersection ({ 0, 0, w, h });
    }
    d.matches = d.differing <= (int) (tolerance.share * d.total)
                && d.worstTileCount <= (int) (tolerance.tileShare * tile * tile);
    return d;
}

// For EXPECT_TRUE: the pictures match within the tolerance, or what differs.
inline ::testing::AssertionResult picturesMatch (const juce::Image& a, const juce::Image& b,
                                                 PixelTolerance tolerance = {})
{
    const auto d = comparePictures (a, b, tolerance);
    if (d.matches)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.describe();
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
