#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The output level meter (for now an empty capsule area).
class LiquidMeter : public juce::Component
{
public:
    explicit LiquidMeter (const std::atomic<float>& peakSource) : peak (peakSource) {}

    const std::atomic<float>& peak;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiquidMeter)
};

// Amplitude envelope (mode 0), modulation envelope (1) or LFO (2) curve (for now empty).
class CurveView : public juce::Component
{
public:
    CurveView (int curveMode, juce::AudioProcessorValueTreeState& state) : mode (curveMode), apvts (state) {}

    void setLfoIndex (int index)
    {
        if (index != lfoIndex)
        {
            lfoIndex = index;
            repaint();
        }
    }
    int getLfoIndex() const noexcept { return lfoIndex; }

    const int mode;
    juce::AudioProcessorValueTreeState& apvts;

private:
    int lfoIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};
