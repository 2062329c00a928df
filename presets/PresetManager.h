#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Pattern.h"

// Loads, saves and randomises presets on the processor's parameter tree and
// pattern store. Message thread only.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, PatternStore& patternStore);

    juce::String getPresetName() const;
    juce::String getPresetBank() const;

    juce::AudioProcessorValueTreeState& apvts;
    PatternStore& patternStore;
    juce::Random random;
    int32_t currentFactoryIndex = -1;
    int32_t randomSoundCount = 0;
};
