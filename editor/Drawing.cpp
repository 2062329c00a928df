/*
 * Holds the shared drawing state and the painters of the editor windows. Fonts live in a
 * process-wide vector searched by height, style and kerning, and painters reuse eight scratch
 * paths by fixed slot; releaseSharedUiCaches frees both. An animation clock that tests can freeze
 * drives getAnimTimeSeconds, from which every moving layer is drawn. Still layers are rendered
 * once into an image at physical pixel scale and blitted from it afterwards. The animated
 * background is split into a base gradient and moving glow, waves and bubbles; an optional cache
 * keeps a glow image and limits live wave drawing to the band above each wave's still body.
 */
#include "editor/Drawing.h"

#include <array>
#include <cmath>

int liveEditorCount = 0;

//==============================================================================
// The framework version we build on has no FontOptions: a font is made from the
// default sans-serif typeface name, the height and the style flags, and the extra
// kerning is set afterwards. Keep every font construction in this one function.
juce::Font makeSansSerifFont (float height, int styleFlags, float kerning)
{
    juce::Font font (juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
    font.setExtraKerningFactor (kerning);
    return font;
}

std::vector<FontCacheEntry>& getFontCache()
{
    static std::vector<FontCacheEntry> cache;
    return cache;
}

juce::Font getCachedFont (float height, int styleFlags, float kerning)
{
    auto& cache = getFontCache();
    // The flags are cut to one byte both for matching and for building, so a cached font always
    // carries the flags it was matched on.
    const auto flags = (uint8_t) styleFlags;

    // A linear search with tolerances of 0.01 in height and 0.001 in kerning, so near-equal
    // requests share one entry. A copy of the font is returned.
    for (const auto& e : cache)
        if (e.styleFlags == flags && std::abs (e.height - height) < 0.01f && std::abs (e.kerning - kerning) < 0.001f)
            return e.font;

    // After releaseSharedUiCaches the capacity is 0 again, so the 64-entry reserve is taken once
    // more on the next first use.
    if (cache.capacity() == 0)
        cache.reserve (64);

    cache.push_back ({ height, kerning, flags, makeSansSerifFont (height, flags, kerning) });
    return cache.back().font;
}

std::array<juce::Path, numScratchPaths>& getScratchPaths()
{
    static std::array<juce::Path, numScratchPaths> paths;
    return paths;
}

void releaseSharedUiCaches()
{
    // Swapping with an empty vector frees the storage, where clear would keep the capacity.
    std::vector<FontCacheEntry>().swap (getFontCache());
    // Assigning fresh paths also drops any space a painter preallocated in them.
    for (auto& p : getScratchPaths())
        p = juce::Path();
}

namespace
{
bool animClockFrozen = false;
double frozenAnimClockMs = 0.0;
} // namespace

double getAnimClockMilliseconds()
{
    return animClockFrozen ? frozenAnimClockMs : juce::Time::getMillisecondCounterHiRes();
}

void freezeAnimClock (double milliseconds)
{
    animClockFrozen = true;
    frozenAnimClockMs = milliseconds;
}

void releaseAnimClock()
{
    animClockFrozen = false;
}

float getAnimTimeSeconds()
{
    // Wrapping keeps the float precise: near 100000 s its step is about 0.008 s, and the seconds
    // would grow coarser without a bound.
    return (float) std::fmod (getAnimClockMilliseconds() * 0.001, 100000.0);
}

//==============================================================================
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (glassPanelFill);
    g.fillRoundedRectangle (area, cornerSize);

    {
        juce::Graphics::ScopedSaveState save (g);
        // The clip height is truncated to whole pixels. Refilling the full rounded rectangle
        // inside this clip keeps the sheen within the panel's corners.
        g.reduceClipRegion (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                            juce::roundToInt (area.getWidth()), (int) glassPanelSheenHeight);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::white, 10), 0.0f, area.getY(),
                                                 juce::Colour (0x00ffffff), 0.0f, area.getY() + glassPanelSheenHeight,
                                                 false));
        g.fillRoundedRectangle (area, cornerSize);
    }

    g.setColour (withAlphaByte (Palette::white, 20));
    // The half-pixel inset puts the 1 px stroke on whole pixels; jmax keeps a tiny area from
    // getting a negative size.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                            juce::jmax (0.0f, area.getHeight() - 1.0f), cornerSize, 1.0f);
}

juce::Rectangle<float> glassPanelFlatArea (juce::Rectangle<float> area, float cornerSize)
{
    return area.withTrimmedTop (glassPanelSheenHeight).withTrimmedBottom (cornerSize).reduced (2.0f, 0.0f);
}

