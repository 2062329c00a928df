#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Pattern.h"

// Sets a parameter from a value in its own plain range (choice index, integer, 0/1,
// Hz, ms, dB ...), snapped to a legal value, inside one host change gesture.
// The one way the preset code changes a parameter. A NaN reads as 0.
void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue);

// Loads, saves and randomises presets on the processor's parameter tree and
// pattern store, and remembers which factory preset was loaded last.
// Message thread only.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, PatternStore& patternStore);

    // Resets every parameter but "seqMode" and "oversampling", applies the factory
    // preset's values, publishes its pattern and names it. An index outside the
    // table changes nothing.
    void loadFactoryPreset (int index);

    // Every parameter but "seqMode" and "oversampling" back to its default, each
    // inside its own host gesture.
    void resetParametersToDefaults();

    // The name and bank shown for the current preset ("presetName", "presetBank"
    // of the parameter state).
    void setPresetInfo (const juce::String& name, const juce::String& bank);

    juce::String getPresetName() const;
    juce::String getPresetBank() const;

    juce::AudioProcessorValueTreeState& apvts;
    PatternStore& patternStore;
    juce::Random random;
    int32_t currentFactoryIndex = -1; // -1: the sound is not a factory preset
    int32_t randomSoundCount = 0;
};
