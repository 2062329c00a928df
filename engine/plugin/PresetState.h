#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetStateAccess.h"

// The preset manager's way to the parameter and state code, over the processor's
// parameter tree.
class PresetState final : public PresetStateAccess
{
public:
    explicit PresetState (juce::AudioProcessorValueTreeState& tree) : apvts (tree) {}

    void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue) override;
    float defaultPlainValue (const juce::RangedAudioParameter& parameter) const override;
    juce::ValueTree stateTreeForSaving (const Pattern& pattern) override;
    std::optional<PresetFileContents> readPresetFile (const void* data, size_t numBytes) const override;

private:
    juce::AudioProcessorValueTreeState& apvts;
};