bool renewStillLayer (juce::Graphics& g, juce::Image& cache, juce::Rectangle<int> size)
{
    // Scale is at least 1 and each side at least 1 pixel, so even an empty view gets a valid
    // image.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::jmax (1, juce::roundToInt ((float) size.getWidth() * s));
    const int h = juce::jmax (1, juce::roundToInt ((float) size.getHeight() * s));
    // An image of the same pixel size is reused unchanged; a new one is cleared ARGB and must be
    // drawn by the caller.
    if (cache.isValid() && cache.getWidth() == w && cache.getHeight() == h)
        return false;
    cache = juce::Image (juce::Image::ARGB, w, h, true);
    return true;
}

void blitStillLayer (juce::Graphics& g, const juce::Image& cache, juce::Rectangle<int> size)
{
    if (! g.isClipEmpty())
        g.drawImageTransformed (cache,
                                juce::AffineTransform::scale ((float) size.getWidth() / (float) cache.getWidth(),
                                                              (float) size.getHeight() / (float) cache.getHeight()));
}

void drawCachedTint (juce::Graphics& g, juce::Image& cache, juce::Rectangle<int> size, juce::Colour top,
                     juce::Colour bottom, float cornerSize)
{
    drawStillLayer (g, cache, size,
                    [&] (juce::Graphics& c)
                    {
        const auto area = size.withZeroOrigin().toFloat();
        c.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, area.getBottom(), false));
        c.fillRoundedRectangle (area, cornerSize);
    });
}

namespace
{
float bubbleHash (float v) noexcept
{
    // The fractional part of a scaled sine gives a value in [0, 1) that is fixed for each input.
    // This lets each bubble keep its own speed, start, position and size from one frame to the
    // next.
    const float u = std::sin (12.9898f * v) * 43758.5453f;
    return u - std::floor (u);
}

void fillPathIfVisible (juce::Graphics& g, const juce::Path& p)
{
    if (! g.isClipEmpty() && ! p.isEmpty())
        g.fillPath (p);
}

// The glow is transparent from its radius on: only the circle's square (with a
// margin for edge pixels) is filled.
void drawBackgroundGlow (juce::Graphics& g, juce::Rectangle<float> bounds, float t, juce::Image* cache)
{
    // The centre sways between 0.15 and 0.85 of the width and stays 40 px above the top.
    const float cx = (0.5f + 0.35f * std::sin (0.07f * t)) * bounds.getWidth();
    // The gradient runs from the centre to a point 320 px across and 180 px down, so it is
    // transparent beyond about 367 px; 2 px are added for edge pixels.
    const float radius = std::hypot (320.0f, 180.0f) + 2.0f;
    const auto glowArea = bounds.getIntersection ({ cx - radius, -40.0f - radius, 2.0f * radius, 2.0f * radius });
    if (glowArea.isEmpty())
        return;
    if (cache == nullptr)
    {
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, 26), cx, -40.0f,
                                                 withAlphaByte (Palette::accent, 0), cx + 320.0f, 140.0f, true));
        g.fillRect (glowArea);
        return;
    }

    // The glow looks the same wherever its centre is: it is drawn once into an
    // image at the pixel scale it is shown at, around a centre on a whole pixel,
    // and placed with its centre on the nearest whole pixel (transparent from its
    // radius on, like the square filled above).
    const float s = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The size is even and includes a margin. With radius 369.2 at scale 1, ceil gives 370, so the
    // size is 742 and the centre 371.
    const int size = 2 * (int) std::ceil (radius * s) + 2;
    const float centre = (float) (size / 2);
    // Only the width is compared because the image is square. A scale change alters the size,
    // which rebuilds the image.
    if (! cache->isValid() || cache->getWidth() != size)
    {
        *cache = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics c (*cache);
        c.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::accent, 26), centre, centre,
                                                 withAlphaByte (Palette::accent, 0), centre + 320.0f * s,
                                                 centre + 180.0f * s, true));
        c.fillAll();
    }
    // Rounding lands the image's centre on a whole device pixel. The transform then divides by s
    // to return to view units.
    const float dx = std::round (cx * s) - centre, dy = std::round (-40.0f * s) - centre;
    juce::Graphics::ScopedSaveState save (g);
    // Clipping to glowArea keeps the cached glow to the same square the uncached path fills.
    g.reduceClipRegion (glowArea.getSmallestIntegerContainer());
    if (! g.isClipEmpty())
        g.drawImageTransformed (*cache, juce::AffineTransform::translation (dx, dy).scaled (1.0f / s));
}

// Wave layer i's middle (below the top of a canvas `height` high) and the height of
// its first sine; its second adds 0.4 of that.
float backgroundWaveLevel (int i, float height)
{
    // The middles lie at 0.38, 0.53, 0.68 and 0.83 of the height; the first sines are 10, 16, 22
    // and 28 px high.
    return (0.38f + 0.15f * (float) i) * height;
}
float backgroundWaveHeight (int i)
{
    return 10.0f + 6.0f * (float) i;
}

