#include "editor/Drawing.h"

#include "editor/CapturedLayers.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define BREVAKIN_GLOW_SSE2 1
#else
 #define BREVAKIN_GLOW_SSE2 0
#endif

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
    const auto flags = (uint8_t) styleFlags;

    for (const auto& e : cache)
        if (e.styleFlags == flags && std::abs (e.height - height) < 0.01f && std::abs (e.kerning - kerning) < 0.001f)
            return e.font;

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

namespace
{
// The background's per-row colours of a wave fill, reused from frame to frame.
juce::Image& rowColourColumn()
{
    static juce::Image column;
    return column;
}
} // namespace

void releaseSharedUiCaches()
{
    std::vector<FontCacheEntry>().swap (getFontCache());
    for (auto& p : getScratchPaths())
        p = juce::Path();
    rowColourColumn() = juce::Image();
    releaseCaptureScratch();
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
    return (float) std::fmod (getAnimClockMilliseconds() * 0.001, 100000.0);
}

//==============================================================================
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    for (int step = 0; step < numGlassPanelSteps; ++step)
        drawGlassPanelStep (g, area, cornerSize, step);
}

void drawGlassPanelStep (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, int step)
{
    if (step == 0)
    {
        g.setColour (withAlphaByte (Palette::white, 9));
        g.fillRoundedRectangle (area, cornerSize);
    }
    else if (step == 1)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                            juce::roundToInt (area.getWidth()), 40);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::white, 10), 0.0f, area.getY(),
                                                 juce::Colour (0x00ffffff), 0.0f, area.getY() + 40.0f, false));
        g.fillRoundedRectangle (area, cornerSize);
    }
    else if (step == 2)
    {
        g.setColour (withAlphaByte (Palette::white, 20));
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                                juce::jmax (0.0f, area.getHeight() - 1.0f), cornerSize, 1.0f);
    }
}

namespace
{
float bubbleHash (float v) noexcept
{
    const float u = std::sin (12.9898f * v) * 43758.5453f;
    return u - std::floor (u);
}

void fillPathIfVisible (juce::Graphics& g, const juce::Path& p)
{
    if (! g.isClipEmpty() && ! p.isEmpty())
        g.fillPath (p);
}
} // namespace

void drawAnimatedBackgroundBase (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff08202b), 0.0f, 0.0f, juce::Colour (0xff02080c), 0.0f, bounds.getBottom(), false));
    g.fillAll();
}

