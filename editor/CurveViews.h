#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The output level meter: a capsule of liquid on a -60..+6 dBFS scale, rising fast
// and falling slowly, warm above 0 dBFS. Its ballistics run once per paint.
class LiquidMeter : public juce::Component
{
public:
    explicit LiquidMeter (const std::atomic<float>& peakSource);

    void paint (juce::Graphics&) override;

    // The fill position (0..1) a peak calls for.
    static float targetLevel (float peak);

    // Puts the fill where the present peak calls for, without easing.
    void settle() { level = targetLevel (peak.load (std::memory_order_relaxed)); }

    const std::atomic<float>& peak;
    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiquidMeter)
};

// A small filled curve of a modulation source drawn from the current parameter
// values: amplitude envelope (mode 0), modulation envelope (1) or an LFO (2).
class CurveView : public juce::Component
{
public:
    CurveView (int curveMode, juce::AudioProcessorValueTreeState& state);
    ~CurveView() override;

    void paint (juce::Graphics&) override;

    // The curve at x in 0..1, nominally 0..1.
    float valueAt (float x) const;

    void setLfoIndex (int index);
    int getLfoIndex() const noexcept { return lfoIndex; }

    const int mode;
    juce::AudioProcessorValueTreeState& apvts;

private:

    int lfoIndex = 0;
    juce::Path linePath, fillPath;
    const std::atomic<float> *ampAttack = nullptr, *ampDecay = nullptr, *ampSustain = nullptr, *ampRelease = nullptr,
                             *modAttack = nullptr, *modDecay = nullptr, *modCurve = nullptr;
    const std::atomic<float>* lfoShape[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};