// Wave layer i's outline into `path`, and its fill.
void buildBackgroundWave (juce::Path& path, juce::ColourGradient& fill, int i, juce::Rectangle<float> bounds, float t)
{
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float bottom = bounds.getY() + h;
    const float fi = (float) i;
    const float level = backgroundWaveLevel (i, h);
    const float amp = backgroundWaveHeight (i);
    const float k = 0.0065f + 0.0022f * fi;
    const float phase = (0.18f + 0.07f * fi) * t;

    path.clear();
    path.startNewSubPath (0.0f, bottom);
    // Samples every 8 px until one passes w + 8, so the surface always overshoots the right edge.
    for (int step = 0;; ++step)
    {
        const float x = 8.0f * (float) step;
        if (x > w + 8.0f)
            break;
        const float y = level + amp * std::sin (k * x + phase + 1.9f * fi)
                        + 0.4f * amp * std::sin (2.7f * k * x - 1.6f * phase + fi);
        path.lineTo (x, y);
    }
    path.lineTo (w + 8.0f, bottom);
    path.closeSubPath();

    // The fill fades from alpha 11 at the crest height (level - amp) to transparent at the bottom,
    // independent of t.
    fill = juce::ColourGradient (withAlphaByte (Palette::accent, 11), 0.0f, level - amp,
                                 withAlphaByte (Palette::accentDark, 0), 0.0f, bottom, false);
}

// The lowest wave layer i's surface reaches (its two sines at their depths).
float backgroundWaveDeepest (int i, juce::Rectangle<float> bounds)
{
    // Both sines at their troughs reach amp + 0.4·amp = 1.4·amp below the middle.
    return bounds.getY() + backgroundWaveLevel (i, bounds.getHeight()) + 1.4f * backgroundWaveHeight (i);
}

// Where wave layer i's still body starts: a whole pixel below the lowest its
// surface reaches, at the context's pixel scale.
float waveBodyTop (juce::Graphics& g, int i, juce::Rectangle<float> bounds)
{
    const float s = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Rounds up to the next device pixel. A deepest point of 100.3 at scale 2 gives ceil(202.6) /
    // 2 = 101.5.
    return std::ceil ((backgroundWaveDeepest (i, bounds) + 1.0f) * s) / s;
}

void drawBackgroundBubbles (juce::Graphics& g, juce::Rectangle<float> bounds, float t)
{
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float bottom = bounds.getY() + h;
    for (int n = 0; n < 40; ++n)
    {
        const float fn = (float) n;
        // p is the fraction of the rise, advancing 0.012 to 0.032 per second from a per-bubble
        // offset. The bubble travels from the bottom to 20 px above the top.
        float p = (0.012f + 0.02f * bubbleHash (fn + 2.0f)) * t + bubbleHash (fn + 9.0f);
        p -= std::floor (p);
        const float x = bubbleHash (fn) * w + 10.0f * std::sin (fn + 0.4f * t);
        const float y = bottom - (h + 20.0f) * p;
        const float r = 0.6f + 1.2f * bubbleHash (fn + 4.0f);
        // The alpha follows sin(πp), so each bubble fades in and out, peaking at 0.1.
        g.setColour (withAlphaFraction (Palette::white, 0.1f * std::sin (juce::MathConstants<float>::pi * p)));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
}
} // namespace

void drawAnimatedBackground (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    drawAnimatedBackgroundBase (g, bounds);
    drawAnimatedBackgroundLayers (g, bounds);
}

void drawAnimatedBackgroundBase (juce::Graphics& g, juce::Rectangle<float> bounds, bool withWaveBodies)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff08202b), 0.0f, 0.0f, juce::Colour (0xff02080c), 0.0f,
                                             bounds.getBottom(), false));
    g.fillAll();
    if (! withWaveBodies)
        return;
    auto& path = getScratchPaths()[1];
    juce::ColourGradient fill;
    for (int i = 0; i < 4; ++i)
    {
        // Only the fill is used here; its gradient does not depend on t, so t = 0 gives the same
        // colours as every live frame.
        buildBackgroundWave (path, fill, i, bounds, 0.0f);
        g.setGradientFill (fill);
        const float top = waveBodyTop (g, i, bounds);
        // The body runs from its top to the bottom of the bounds, exactly the part the cached
        // layers leave undrawn.
        g.fillRect (juce::Rectangle<float> (bounds.getX(), top, bounds.getWidth(), bounds.getBottom() - top));
    }
}

