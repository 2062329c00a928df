#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

// Blends one premultiplied colour over a run of pixels of an RGB image with the
// renderer's own arithmetic (per channel: min (255, c + d x (256 - alpha) / 256)),
// so the pixels are the ones a full-coverage fill of that colour gives.
void blendColourOverRgbRun (juce::uint8* firstPixel, int numPixels, juce::PixelARGB colour) noexcept;

// Blends a run of premultiplied pixels over as many pixels of an RGB image, each
// with the renderer's own arithmetic (the pixels PixelRGB::blend gives).
void blendPixelsOverRgbRun (juce::uint8* firstPixel, const juce::PixelARGB* source, int numPixels) noexcept;

// Frees the transparent image that captures draw their steps into (kept between
// captures); the next capture makes a new one.
void releaseCaptureScratch();

// Static drawing steps laid over a picture that changes (the glass panels and
// texts over the moving background, a view's own first step over its part of it).
//
// Each step is drawn once into a transparent image: a pixel there holds exactly
// the premultiplied colour, coverage included, that the renderer blends into the
// picture at that place. Blending it again over a new picture, with the same
// arithmetic, gives the very pixels the step draws there, without building its
// outline or walking its edges again, and pixels the step does not touch cost
// nothing. Steps that share a pixel go to separate passes, kept in drawing order.
//
// A step must touch each pixel at most once (one fill, one stroke, one glyph):
// two blends in a row do not round like one.
class CapturedLayers
{
public:
    // Starts a new capture for pictures of this size (pixels); empties the layers.
    // With a `reach`, every step is clipped to it (a view's bounds, say).
    void begin (int width, int height, juce::Rectangle<int> reach = {});

    // Draws one step, given a context on a transparent image of the picture's size;
    // `bounds` (pixels) holds every pixel the step may touch.
    void capture (juce::Rectangle<int> bounds, const std::function<void (juce::Graphics&)>& drawStep);

    // Ends the capture. A step that drew outside its bounds makes the whole capture
    // unusable (isValid false): its caller then draws the steps directly.
    void end();

    // One layer from a premultiplied ARGB image laid at `origin` over pictures of the
    // given size (a widget's cached picture): blending it is drawing the image there
    // at full opacity.
    void setFromImage (const juce::Image& image, juce::Point<int> origin, int pictureWidth, int pictureHeight);

    bool isValid() const noexcept { return valid; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    int getNumPasses() const noexcept { return (int) passes.size(); }

    // Blends the layers over `target` (RGB), whose top-left pixel is the picture's
    // pixel `origin`; pixels outside the target are left out.
    void applyTo (juce::Image& target, juce::Point<int> origin = {}) const;

    // Blends the layers over one row of RGB pixels: the picture's row `y`, from its
    // pixel `firstX` on, `numPixels` long.
    void applyToRow (juce::uint8* row, int y, int firstX, int numPixels) const noexcept;

private:
    struct Run
    {
        int y = 0, x = 0, length = 0;
        uint32_t firstPixel = 0; // index into `pixels`; a constant run stores one pixel
        bool constant = false;
    };

    void addRun (int pass, int y, int x, int length, const juce::PixelARGB* source);
    void indexRows();

    int width = 0, height = 0;
    juce::Rectangle<int> reach;
    bool valid = false, capturing = false;
    std::vector<std::vector<Run>> passes;
    std::vector<std::vector<uint32_t>> rowStarts; // per pass: the first run of each row, and an end
    std::vector<juce::PixelARGB> pixels;
    std::vector<uint8_t> passCount; // per pixel of the reach: 1 + the last pass touching it (0: none)
    std::vector<Run> sortedRuns;    // scratch of indexRows
    std::vector<uint32_t> nextInRow;

    JUCE_LEAK_DETECTOR (CapturedLayers)
};
