#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/ParameterTable.h"

#include <optional>

// The framework side of the parameter table: value texts and their readers, and
// the layout.

// A float parameter's value as its text shows it ("50 %", "1.00 kHz", "-6.0 dB" ...);
// empty for ValueText::framework.
juce::String valueToText (ValueText kind, float value);

// A parameter's text as its plain value, finite and within its range; nothing when
// it cannot be read. Reads the text the parameter writes (a value text, an integer,
// a choice label, on/off) and what a user types naturally: a bare number in the
// box's base unit (%, ms, Hz, st, ct, dB), a unit or prefix ("2 kHz", "2k",
// "1.2 s"), any case and spacing, a decimal comma.
std::optional<float> readParameterText (const ParameterRow& row, const juce::String& text);

// A number with this many decimals (0: up to six significant digits); "." is the
// decimal point whatever the locale.
juce::String decimalText (double v, int decimals);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// A parameter of the tree, and its raw value, by its row in the table.
inline juce::RangedAudioParameter* parameterAt (juce::AudioProcessorValueTreeState& apvts, ParamIndex index)
{
    return apvts.getParameter (parameterId (index));
}

inline std::atomic<float>* rawParameterAt (juce::AudioProcessorValueTreeState& apvts, ParamIndex index)
{
    return apvts.getRawParameterValue (parameterId (index));
}


// The default of a parameter in plain units, snapped to a legal value.
float defaultPlainValue (const juce::RangedAudioParameter& parameter);

// All 69 ids in host order.
const juce::StringArray& allParameterIds();
