#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "editor/Drawing.h"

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
    const std::atomic<float>*ampAttack = nullptr, *ampDecay = nullptr, *ampSustain = nullptr, *ampRelease = nullptr,
          *modAttack = nullptr, *modDecay = nullptr, *modCurve = nullptr;
    const std::atomic<float>* lfoShape[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};

// The values a curve view was last drawn from, kept to repaint the view when one of
// them changes. They are compared one by one, to the bit: the smallest step of any
// of them counts, whatever the others hold. A value that is not a number equals
// itself as kept, so it repaints the view once when it comes and once when it goes.
template <std::size_t N>
struct CurveInputs
{
    std::array<float, N> last {};
    bool known = false; // false until the first refresh

    // Repaints the view when the values differ from the last ones (always the first
    // time); they become the last ones.
    void refresh (juce::Component& view, const std::array<float, N>& values)
    {
        if (known && std::memcmp (last.data(), values.data(), sizeof (last)) == 0)
            return;
        last = values;
        known = true;
        view.repaint();
    }
};

// The raw values of the parameters, in their order.
template <std::size_t N>
std::array<float, N> readRawValues (const std::array<const std::atomic<float>*, N>& parameters) noexcept
{
    std::array<float, N> values {};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = readRaw (parameters[i]);
    return values;
}
