/*
 * Checks the editor's drawing helpers by rendering into off-screen images and reading pixels or
 * shapes back. It covers alpha rounding, the shared font cache, liquid waves, the animated
 * background, glass panels, pixel doubling, the cached tint and the animation clock. A second
 * fixture, EditorKnobPainter, paints LiquidLook's rotary slider at chosen sweep positions. It then
 * samples points on the track and down the sphere's centre column. Most drawing tests start from a
 * fresh transparent image, so any non-zero alpha can only come from the call under test.
 */
#include "EditorTestSupport.h"

#include "editor/Drawing.h"
#include "editor/LiquidLook.h"
#include "editor/PixelDoubling.h"

namespace
{
using EditorDrawing = EditorTest;

// Makes a transparent ARGB image: the last argument clears it, so pixelBounds with an alpha test
// finds only what was drawn.
juce::Image blankImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}
} // namespace

TEST_F (EditorDrawing, AlphaFractionsRoundHalfToEven)
{
    // Each case pairs an input fraction with the byte expected after clamping to 0..1 and scaling
    // by 255. For example, 0.5 gives 127.5 and rounds to the even 128, 0.05 gives 12.75 and rounds
    // to 13, and -1 and 3 clamp to 0 and 255.
    struct Case
    {
        float fraction;
        int byte;
    };
    for (const auto& c :
         { Case { -1.0f, 0 }, Case { 0.0f, 0 }, Case { 0.5f, 128 }, Case { 0.1f, 26 }, Case { 0.09f, 23 },
           Case { 0.05f, 13 }, Case { 0.28f, 71 }, Case { 0.16f, 41 }, Case { 1.0f, 255 }, Case { 3.0f, 255 } })
        EXPECT_EQ ((int) alphaByte (c.fraction), c.byte) << c.fraction;

    // Replacing the alpha must leave the accent's red, green and blue channels as they were.
    const auto c = withAlphaByte (Palette::accent, 89);
    EXPECT_EQ (c.getAlpha(), 89);
    EXPECT_EQ (c.getRed(), 0x4b);
    EXPECT_EQ (c.getGreen(), 0xe3);
    EXPECT_EQ (c.getBlue(), 0xd6);
}

