#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A window peer without a window system: it gathers the repaint requests of its
// component as the framework's Linux peer does (one list of rectangles), and paints
// them when asked the same way (each rectangle cleared, then the component painted
// once with the list as its clip, by the framework's software renderer) into an
// image of the window's size. For measuring what a window repaints and what that
// costs, deterministically and without a display.
class SimulatedPeer : public juce::ComponentPeer
{
public:
    SimulatedPeer (juce::Component& c, int styleFlags) : juce::ComponentPeer (c, styleFlags) {}

    // What was asked to be repainted since the last paint, in the window's pixels.
    const juce::RectangleList<int>& pendingRegion() const noexcept { return pending; }

    // Paints what is pending into `image` (the window's size) and forgets it.
    // Returns the region painted.
    juce::RectangleList<int> paintPending (juce::Image& image)
    {
        auto region = pending;
        pending.clear();
        region.clipTo (image.getBounds());
        if (region.isEmpty())
            return region;
        for (auto r : region)
            image.clear (r);
        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, region);
        handlePaint (context);
        return region;
    }

    void repaint (const juce::Rectangle<int>& area) override { pending.add (area); }
    void performAnyPendingRepaintsNow() override {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return { component.getWidth(), component.getHeight() }; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p; }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p; }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return getBounds().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::RectangleList<int> pending;
    juce::Rectangle<int> bounds;
};

// A component of type Base whose desktop window is a SimulatedPeer.
template <typename Base>
class OnSimulatedPeer : public Base
{
public:
    using Base::Base;

    SimulatedPeer* simulatedPeer() const { return dynamic_cast<SimulatedPeer*> (this->getPeer()); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override
    {
        return new SimulatedPeer (*this, styleFlags);
    }
};
