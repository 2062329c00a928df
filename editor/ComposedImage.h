#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

#include "editor/CapturedLayers.h"

// A widget's cached picture, drawn as the framework's own image cache draws it
// (the same image, rendered the same way, blended at the widget's opacity), which
// the widget's parent may also blend into a picture of its own. In the paint pass
// the parent names (its graphics context), the widget then draws nothing itself.
class ComposedImage : public juce::CachedComponentImage
{
public:
    explicit ComposedImage (juce::Component& owner);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Renders what is out of date for a paint at `scale` device pixels per unit.
    void render (float scale);

    // The picture as a layer over a parent picture of the given pixel size, the
    // widget's top-left at `origin`; rendered and captured again when out of date.
    const CapturedLayers& getLayer (float scale, juce::Point<int> origin, int pictureWidth, int pictureHeight);

    // Counts the changes of the picture: a parent holding an older count is out of date.
    uint32_t getVersion() const noexcept { return version; }

    const juce::LowLevelGraphicsContext* heldIn = nullptr; // the pass in which the parent draws it

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    float scale = 1.0f;
    uint32_t version = 0;

    CapturedLayers layer;
    uint32_t layerVersion = 0;
    float layerScale = 0.0f;
    juce::Point<int> layerOrigin;
    juce::Point<int> layerPictureSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComposedImage)
};