TEST_F (EditorDrawing, FontCacheMatchesHeightStyleAndKerningWithinTolerances)
{
    // The font cache is shared across tests, so it is released first to start from zero size and
    // zero capacity.
    releaseSharedUiCaches();
    auto& cache = getFontCache();
    EXPECT_EQ (cache.capacity(), 0u);

    // The first lookup reserves 64 slots at once, so later insertions up to that count do not
    // reallocate.
    const auto first = getCachedFont (12.0f, juce::Font::bold, 0.1f);
    EXPECT_EQ (cache.size(), 1u);
    EXPECT_EQ (cache.capacity(), 64u);
    EXPECT_FLOAT_EQ (first.getHeight(), 12.0f);
    EXPECT_TRUE (first.isBold());
    EXPECT_FLOAT_EQ (first.getExtraKerningFactor(), 0.1f);
    EXPECT_EQ (first.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    // Each lookup either reuses an entry or appends one, and sizeAfter is the expected entry count
    // after that lookup. The height must match within 0.01 and the kerning within 0.001, and the
    // style flags must match exactly. The last case finds the plain entry added three steps
    // earlier, so the size stays 5.
    struct Case
    {
        float height;
        int flags;
        float kerning;
        size_t sizeAfter;
    };
    const Case cases[] = {
        { 12.009f, juce::Font::bold, 0.1f, 1 }, // within 0.01 of the height
        { 11.991f, juce::Font::bold, 0.1f, 1 },
        { 12.0f, juce::Font::bold, 0.1009f, 1 }, // within 0.001 of the kerning
        { 12.01f, juce::Font::bold, 0.1f, 2 },   // 0.01 apart is another entry
        { 12.0f, juce::Font::plain, 0.1f, 3 },   // another style
        { 12.0f, juce::Font::bold | juce::Font::italic, 0.1f, 4 },
        { 12.0f, juce::Font::bold, 0.102f, 5 }, // another kerning
        { 12.0f, juce::Font::plain, 0.1f, 5 },
    };
    for (const auto& c : cases)
    {
        // Even when a near-match is returned, its style flags are the requested ones, because
        // style is never approximated.
        const auto f = getCachedFont (c.height, c.flags, c.kerning);
        EXPECT_EQ (cache.size(), c.sizeAfter) << c.height << " " << c.flags << " " << c.kerning;
        EXPECT_EQ (f.getStyleFlags(), c.flags);
    }

    // The first entry in insertion order wins.
    EXPECT_FLOAT_EQ (getCachedFont (12.005f, juce::Font::bold, 0.1f).getHeight(), 12.0f);

    // The cache grows beyond its first reservation without evicting anything.
    for (int i = 0; i < 80; ++i)
        getCachedFont (20.0f + (float) i, juce::Font::plain);
    // Five entries from the cases plus 80 plain heights from 20 to 99 give 85, and the oldest
    // entry is still at the front.
    EXPECT_EQ (cache.size(), 85u);
    EXPECT_FLOAT_EQ (cache.front().height, 12.0f);

    // Releasing clears the entries and also frees the reserved storage; the next lookup reserves
    // 64 again.
    releaseSharedUiCaches();
    EXPECT_TRUE (cache.empty());
    EXPECT_EQ (cache.capacity(), 0u);
    getCachedFont (9.0f);
    EXPECT_EQ (cache.capacity(), 64u);
}

TEST_F (EditorDrawing, LiquidWavesBelowTheThresholdDrawNothing)
{
    auto image = blankImage (40, 40);
    {
        juce::Graphics g (image);
        // A level of 0.001 lies below the threshold at which any liquid is drawn, so the image
        // must stay fully transparent.
        drawLiquidWaves (g, { 5.0f, 5.0f, 30.0f, 30.0f }, 0.001f, 0.0f, 0.0f, Palette::accent, Palette::accentDark,
                         2.0f);
    }
    EXPECT_TRUE (pixelBounds (image, [] (juce::Colour c) { return c.getAlpha() > 0; }).isEmpty());
}

TEST_F (EditorDrawing, FullLiquidReachesItsAmplitudeAboveTheTopEdge)
{
    auto image = blankImage (60, 60);
    {
        juce::Graphics g (image);
        // The area spans y 20 to 50 with a full level and amplitude 4, so the wave crests reach
        // about y 16. The fill spills 2 px past the left and bottom edges, giving x 8 and bottom
        // 52.
        drawLiquidWaves (g, { 10.0f, 20.0f, 40.0f, 30.0f }, 1.0f, 0.0f, 0.0f, Palette::accent, Palette::accentDark,
                         4.0f);
    }
    const auto filled = pixelBounds (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
    EXPECT_NEAR (filled.getY(), 16, 1); // surface at y = 20, waves 4 above it
    EXPECT_EQ (filled.getBottom(), 52); // down to the bottom edge + 2
    EXPECT_EQ (filled.getX(), 8);       // from x - 2
    EXPECT_GE (filled.getRight(), 52);

    // Liquid at half the height leaves the top of the area empty.
    auto half = blankImage (60, 60);
    {
        juce::Graphics g (half);
        // At level 0.5 the surface sits at 20 + 30 / 2 = 35, and amplitude 1 lifts the crests to
        // about 34.
        drawLiquidWaves (g, { 10.0f, 20.0f, 40.0f, 30.0f }, 0.5f, 0.0f, 0.0f, Palette::accent, Palette::accentDark,
                         1.0f);
    }
    EXPECT_NEAR (pixelBounds (half, [] (juce::Colour c) { return c.getAlpha() > 0; }).getY(), 34, 1);
}

TEST_F (EditorDrawing, BackgroundOfZeroWidthStillClosesItsWaves)
{
    auto image = blankImage (10, 50);
    // Here the Graphics object is not scoped, because the scratch paths are read while it is still
    // alive.
    juce::Graphics g (image);
    drawAnimatedBackground (g, { 0.0f, 0.0f, 0.0f, 50.0f });
    // Scratch path 1 holds the wave shape. Even for a zero-width area it spans x 0 to 8, so the
    // path is still a closed shape.
    const auto waveBounds = getScratchPaths()[1].getBounds();
    EXPECT_FLOAT_EQ (waveBounds.getRight(), 8.0f);
    EXPECT_FLOAT_EQ (waveBounds.getX(), 0.0f);
    EXPECT_TRUE (image.getPixelAt (5, 25).isOpaque()); // the base gradient fills the clip
}

TEST_F (EditorDrawing, GlassPanelIsTranslucentWithAFaintOutline)
{
    auto image = blankImage (100, 100);
    {
        juce::Graphics g (image);
        // Samples lower inside the panel, near its top edge, on its left border and outside it.
        // The inside is faint, about alpha 9, and the sheen and the outline must both be brighter.
        drawGlassPanel (g, { 10.0f, 10.0f, 80.0f, 80.0f }, 8.0f);
    }
    const int inside = image.getPixelAt (50, 70).getAlpha();
    EXPECT_NEAR (inside, 9, 1);
    EXPECT_GT (image.getPixelAt (50, 20).getAlpha(), inside); // the top sheen
    EXPECT_GT (image.getPixelAt (10, 50).getAlpha(), inside); // the outline
    EXPECT_EQ (image.getPixelAt (5, 50).getAlpha(), 0);
}

// The background's half layer doubled into the cache: every pixel becomes a 2 x 2
// block, odd sizes included, and the last row and column too; any other pair of
// images is refused and left as it was (the cache then scales with the framework).
TEST_F (EditorDrawing, PixelDoublingCopiesEachPixelIntoATwoByTwoBlock)
{
    // Sizes of 1 x 1 and 5 x 3 exercise single and odd dimensions, where the last row and column
    // are easy to miss.
    for (const auto size : { juce::Point<int> (1, 1), juce::Point<int> (5, 3), juce::Point<int> (450, 235) })
    {
        SCOPED_TRACE (size.toString());
        juce::Image half (juce::Image::RGB, size.x, size.y, false);
        // The seed depends on the size, so each case is reproducible. The top byte is forced to
        // 0xff because the RGB image holds no alpha.
        juce::Random random (size.x * 1000 + size.y);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                half.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

        juce::Image full (juce::Image::RGB, 2 * size.x, 2 * size.y, true);
        ASSERT_TRUE (doublePixels (half, full));
        int wrong = 0;
        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
                wrong += full.getPixelAt (x, y) != half.getPixelAt (x / 2, y / 2) ? 1 : 0;
        EXPECT_EQ (wrong, 0);
    }

    struct Refused
    {
        const char* name;
        juce::Image source, target;
    };
    Refused refused[] = {
        { "not twice as wide", juce::Image (juce::Image::RGB, 4, 4, true), juce::Image (juce::Image::RGB, 9, 8, true) },
        { "not twice as high", juce::Image (juce::Image::RGB, 4, 4, true), juce::Image (juce::Image::RGB, 8, 7, true) },
        { "the same size", juce::Image (juce::Image::RGB, 4, 4, true), juce::Image (juce::Image::RGB, 4, 4, true) },
        { "ARGB source", juce::Image (juce::Image::ARGB, 4, 4, true), juce::Image (juce::Image::RGB, 8, 8, true) },
        { "ARGB target", juce::Image (juce::Image::RGB, 4, 4, true), juce::Image (juce::Image::ARGB, 8, 8, true) },
    };
    // Both images are filled with known colours, so a refused call can be shown to have left the
    // target's blue untouched.
    for (auto& r : refused)
    {
        SCOPED_TRACE (r.name);
        r.source.clear (r.source.getBounds(), juce::Colours::red);
        r.target.clear (r.target.getBounds(), juce::Colours::blue);
        auto target = r.target;
        EXPECT_FALSE (doublePixels (r.source, target));
        EXPECT_EQ (target.getPixelAt (0, 0), juce::Colours::blue);
    }
}

// A view's tint kept in an image: drawn from the cache it shows what the gradient
// drawn directly shows, at each pixel scale and after each resize (a cache kept
// from an earlier size or scale would be drawn stretched or blurred), and the
// cache is drawn again only when the size or the scale changes.
TEST_F (EditorDrawing, CachedTintFollowsSizeAndScaleAndIsKeptOtherwise)
{
    const juce::Colour top (0xd0061a22), bottom (0xe0010608);
    // Renders one view into an opaque grey image sized to the view's far corner plus 6 px, times
    // the scale. The view's origin and clip are applied so the cached and direct paths draw under
    // the same transform.
    auto paintInto = [] (juce::Rectangle<int> view, float scale, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image target (juce::Image::ARGB, juce::roundToInt (((float) view.getRight() + 6.0f) * scale),
                            juce::roundToInt (((float) view.getBottom() + 6.0f) * scale), true);
        target.clear (target.getBounds(), juce::Colour (0xff8090a0));
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (view.getPosition());
        g.reduceClipRegion (view.withZeroOrigin());
        draw (g);
        return target;
    };

    struct Step
    {
        juce::Rectangle<int> view;
        float scale;
        bool cacheRenewed;
    };
    // The first draw builds the cache and a repeat at the same size and scale keeps it. A scale
    // change rebuilds it and so does a size change. Going back to scale 1 at the new size rebuilds
    // it again.
    const Step steps[] = {
        { { 7, 5, 120, 60 }, 1.0f, true },  { { 7, 5, 120, 60 }, 1.0f, false }, { { 7, 5, 120, 60 }, 2.0f, true },
        { { 7, 5, 120, 60 }, 2.0f, false }, { { 3, 9, 80, 110 }, 2.0f, true },  { { 3, 9, 80, 110 }, 1.0f, true },
    };
    juce::Image cache;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.view.toString() + " at " + juce::String (step.scale));
        // juce::Image copies share pixel data, so comparing with this copy shows whether
        // drawCachedTint put a different image into cache.
        const auto before = cache;
        const auto cached = paintInto (step.view, step.scale,
                                       [&] (juce::Graphics& g)
                                       { drawCachedTint (g, cache, step.view.withZeroOrigin(), top, bottom, 10.0f); });
        const auto direct = paintInto (step.view, step.scale,
                                       [&] (juce::Graphics& g)
                                       {
            g.setGradientFill (
                juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) step.view.getHeight(), false));
            g.fillRoundedRectangle (step.view.withZeroOrigin().toFloat(), 10.0f);
        });
        EXPECT_TRUE (picturesMatch (cached, direct));
        EXPECT_EQ (cache != before, step.cacheRenewed);
    }
}

