/*
 * Checks CapturedLayers against direct drawing. Steps are recorded with begin, capture and end
 * into a layer set of a given size. applyTo then blends them over other pictures, and
 * picturesMatch compares the result with the same steps drawn straight through juce::Graphics.
 * getNumPasses is read both during and after capturing, and isValid after end. The last two tests
 * compare blendColourOverRgbRun and blendPixelsOverRgbRun pixel by pixel with
 * juce::PixelRGB::blend.
 */
#include "EditorTestSupport.h"

#include "editor/CapturedLayers.h"
#include "editor/Drawing.h"

// Captured drawing steps, blended again over another picture, must give the pixels
// of drawing the steps over that picture (within the screenshot tests' tolerance:
// the renderer may round differently from one framework version to the next).
// A capture that was not applied must leave the picture exactly as it was.

namespace
{
using EditorCapturedLayers = EditorTest;

// An opaque picture with every byte value somewhere: noise over a gradient.
juce::Image noisyPicture (int w, int h, int seed)
{
    // An RGB image has no alpha channel, so the picture is opaque; it is left uncleared because
    // the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, w, h, false);
    juce::Random random (seed);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // Green rises from 0 at x = 0 to 255 at x = w - 1; jmax keeps a one-pixel-wide picture from
    // dividing by zero. Red and blue come from the seeded Random, so equal seeds give equal
    // pictures.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.setPixelColour (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) ((x * 255) / juce::jmax (1, w - 1)),
                                                     (juce::uint8) random.nextInt (256)));
    return image;
}

// The bounds must hold every pixel the step touches, since the capture is told only those bounds
// (see the third test).
struct Step
{
    // The test scales them into pixels before each capture.
    juce::Rectangle<float> bounds; // in drawing units
    std::function<void (juce::Graphics&)> draw;
};

// Overlapping translucent steps of every kind the window captures: fills, a
// gradient, a stroke, glyphs and a clipped fill.
std::vector<Step> sampleSteps()
{
    std::vector<Step> steps;
    steps.push_back ({ { 10.0f, 10.0f, 120.0f, 70.0f }, [] (juce::Graphics& g) {
                          g.setColour (withAlphaByte (Palette::white, 9));
                          g.fillRoundedRectangle ({ 10.0f, 10.0f, 120.0f, 70.0f }, 8.0f);
                      } });
    steps.push_back ({ { 10.0f, 10.0f, 120.0f, 70.0f }, [] (juce::Graphics& g) {
                          // Restores the clip when the step ends; otherwise the direct drawing,
                          // which runs all steps on one Graphics, would keep the reduced clip for
                          // later steps.
                          juce::Graphics::ScopedSaveState save (g);
                          g.reduceClipRegion (10, 10, 120, 40);
                          // The fade runs from alpha 60 at y = 10 to nothing at y = 50, the bottom
                          // of the clip.
                          g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::white, 60), 0.0f, 10.0f,
                                                                   juce::Colour (0x00ffffff), 0.0f, 50.0f, false));
                          g.fillRoundedRectangle ({ 10.0f, 10.0f, 120.0f, 70.0f }, 8.0f);
                      } });
    // A 1.3-wide stroke centred on 10.5 reaches from 9.85 to 130.15 across, inside 9 to 131.
    steps.push_back ({ { 9.0f, 9.0f, 122.0f, 72.0f }, [] (juce::Graphics& g) {
                          g.setColour (withAlphaByte (Palette::accent, 200));
                          g.drawRoundedRectangle (10.5f, 10.5f, 119.0f, 69.0f, 8.0f, 1.3f);
                      } });
    steps.push_back ({ { 60.0f, 30.0f, 60.0f, 45.0f }, [] (juce::Graphics& g) {
                          // The final true makes this gradient radial, centred at (60, 30).
                          g.setGradientFill (juce::ColourGradient (withAlphaByte (Palette::hot, 180), 60.0f, 30.0f,
                                                                   withAlphaByte (Palette::accentDark, 20), 120.0f, 75.0f, true));
                          g.fillEllipse (60.0f, 30.0f, 60.0f, 45.0f);
                      } });

    const auto font = getCachedFont (13.0f, juce::Font::bold, -0.05f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "Wave AV", 20.0f, 60.0f);
    // Each visible glyph becomes its own step with its own bounds, so neighbouring letters are
    // captured separately.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto glyph = glyphs.getGlyph (i);
        if (! glyph.isWhitespace())
            steps.push_back ({ glyph.getBounds(), [glyph] (juce::Graphics& g) {
                                  g.setColour (withAlphaByte (Palette::text, 230));
                                  glyph.draw (g);
                              } });
    }
    steps.push_back ({ { 30.0f, 20.0f, 1.0f, 60.0f }, [] (juce::Graphics& g) {
                          g.setColour (withAlphaByte (Palette::white, 13));
                          g.fillRect (30, 20, 1, 60);
                      } });
    return steps;
}
} // namespace