namespace
{
// The glow's gradient, and the part of `bounds` it is filled over: transparent from
// its radius on, so only the circle's square (with a margin for edge pixels) needs
// filling; the pixels come out the same.
juce::Rectangle<float> backgroundGlow (juce::ColourGradient& gradient, juce::Rectangle<float> bounds, float t)
{
    const float w = bounds.getWidth();
    const float cx = (0.5f + 0.35f * std::sin (0.07f * t)) * w;
    const float radius = std::hypot (320.0f, 180.0f) + 2.0f;
    gradient = juce::ColourGradient (withAlphaByte (Palette::accent, 26), cx, -40.0f, withAlphaByte (Palette::accent, 0),
                                     cx + 320.0f, 140.0f, true);
    return bounds.getIntersection ({ cx - radius, -40.0f - radius, 2.0f * radius, 2.0f * radius });
}

void drawBackgroundGlow (juce::Graphics& g, juce::Rectangle<float> bounds, float t)
{
    juce::ColourGradient gradient;
    const auto glowArea = backgroundGlow (gradient, bounds, t);
    g.setGradientFill (gradient);
    if (! glowArea.isEmpty())
        g.fillRect (glowArea);
}

// The lookup indices of `count` pixels of a row from `firstX`, as the renderer's
// radial iterators compute them (Radial when `untransformed`, else
// TransformedRadial): the same double arithmetic in the same order, so the same
// roundings, two pixels at a time where the instructions allow.
void glowIndices (int* index, int firstX, int count, bool untransformed, double gx1, double rowDistance, double tM00,
                  double tM10, double lineYM01, double lineYM11, double maxDist, double invScale, int numEntries) noexcept
{
    int i = 0;
#if BREVAKIN_GLOW_SSE2
    const __m128d limit = _mm_set1_pd (maxDist);
    const __m128d toIndex = _mm_set1_pd (invScale);
    const __m128d magic = _mm_set1_pd (6755399441055744.0); // the renderer's round-to-int
    const __m128i last = _mm_set1_epi32 (numEntries);
    __m128d px = _mm_set_pd ((double) (firstX + 1), (double) firstX);
    const __m128d two = _mm_set1_pd (2.0);

    for (; i + 2 <= count; i += 2, px = _mm_add_pd (px, two))
    {
        __m128d x;
        if (untransformed)
        {
            x = _mm_sub_pd (px, _mm_set1_pd (gx1));
            x = _mm_mul_pd (x, x);
            x = _mm_add_pd (x, _mm_set1_pd (rowDistance));
        }
        else
        {
            const __m128d yy = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (tM10), px), _mm_set1_pd (lineYM11));
            x = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (tM00), px), _mm_set1_pd (lineYM01));
            x = _mm_mul_pd (x, x);
            x = _mm_add_pd (x, _mm_mul_pd (yy, yy));
        }

        const __m128d rounded = _mm_add_pd (_mm_mul_pd (_mm_sqrt_pd (x), toIndex), magic);
        // The low 32 bits of each lane are the rounded integers.
        __m128i n = _mm_shuffle_epi32 (_mm_castpd_si128 (rounded), _MM_SHUFFLE (3, 3, 2, 0));
        if (! untransformed)
        {
            const __m128i above = _mm_cmpgt_epi32 (n, last); // the renderer's jmin (numEntries, ...)
            n = _mm_or_si128 (_mm_and_si128 (above, last), _mm_andnot_si128 (above, n));
        }
        const __m128i outside = _mm_shuffle_epi32 (_mm_castpd_si128 (_mm_cmpge_pd (x, limit)), _MM_SHUFFLE (3, 3, 2, 0));
        n = _mm_or_si128 (_mm_and_si128 (outside, last), _mm_andnot_si128 (outside, n));
        index[i] = _mm_cvtsi128_si32 (n);
        index[i + 1] = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (n, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#endif

    for (; i < count; ++i)
    {
        const int pixelX = firstX + i;
        if (untransformed)
        {
            auto x = pixelX - gx1;
            x *= x;
            x += rowDistance;
            index[i] = x >= maxDist ? numEntries : juce::roundToInt (std::sqrt (x) * invScale);
        }
        else
        {
            double x = pixelX;
            const auto yy = tM10 * x + lineYM11;
            x = tM00 * x + lineYM01;
            x *= x;
            x += yy * yy;
            index[i] = x >= maxDist ? numEntries : juce::jmin (numEntries, juce::roundToInt (std::sqrt (x) * invScale));
        }
    }
}

// The glow straight into an RGB image at `scale`, with the pixels drawBackgroundGlow
// gives through a context scaled the same way. The renderer fills the area with a
// radial gradient sampled at pixel centres, one square root per pixel, over the
// whole square; here the same per-pixel arithmetic runs only where the gradient is
// not transparent, inside its circle. The image's right-most column, which the
// renderer may cover only in part, is still filled by the renderer.
void drawBackgroundGlowInto (juce::Image& target, float scale, juce::Rectangle<float> bounds, float t)
{
    juce::ColourGradient gradient;
    const auto glowArea = backgroundGlow (gradient, bounds, t);
    if (glowArea.isEmpty())
        return;

    // The renderer's set-up: the fill transform, moved by half a pixel to sample
    // pixel centres; a pure translation is folded into the gradient's points.
    auto transform = scale == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (scale);
    transform = transform.translated (-0.5f, -0.5f);
    auto g2 = gradient;
    const bool untransformed = transform.isOnlyTranslation();
    if (untransformed)
    {
        g2.point1.applyTransform (transform);
        g2.point2.applyTransform (transform);
        transform = {};
    }
    juce::HeapBlock<juce::PixelARGB> table;
    const int numEntries = g2.createLookupTable (transform, table) - 1;

    const double gx1 = g2.point1.x, gy1 = g2.point1.y;
    const auto diff = g2.point1 - g2.point2;
    const double maxDist = diff.x * diff.x + diff.y * diff.y;
    const double invScale = numEntries / std::sqrt (maxDist);
    const auto inverse = transform.inverted();
    const double tM10 = inverse.mat10, tM00 = inverse.mat00;

    // The circle in device pixels, with a margin; the square's own edges lie beyond
    // it, where the gradient is transparent.
    const float radius = std::sqrt ((float) maxDist) * (untransformed ? 1.0f : scale) + 2.0f;
    const float centreX = untransformed ? g2.point1.x + 0.5f : gradient.point1.x * scale;
    const float centreY = untransformed ? g2.point1.y + 0.5f : gradient.point1.y * scale;
    const int lastColumn = target.getWidth() - 1;
    const auto pixels = (glowArea * scale).getSmallestIntegerContainer().getIntersection (target.getBounds().withWidth (lastColumn));

    {
        juce::Image::BitmapData data (target, juce::Image::BitmapData::readWrite);
        constexpr int chunk = 64;
        int index[chunk];
        juce::PixelARGB colours[chunk];

        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        {
            const float dy = (float) y + 0.5f - centreY;
            if (std::abs (dy) >= radius)
                continue;
            const float half = std::sqrt (radius * radius - dy * dy);
            const int x0 = juce::jmax (pixels.getX(), (int) std::floor (centreX - half));
            const int x1 = juce::jmin (pixels.getRight(), (int) std::ceil (centreX + half) + 1);
            auto* row = reinterpret_cast<juce::PixelRGB*> (data.getLinePointer (y));

            // Per row, the terms the renderer's iterators set up for it.
            double rowDistance = y - gy1;
            rowDistance *= rowDistance;
            const auto floatY = (float) y;
            const double lineYM01 = inverse.mat01 * floatY + inverse.mat02 - gx1;
            const double lineYM11 = inverse.mat11 * floatY + inverse.mat12 - gy1;

            for (int start = x0; start < x1; start += chunk)
            {
                const int count = juce::jmin (chunk, x1 - start);
                glowIndices (index, start, count, untransformed, gx1, rowDistance, tM00, tM10, lineYM01, lineYM11, maxDist, invScale,
                             numEntries);
                // Blending a transparent entry leaves the pixel as it is.
                for (int i = 0; i < count; ++i)
                    colours[i] = table[index[i]];
                blendPixelsOverRgbRun (reinterpret_cast<juce::uint8*> (row + start), colours, count);
            }
        }
    }

    if ((glowArea * scale).getRight() > (float) lastColumn)
    {
        juce::Graphics g (target);
        g.reduceClipRegion (lastColumn, 0, 1, target.getHeight());
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setGradientFill (gradient);
        g.fillRect (glowArea);
    }
}