TEST_F (EditorDrawing, AnimationClockIsSecondsModuloTheWrap)
{
    const float t = getAnimTimeSeconds();
    // The clock is the high-resolution millisecond counter in seconds, wrapped at 100000 s. The
    // 0.05 s tolerance covers the time between the two reads.
    const double expected = std::fmod (juce::Time::getMillisecondCounterHiRes() * 0.001, 100000.0);
    EXPECT_GE (t, 0.0f);
    EXPECT_LT (t, 100000.0f);
    EXPECT_NEAR (t, expected, 0.05);
}

//==============================================================================
namespace
{
class EditorKnobPainter : public EditorTest
{
protected:
    LiquidLook look;
    juce::Slider slider;
    // The sweep runs clockwise for 1.5 pi, from 1.25 pi to 2.75 pi, with angles measured from
    // twelve o'clock.
    static constexpr float start = 1.25f * juce::MathConstants<float>::pi;
    static constexpr float end = 2.75f * juce::MathConstants<float>::pi;

    juce::Image paint (float pos, bool bipolar, int w = 66, int h = 56)
    {
        // The bipolar flag is read from the slider's properties, so it must be set before
        // drawRotarySlider runs.
        slider.getProperties().set (LiquidLook::bipolarProperty, bipolar);
        auto image = blankImage (w, h);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, w, h, pos, start, end, slider);
        return image;
    }

