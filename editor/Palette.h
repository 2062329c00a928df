#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// The seven colours every painter of the window draws with.
struct Palette
{
    static inline const juce::Colour accent { 0xff4be3d6 };
    static inline const juce::Colour hot { 0xffff8a65 };
    static inline const juce::Colour background { 0xff04121a };
    static inline const juce::Colour text { 0xffdcecf1 };
    static inline const juce::Colour accentDark { 0xff1a7f99 };
    static inline const juce::Colour white { 0xffffffff };
    static inline const juce::Colour textMuted { 0xff6f8f9b };
};

// An alpha fraction as a byte: 0 at or below 0, 255 at or above 1, otherwise
// fraction x 255 rounded to nearest (an exact half to the even neighbour).
inline juce::uint8 alphaByte (float fraction) noexcept
{
    if (! (fraction > 0.0f))
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return (juce::uint8) std::nearbyint (fraction * 255.0f);
}

// The colour with its alpha byte replaced.
inline juce::Colour withAlphaByte (juce::Colour c, int alpha) noexcept
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

inline juce::Colour withAlphaFraction (juce::Colour c, float fraction) noexcept
{
    return c.withAlpha (alphaByte (fraction));
}