// Wave layer i's outline into `path`, and its fill; returns the lowest point of its
// moving edge (the largest y).
float buildBackgroundWave (juce::Path& path, juce::ColourGradient& fill, int i, juce::Rectangle<float> bounds, float t)
{
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float bottom = bounds.getY() + h;
    const float fi = (float) i;
    const float level = (0.38f + 0.15f * fi) * h;
    const float amp = 10.0f + 6.0f * fi;
    const float k = 0.0065f + 0.0022f * fi;
    const float phase = (0.18f + 0.07f * fi) * t;

    float lowest = bottom;
    path.clear();
    path.startNewSubPath (0.0f, bottom);
    for (int step = 0;; ++step)
    {
        const float x = 8.0f * (float) step;
        if (x > w + 8.0f)
            break;
        const float y = level + amp * std::sin (k * x + phase + 1.9f * fi) + 0.4f * amp * std::sin (2.7f * k * x - 1.6f * phase + fi);
        lowest = step == 0 ? y : juce::jmax (lowest, y);
        path.lineTo (x, y);
    }
    path.lineTo (w + 8.0f, bottom);
    path.closeSubPath();

    fill = juce::ColourGradient (withAlphaByte (Palette::accent, 11), 0.0f, level - amp,
                                 withAlphaByte (Palette::accentDark, 0), 0.0f, bottom, false);
    return lowest;
}

void drawBackgroundBubbles (juce::Graphics& g, juce::Rectangle<float> bounds, float t)
{
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float bottom = bounds.getY() + h;
    for (int n = 0; n < 40; ++n)
    {
        const float fn = (float) n;
        float p = (0.012f + 0.02f * bubbleHash (fn + 2.0f)) * t + bubbleHash (fn + 9.0f);
        p -= std::floor (p);
        const float x = bubbleHash (fn) * w + 10.0f * std::sin (fn + 0.4f * t);
        const float y = bottom - (h + 20.0f) * p;
        const float r = 0.6f + 1.2f * bubbleHash (fn + 4.0f);
        g.setColour (withAlphaFraction (Palette::white, 0.1f * std::sin (juce::MathConstants<float>::pi * p)));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
}
} // namespace

void drawAnimatedBackground (juce::Graphics& g, juce::Rectangle<float> bounds, BackgroundLayers layers)
{
    const float t = getAnimTimeSeconds();

    if (layers == BackgroundLayers::all)
        drawAnimatedBackgroundBase (g, bounds);

    drawBackgroundGlow (g, bounds, t);

    auto& path = getScratchPaths()[1];
    juce::ColourGradient fill;
    for (int i = 0; i < 4; ++i)
    {
        buildBackgroundWave (path, fill, i, bounds, t);
        g.setGradientFill (fill);
        fillPathIfVisible (g, path);
    }

    drawBackgroundBubbles (g, bounds, t);
}

