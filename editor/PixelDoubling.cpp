/*
 * Doubles an RGB image into one twice its width and height, writing each source pixel as a 2 x 2
 * block. Each source row is expanded into the even target row, and that row is then copied whole
 * into the odd row below it.
 */
#include "editor/PixelDoubling.h"

#include <cstring>

bool doublePixels (const juce::Image& source, juce::Image& target)
{
    if (source.getFormat() != juce::Image::RGB || target.getFormat() != juce::Image::RGB
        || target.getWidth() != 2 * source.getWidth() || target.getHeight() != 2 * source.getHeight())
        return false;

    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (target, juce::Image::BitmapData::writeOnly);
    // The copy loops assume packed three-byte pixels, so any other layout is refused before
    // anything is written.
    if (from.pixelStride != 3 || to.pixelStride != 3)
        return false;

    const int width = source.getWidth(), height = source.getHeight();
    const auto rowBytes = (size_t) target.getWidth() * 3;
    for (int y = 0; y < height; ++y)
    {
        const auto* in = from.getLinePointer (y);
        auto* even = to.getLinePointer (2 * y);
        for (int x = 0; x < width; ++x, in += 3, even += 6)
        {
            even[0] = even[3] = in[0];
            even[1] = even[4] = in[1];
            even[2] = even[5] = in[2];
        }
        std::memcpy (to.getLinePointer (2 * y + 1), to.getLinePointer (2 * y), rowBytes);
    }
    return true;
}