void drawAnimatedBackgroundLayers (juce::Graphics& g, juce::Rectangle<float> bounds, AnimatedBackgroundCache* cache)
{
    const float t = getAnimTimeSeconds();
    drawBackgroundGlow (g, bounds, t, cache != nullptr ? &cache->glow : nullptr);

    auto& path = getScratchPaths()[1];
    juce::ColourGradient fill;
    if (cache == nullptr)
    {
        for (int i = 0; i < 4; ++i)
        {
            buildBackgroundWave (path, fill, i, bounds, t);
            g.setGradientFill (fill);
            fillPathIfVisible (g, path);
        }
    }
    else
    {
        // Below the lowest its surface reaches, a wave's fill is the same at every
        // moment (its gradient is fixed): the still base holds the waves' bodies
        // there, and each wave is drawn live only above its body, where its
        // surface moves.
        auto& band = getScratchPaths()[2];
        for (int i = 0; i < 4; ++i)
        {
            buildBackgroundWave (path, fill, i, bounds, t);
            band.clear();
            // The band begins 1 px outside the bounds and ends at the body top, so the live wave
            // is painted only where its surface can be.
            band.addRectangle (bounds.getX() - 1.0f, bounds.getY() - 1.0f, bounds.getWidth() + 2.0f,
                               waveBodyTop (g, i, bounds) - bounds.getY() + 1.0f);
            // The state is saved per wave, so each band clip is undone before the next wave
            // narrows the clip.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (band);
            g.setGradientFill (fill);
            fillPathIfVisible (g, path);
        }
    }

    drawBackgroundBubbles (g, bounds, t);
}

void drawLiquidWaves (juce::Graphics& g, juce::Rectangle<float> area, float level, float time, float phaseOffset,
                      juce::Colour surfaceColour, juce::Colour depthColour, float amplitude)
{
    // A level of 0.001 or less draws nothing.
    if (level <= 0.001f)
        return;

    const float x = area.getX();
    const float w = area.getWidth();
    const float bottom = area.getBottom();
    const float surface = bottom - area.getHeight() * level;

    auto scaledAlpha = [] (juce::Colour c, float m)
    { return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * m))); };

    auto& path = getScratchPaths()[0];
    for (int j = 0; j < 2; ++j)
    {
        // Two layers with different wavelengths and opposite travel directions; the second is
        // drawn at 45% alpha.
        const float f = j == 0 ? 0.21f : 0.29f;
        const float psi = time * (j == 0 ? 3.1f : -2.3f) + phaseOffset + 1.7f * (float) j;

        path.clear();
        // The shape reaches 2 px past the sides and the bottom so that the clip's edges are fully
        // covered.
        path.startNewSubPath (x - 2.0f, bottom + 2.0f);
        for (int step = 0;; ++step)
        {
            const float px = x - 2.0f + 2.0f * (float) step;
            if (px > x + w + 2.0f)
                break;
            path.lineTo (px, surface + amplitude * std::sin ((px - x) * f + psi));
        }
        path.lineTo (x + w + 2.0f, bottom + 2.0f);
        path.closeSubPath();

        const float m = j == 0 ? 1.0f : 0.45f;
        g.setGradientFill (juce::ColourGradient (scaledAlpha (surfaceColour, m), 0.0f, surface,
                                                 scaledAlpha (depthColour, m), 0.0f, bottom, false));
        fillPathIfVisible (g, path);
    }
}

void drawDialogButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool primary,
                       bool hovered, const juce::Font& font)
{
    const auto r = area.toFloat().reduced (0.5f);
    const float corner = r.getHeight() * 0.5f;

    if (primary)
        g.setColour (withAlphaFraction (Palette::accent, hovered ? 0.45f : 0.30f));
    else
        g.setColour (withAlphaFraction (Palette::white, hovered ? 0.10f : 0.05f));
    g.fillRoundedRectangle (r, corner);

    g.setColour (primary ? Palette::accent : withAlphaFraction (Palette::white, 0.25f));
    g.drawRoundedRectangle (r, corner, 1.0f);

    g.setColour (Palette::white);
    g.setFont (font);
    g.drawText (text, area.toFloat(), juce::Justification::centred, true);
}

void drawDialogFrame (juce::Graphics& g, juce::Rectangle<int> dialog, juce::Colour veil, juce::Colour fill)
{
    // The veil covers the whole clip area before the dialog is drawn over it.
    g.fillAll (veil);
    g.setColour (fill);
    g.fillRoundedRectangle (dialog.toFloat(), 10.0f);
    g.setColour (withAlphaFraction (Palette::accent, 0.45f));
    g.drawRoundedRectangle (dialog.toFloat().reduced (0.5f), 10.0f, 1.2f);
}
