/*
 * Keeps a component's rendered picture at device resolution and hands it out in two ways: paint
 * draws it as the framework's own cache would, and getLayer turns it into a CapturedLayers layer
 * that a parent blends into its own picture. render is the step both share. It redraws only what
 * lies outside validArea, then marks the whole bounds valid. version counts every change to the
 * image (a new size, an invalidation, a release). getLayer rebuilds its layer only when the
 * version, scale, origin or picture size it last captured with differ from the current ones.
 */
#include "editor/ComposedImage.h"

ComposedImage::ComposedImage (juce::Component& c) : owner (c) {}

void ComposedImage::render (float newScale)
{
    scale = newScale;
    const auto compBounds = owner.getLocalBounds();
    const auto imageBounds = compBounds * scale;

    if (image.isNull() || image.getBounds() != imageBounds)
    {
        // An opaque owner fills every pixel itself, so RGB is enough; otherwise the image is ARGB
        // and starts cleared. The size is kept at least 1 x 1 even for an empty component.
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, imageBounds.getWidth()),
                             juce::jmax (1, imageBounds.getHeight()), ! owner.isOpaque());
        validArea.clear();
        ++version;
    }

    if (! validArea.containsRectangle (compBounds))
    {
        juce::Graphics imG (image);
        auto& lg = imG.getInternalContext();
        lg.addTransform (juce::AffineTransform::scale (scale));

        for (auto& i : validArea)
            lg.excludeClipRectangle (i);

        if (! owner.isOpaque())
        {
            // The replacing fill wipes stale pixels outside the excluded valid parts, so a
            // transparent owner is not drawn over its old picture.
            lg.setFill (juce::Colours::transparentBlack);
            lg.fillRect (compBounds, true);
            lg.setFill (juce::Colours::black);
        }

        owner.paintEntireComponent (imG, true);
    }

    validArea = compBounds;
}

void ComposedImage::paint (juce::Graphics& g)
{
    // In this pass the parent blends the picture itself, so drawing it here too would draw it
    // twice.
    if (heldIn != nullptr && heldIn == &g.getInternalContext())
        return;

    render (g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto compBounds = owner.getLocalBounds();
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    // The image is at device scale, and this factor brings it back to component size. For example,
    // 100 units wide at scale 1.5 gives a 150-pixel image and a factor of 100 / 150.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) compBounds.getWidth() / (float) image.getWidth(),
                                                                 (float) compBounds.getHeight() / (float) image.getHeight()),
                            false);
}

bool ComposedImage::invalidateAll()
{
    validArea.clear();
    ++version;
    return true;
}

bool ComposedImage::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    ++version;
    return true;
}

void ComposedImage::releaseResources()
{
    image = juce::Image();
    ++version;
}

const CapturedLayers& ComposedImage::getLayer (float newScale, juce::Point<int> origin, int pictureWidth, int pictureHeight)
{
    if (newScale != scale || image.isNull() || ! validArea.containsRectangle (owner.getLocalBounds()))
        render (newScale);

    const juce::Point<int> pictureSize (pictureWidth, pictureHeight);
    if (layerVersion != version || layerScale != scale || layerOrigin != origin || layerPictureSize != pictureSize || ! layer.isValid())
    {
        // Layers are built from premultiplied ARGB, so only a non-opaque owner's picture can
        // become one.
        jassert (image.getFormat() == juce::Image::ARGB);
        layer.setFromImage (image, origin, pictureWidth, pictureHeight);
        layerVersion = version;
        layerScale = scale;
        layerOrigin = origin;
        layerPictureSize = pictureSize;
    }
    return layer;
}
