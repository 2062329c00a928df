#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/sequencer/Pattern.h"

#include <cstddef>
#include <map>
#include <optional>

// What a preset file holds, read: the stored value of each parameter it gives a
// finite number for, by id, and its pattern when it has one.
struct PresetFileContents
{
    std::map<juce::String, double> values;
    std::optional<Pattern> pattern;
};

// What the preset manager needs of the plug-in's parameter and state code, which
// the processor hands it: how a parameter takes a plain value, and the state
// document that user preset files share with the host's state blocks.
class PresetStateAccess
{
public:
    virtual ~PresetStateAccess() = default;

    // Sets a parameter from a value in its own plain range (choice index, integer,
    // 0/1, Hz, ms, dB ...), settled (snapped to a legal value that a save and restore
    // give back unchanged), inside one host change gesture. A NaN reads as 0.
    virtual void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue) = 0;

    // The parameter's default in plain units, settled.
    virtual float defaultPlainValue (const juce::RangedAudioParameter& parameter) const = 0;

    // The tree a preset file is written from: every parameter, with `pattern`.
    virtual juce::ValueTree stateTreeForSaving (const Pattern& pattern) = 0;

    // The bytes of a preset file read as a state document; nothing when they are not one.
    virtual std::optional<PresetFileContents> readPresetFile (const void* data, size_t numBytes) const = 0;
};