void drawAnimatedBackgroundInto (juce::Image& target, float scale, juce::Rectangle<float> bounds)
{
    jassert (target.getFormat() == juce::Image::RGB);
    const int width = target.getWidth();
    const int height = target.getHeight();
    const auto transform = juce::AffineTransform::scale (scale);
    const float t = getAnimTimeSeconds();

    drawBackgroundGlowInto (target, scale, bounds, t);

    auto& path = getScratchPaths()[1];
    auto& column = rowColourColumn();
    juce::ColourGradient fill;
    for (int i = 0; i < 4; ++i)
    {
        const float lowest = buildBackgroundWave (path, fill, i, bounds, t);

        // Rows below the lowest point of the moving edge (with a row to spare) and
        // above the bottom edge are covered from edge to edge, but for the right-most
        // pixel: the renderer's outline ends a fraction short of the image's edge.
        // The outline is still filled there, within the same clip bounds, so that
        // its edges come out as before.
        const int firstFull = juce::jlimit (0, height, (int) std::ceil (scale * lowest) + 1);
        const int endFull = juce::jlimit (firstFull, height, (int) std::floor (scale * bounds.getBottom()));
        const int fullWidth = width - 1;

        // The rows above the full ones apart from the rest: the renderer builds the
        // outline's edge table over the clip's bounding box, and the rows below it
        // would make that a table of the whole image's height, for a 1-pixel column.
        auto fillOutlineWithin = [&] (const juce::RectangleList<int>& clip) {
            juce::Graphics g (target);
            if (! clip.isEmpty() && ! g.reduceClipRegion (clip))
                return;
            g.addTransform (transform);
            g.setGradientFill (fill);
            fillPathIfVisible (g, path);
        };
        if (endFull > firstFull && fullWidth > 0)
        {
            if (firstFull > 0)
                fillOutlineWithin (juce::Rectangle<int> (0, 0, width, firstFull));
            juce::RectangleList<int> rest;
            rest.add ({ fullWidth, firstFull, 1, endFull - firstFull });
            if (endFull < height)
                rest.add ({ 0, endFull, width, height - endFull });
            fillOutlineWithin (rest);
        }
        else
        {
            fillOutlineWithin ({});
        }

        if (endFull <= firstFull || fullWidth <= 0)
            continue;

        // The colour the fill blends in each row, as the renderer computes it: the
        // same gradient filled over a transparent column.
        if (column.getHeight() != height)
            column = juce::Image (juce::Image::ARGB, 1, height, false, juce::SoftwareImageType());
        column.clear (column.getBounds());
        {
            juce::Graphics cg (column);
            cg.addTransform (transform);
            cg.setGradientFill (fill);
            cg.fillAll();
        }

        const juce::Image::BitmapData colours (column, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
        for (int y = firstFull; y < endFull; ++y)
            blendColourOverRgbRun (pixels.getLinePointer (y), fullWidth, *reinterpret_cast<const juce::PixelARGB*> (colours.getLinePointer (y)));
    }

    juce::Graphics g (target);
    g.addTransform (transform);
    drawBackgroundBubbles (g, bounds, t);
}

void drawLiquidWaves (juce::Graphics& g, juce::Rectangle<float> area, float level, float time, float phaseOffset,
                      juce::Colour surfaceColour, juce::Colour depthColour, float amplitude)
{
    if (level <= 0.001f)
        return;

    const float x = area.getX();
    const float w = area.getWidth();
    const float bottom = area.getBottom();
    const float surface = bottom - area.getHeight() * level;

    auto scaledAlpha = [] (juce::Colour c, float m) {
        return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * m)));
    };

    auto& path = getScratchPaths()[0];
    for (int j = 0; j < 2; ++j)
    {
        const float f = j == 0 ? 0.21f : 0.29f;
        const float psi = time * (j == 0 ? 3.1f : -2.3f) + phaseOffset + 1.7f * (float) j;

        path.clear();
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
    g.fillAll (veil);
    g.setColour (fill);
    g.fillRoundedRectangle (dialog.toFloat(), 10.0f);
    g.setColour (withAlphaFraction (Palette::accent, 0.45f));
    g.drawRoundedRectangle (dialog.toFloat().reduced (0.5f), 10.0f, 1.2f);
}