    // The pixel on the track at a sweep position (0 start, 1 end).
    static juce::Colour onTrack (const juce::Image& image, float pos, float radius = 20.0f)
    {
        // Maps the sweep fraction to an angle and then to a point on the circle, with y pointing
        // down. Subtracting 0.5 turns the pixel-centre coordinate into a pixel index. For example,
        // pos 0 gives 1.25 pi, which is down and to the left of the centre.
        const float a = start + pos * (end - start);
        const float cx = (float) image.getWidth() * 0.5f, cy = (float) image.getHeight() * 0.5f;
        return image.getPixelAt (juce::roundToInt (cx + radius * std::sin (a) - 0.5f),
                                 juce::roundToInt (cy - radius * std::cos (a) - 0.5f));
    }

    // Counts a pixel as part of the value segment only if it is both strongly opaque and strongly
    // green, so the dimmer track does not count.
    static bool isSegment (juce::Colour c) { return c.getAlpha() > 150 && c.getGreen() > 150; }
};
} // namespace

TEST_F (EditorKnobPainter, ValueSegmentRunsFromTheStartOrFromTheMiddle)
{
    struct Case
    {
        float pos;
        bool bipolar;
        float probe;
        bool segment;
    };
    // Each case paints a knob and probes one point of the track. A unipolar segment runs from the
    // start to the value. A bipolar segment runs between the value and the middle (0.5), in
    // whichever order they fall. So 0.2 lights 0.35 but not 0.1 or 0.7, and 0.9 lights 0.65 but
    // not 0.35.
    const Case cases[] = {
        { 0.0f, false, 0.3f, false }, // at the start: no segment at all
        { 0.75f, false, 0.3f, true }, { 0.75f, false, 0.9f, false },
        { 0.5f, true, 0.3f, false },                               // bipolar in the middle: none either
        { 0.5f, true, 0.7f, false },  { 0.2f, true, 0.35f, true }, // below the middle: from the value up to the middle
        { 0.2f, true, 0.1f, false },  { 0.2f, true, 0.7f, false },
        { 0.9f, true, 0.65f, true }, // above: from the middle to the value
        { 0.9f, true, 0.35f, false },
    };
    for (const auto& c : cases)
    {
        const auto image = paint (c.pos, c.bipolar);
        EXPECT_EQ (isSegment (onTrack (image, c.probe)), c.segment) << c.pos << " " << c.bipolar << " " << c.probe;
    }
}