TEST_F (EditorCapturedLayers, BlendingTheCapturedStepsGivesThePixelsOfDrawingThem)
{
    const auto steps = sampleSteps();
    for (float scale : { 1.0f, 2.0f, 1.5f, 0.75f })
    {
        SCOPED_TRACE (scale);
        // The sizes are rounded up: at scale 0.75 the picture is 113 by 75.
        const int w = (int) std::ceil (150.0f * scale), h = (int) std::ceil (100.0f * scale);
        const auto transform = juce::AffineTransform::scale (scale);

        CapturedLayers layers;
        layers.begin (w, h);
        for (const auto& step : steps)
            layers.capture ((step.bounds * scale).getSmallestIntegerContainer().expanded (3), [&] (juce::Graphics& g) {
                // Each capture gets a Graphics in pixels, so the step gets the same scale as the
                // direct drawing.
                g.addTransform (transform);
                step.draw (g);
            });
        layers.end();
        ASSERT_TRUE (layers.isValid());
        EXPECT_GT (layers.getNumPasses(), 1); // the steps overlap

        for (int seed : { 1, 2 })
        {
            auto direct = noisyPicture (w, h, seed);
            // createCopy gives separate pixels; a plain Image copy would share them with direct
            // and see the direct drawing.
            auto blended = direct.createCopy();
            {
                // The Graphics is scoped so that it is finished with the picture before the
                // comparison.
                juce::Graphics g (direct);
                g.addTransform (transform);
                for (const auto& step : steps)
                    step.draw (g);
            }
            // Reusing one capture over two different seeds shows that it blends over whatever
            // backdrop it is given.
            layers.applyTo (blended);
            EXPECT_TRUE (picturesMatch (direct, blended)) << "seed " << seed;
        }

        // A part of the picture, as a view's backdrop: the same pixels there.
        const juce::Rectangle<int> part (w / 3, h / 4, w / 2, h / 2);
        auto whole = noisyPicture (w, h, 3);
        // getClippedImage shares pixels with whole, so the piece is copied before whole is
        // blended.
        auto piece = whole.getClippedImage (part).createCopy();
        layers.applyTo (whole);
        // The offset places the piece where it lies in the capture's coordinates.
        layers.applyTo (piece, part.getPosition());
        EXPECT_TRUE (picturesMatch (whole.getClippedImage (part), piece));
    }
}

TEST_F (EditorCapturedLayers, OnlyStepsSharingAPixelGoToSeparatePasses)
{
    // Every step fills a rectangle with the same translucent accent.
    auto fill = [] (juce::Rectangle<float> r) {
        return [r] (juce::Graphics& g) {
            g.setColour (withAlphaByte (Palette::accent, 100));
            g.fillRect (r);
        };
    };
    CapturedLayers layers;
    layers.begin (60, 20);
    // All steps share the whole area as bounds, so the passes depend on the pixels drawn, not on
    // the declared bounds.
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 0.0f, 0.0f, 10.0f, 10.0f }));
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 20.0f, 0.0f, 10.0f, 10.0f })); // beside the first
    EXPECT_EQ (layers.getNumPasses(), 1);
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 5.0f, 5.0f, 20.0f, 10.0f })); // over both
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 40.0f, 0.0f, 10.0f, 10.0f })); // over none
    EXPECT_EQ (layers.getNumPasses(), 2);
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 40.0f, 5.0f, 10.0f, 10.0f })); // over the last
    EXPECT_EQ (layers.getNumPasses(), 2);
    layers.capture ({ 0, 0, 60, 20 }, fill ({ 8.0f, 8.0f, 4.0f, 4.0f })); // over the third
    layers.end();
    EXPECT_TRUE (layers.isValid());
    // For the earlier counts to hold, steps 1, 2 and 4 share the first pass and steps 3 and 5 the
    // second. The last step touches steps 1 and 3, so it needs a third.
    EXPECT_EQ (layers.getNumPasses(), 3);
}

