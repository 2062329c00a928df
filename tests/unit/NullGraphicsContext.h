/*
 * A LowLevelGraphicsContext that draws nothing but counts what it was asked to do. Each setFill
 * adds to fills, each rectangle, rectangle list, path, image or line adds to draws, and each glyph
 * adds to glyphs, so a test can paint a component and check that its paint code ran. The font it
 * is given is kept so getFont returns it.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// A graphics context that draws nothing: painting into it runs a component's own
// paint code (paths, texts, fonts, state) without the renderer's work.
class NullGraphicsContext : public juce::LowLevelGraphicsContext
{
public:
    explicit NullGraphicsContext (juce::Rectangle<int> bounds) : clip (bounds) {}

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override {}
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    // None of the clip calls narrows clip. getClipBounds and isClipEmpty keep reporting the bounds
    // given at construction, so clipping never hides part of a component's painting; an empty
    // rectangle at construction makes isClipEmpty true.
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return clip; }
    bool isClipEmpty() const override { return clip.isEmpty(); }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override { ++fills; }
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override { ++draws; }
    void fillRect (const juce::Rectangle<float>&) override { ++draws; }
    void fillRectList (const juce::RectangleList<float>&) override { ++draws; }
    void fillPath (const juce::Path&, const juce::AffineTransform&) override { ++draws; }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override { ++draws; }
    void drawLine (const juce::Line<float>&) override { ++draws; }
    void setFont (const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int, const juce::AffineTransform&) override { ++glyphs; }

    juce::Rectangle<int> clip;
    juce::Font font;
    int fills = 0, draws = 0, glyphs = 0;
};