TEST_F (EditorKnobPainter, LargeKnobsDrawAtFortySixPixelsCentred)
{
    // A 120 x 100 bounds must not enlarge the knob: the drawn width stays between 42 and 50 px,
    // centred at x 60.
    const auto image = paint (1.0f, false, 120, 100);
    // Track radius 20 around the centre: nothing drawn further than the glow allows.
    const auto drawn = pixelBounds (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
    EXPECT_NEAR (drawn.getCentreX(), 60, 2);
    EXPECT_LE (drawn.getWidth(), 50);
    EXPECT_GE (drawn.getWidth(), 42);
}

TEST_F (EditorKnobPainter, LiquidLevelFollowsTheValue)
{
    // Sphere radius 14.5 around the centre (33, 28): at 0 the liquid stands at 6 %, at 1 at 96 %.
    auto liquidTop = [&] (float pos)
    {
        auto image = paint (pos, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // Scans the sphere's centre column downward, and the first clearly green pixel is the
        // liquid surface. 43 means no liquid was found above the sphere's bottom.
        for (int y = 14; y < 43; ++y)
            if (data.getPixelColour (33, y).getGreen() > 120)
                return y;
        return 43;
    };
    // The sphere spans y 13.5 to 42.5, a diameter of 29. A level of 0.06 puts the surface near
    // 42.5 - 1.74 = 40.8, and 0.96 puts it near 14.7.
    EXPECT_NEAR (liquidTop (0.0f), 28 + 14.5 - 0.06 * 29, 2.5);
    EXPECT_NEAR (liquidTop (1.0f), 28 + 14.5 - 0.96 * 29, 2.5);
}