TEST_F (EditorCapturedLayers, AStepDrawingOutsideItsBoundsLeavesTheCaptureUnusable)
{
    CapturedLayers layers;
    layers.begin (40, 40);
    // The fill reaches 25,25, well past the 10 by 10 bounds.
    layers.capture ({ 0, 0, 10, 10 }, [] (juce::Graphics& g) {
        g.setColour (Palette::accent);
        g.fillRect (5, 5, 20, 20);
    });
    layers.end();
    EXPECT_FALSE (layers.isValid());

    auto picture = noisyPicture (40, 40, 4);
    const auto before = picture.createCopy();
    // An invalid capture must blend nothing at all.
    layers.applyTo (picture);
    EXPECT_EQ (countDifferentPixels (picture, before), 0);
}

TEST_F (EditorCapturedLayers, ColourRunsBlendLikeTheRenderer)
{
    // Every alpha, runs long and short (whole 16-byte blocks and the bytes after them).
    juce::Random random (7);
    // Steps of 3 reach 255 exactly, so both fully transparent and fully opaque colours are tested.
    for (int alpha = 0; alpha < 256; alpha += 3)
    {
        const auto colour = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                          (juce::uint8) random.nextInt (256), (juce::uint8) alpha)
                                .getPixelARGB(); // premultiplied, as the renderer blends it
        // Lengths 16, 21, 47 and 100 are whole 16-pixel blocks followed by 0, 5, 15 and 4 leftover
        // pixels; the rest are shorter than one block.
        for (int length : { 1, 5, 6, 15, 16, 21, 47, 100 })
        {
            // The seed differs for each alpha and length pair, so no two cases blend over the same
            // pixels.
            auto picture = noisyPicture (length, 1, alpha * 100 + length);
            auto expected = picture.createCopy();
            {
                juce::Image::BitmapData data (expected, juce::Image::BitmapData::readWrite);
                // Lines of an RGB image are packed PixelRGB values, which the renderer's own blend
                // works on.
                auto* pixels = reinterpret_cast<juce::PixelRGB*> (data.getLinePointer (0));
                for (int i = 0; i < length; ++i)
                    pixels[i].blend (colour);
            }
            {
                juce::Image::BitmapData data (picture, juce::Image::BitmapData::readWrite);
                blendColourOverRgbRun (data.getLinePointer (0), length, colour);
            }
            ASSERT_TRUE (picturesMatch (picture, expected)) << "alpha " << alpha << ", length " << length;
        }
    }
}

TEST_F (EditorCapturedLayers, PixelRunsBlendLikeTheRenderer)
{
    // Every alpha, opaque and transparent pixels among them, runs of odd and even length.
    juce::Random random (11);
    // Entry 0 is fully transparent and entry 1 fully opaque, so the special cases come first in
    // every run.
    std::vector<juce::PixelARGB> source (257);
    for (size_t i = 0; i < source.size(); ++i)
    {
        const auto alpha = (juce::uint8) (i == 0 ? 0 : i == 1 ? 255 : random.nextInt (256));
        source[i] = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                  (juce::uint8) random.nextInt (256), alpha)
                        .getPixelARGB(); // premultiplied
    }

    for (int length : { 0, 1, 2, 3, 16, 255, 257 })
    {
        // An image cannot be 0 wide, so length 0 uses one pixel, which must come out unchanged.
        auto picture = noisyPicture (juce::jmax (1, length), 1, length);
        auto expected = picture.createCopy();
        {
            juce::Image::BitmapData data (expected, juce::Image::BitmapData::readWrite);
            auto* pixels = reinterpret_cast<juce::PixelRGB*> (data.getLinePointer (0));
            for (int i = 0; i < length; ++i)
                pixels[i].blend (source[(size_t) i]);
        }
        {
            juce::Image::BitmapData data (picture, juce::Image::BitmapData::readWrite);
            blendPixelsOverRgbRun (data.getLinePointer (0), source.data(), length);
        }
        ASSERT_TRUE (picturesMatch (picture, expected)) << "length " << length;
    }
}
