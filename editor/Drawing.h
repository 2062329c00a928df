#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "editor/Palette.h"

// A parameter's raw value as the editor polls it: a relaxed read, 0 for a parameter
// that does not exist.
inline float readRaw (const std::atomic<float>* v) noexcept
{
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

// Shared drawing helpers of the window: the font cache, the reusable scratch
// paths, the animation clock and the recurring painters. Message thread only.

struct FontCacheEntry
{
    float height = 0.0f;
    float kerning = 0.0f;
    uint8_t styleFlags = 0;
    juce::Font font;
};

// Every font of the window is built here, once per (height, style, kerning):
// the default sans-serif typeface with the given extra kerning factor.
juce::Font makeSansSerifFont (float height, int styleFlags, float kerning);

std::vector<FontCacheEntry>& getFontCache();
juce::Font getCachedFont (float height, int styleFlags = juce::Font::plain, float kerning = 0.0f);

// Eight reusable paths; each painter owns fixed slots and clears its slot before use.
constexpr int numScratchPaths = 8;
std::array<juce::Path, numScratchPaths>& getScratchPaths();

// Animation time in seconds, wrapping every 100000 s; one time base for every window.
float getAnimTimeSeconds();

// The clock behind the animation time and the window's refresh step, in milliseconds:
// the framework's high-resolution counter, unless a test has frozen it at a value.
double getAnimClockMilliseconds();
void freezeAnimClock (double milliseconds);
void releaseAnimClock();

// A glass panel: a flat fill (glassPanelFill) with a sheen over its top 40 pixels
// and a faint outline.
const juce::Colour glassPanelFill = withAlphaByte (Palette::white, 9);
constexpr float glassPanelSheenHeight = 40.0f;
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

// Where a glass panel is its flat fill alone: below the sheen, inside the outline
// and clear of the bottom corners.
juce::Rectangle<float> glassPanelFlatArea (juce::Rectangle<float> area, float cornerSize);

// The overlay dialogs' veil over everything, and their dialog: a rounded panel in
// `fill` with an accent outline.
void drawDialogFrame (juce::Graphics& g, juce::Rectangle<int> dialog, juce::Colour veil, juce::Colour fill);

// A view's still layer: what `draw` paints (in the view's units, over `size`) kept
// in `cache` at the pixel scale the view is shown at, and drawn from it. It is
// drawn anew only when the size or the scale changes or when the cache has been
// reset (`cache = {}`).
bool renewStillLayer (juce::Graphics& g, juce::Image& cache, juce::Rectangle<int> size);
void blitStillLayer (juce::Graphics& g, const juce::Image& cache, juce::Rectangle<int> size);

template <typename Draw>
void drawStillLayer (juce::Graphics& g, juce::Image& cache, juce::Rectangle<int> size, Draw&& draw)
{
    if (renewStillLayer (g, cache, size))
    {
        juce::Graphics layer (cache);
        layer.addTransform (juce::AffineTransform::scale ((float) cache.getWidth() / (float) size.getWidth(),
                                                          (float) cache.getHeight() / (float) size.getHeight()));
        draw (layer);
    }
    blitStillLayer (g, cache, size);
}

// A view's still background tint: a vertical gradient from top to bottom in a
// rounded rectangle of the view's size, kept in `cache` at the pixel scale it is
// shown at (drawn again only when the size or the scale changes) and drawn from it.
void drawCachedTint (juce::Graphics& g, juce::Image& cache, juce::Rectangle<int> size, juce::Colour top,
                     juce::Colour bottom, float cornerSize);

// The pill-shaped buttons of the overlay dialogs: accent for the primary action.
void drawDialogButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool primary,
                       bool hovered, const juce::Font& font);

void drawAnimatedBackground (juce::Graphics& g, juce::Rectangle<float> bounds);
// Its two parts: the still base gradient, then the moving layers (glow, waves,
// bubbles) at the present animation time; a caller may keep the base in an image.
// With `withWaveBodies` the base also holds the waves' still bodies (below where
// their surfaces move), for the layers drawn with a cache.
void drawAnimatedBackgroundBase (juce::Graphics& g, juce::Rectangle<float> bounds, bool withWaveBodies = false);
// With a cache, the same look within a level for less work: the glow from a
// picture of it kept there (its centre placed on a whole pixel), and the waves drawn
// only where their surfaces move, over a base drawn with their still bodies.
struct AnimatedBackgroundCache
{
    juce::Image glow;
};
void drawAnimatedBackgroundLayers (juce::Graphics& g, juce::Rectangle<float> bounds,
                                   AnimatedBackgroundCache* cache = nullptr);
void drawLiquidWaves (juce::Graphics& g, juce::Rectangle<float> area, float level, float time, float phaseOffset,
                      juce::Colour surfaceColour, juce::Colour depthColour, float amplitude);

// Number of live editor windows of all instances in this process (message thread only).
extern int liveEditorCount;

// Empties the font cache (freeing its storage), resets the scratch paths and frees
// the other shared drawing buffers. Called when the last editor window closes; all
// rebuild lazily afterwards.
void releaseSharedUiCaches();
