#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/ParameterTable.h"

#include <optional>
#include <vector>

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


// The default of a parameter in plain units, settled (see settledPlainValue).
float defaultPlainValue (const juce::RangedAudioParameter& parameter);

// How a switch reads a value: on above 0.5, off otherwise (a NaN too).
bool switchIsOn (float value) noexcept;

// A host keeps the value it sent, and the host's wrapper ignores changes made
// while it sets a value. So a switch that took a host's in-between value as off
// or on (or kept its value on a NaN) tells the host where it is, from the message
// thread: the host then shows and compares what the switch holds. No change
// gesture, as for a restored state: nothing the user did, nothing to record.
// Checks ten times a second, and whenever the state is saved (the host may have
// sent the value just before). Made on the message thread.
class SwitchEcho final : private juce::Timer
{
public:
    explicit SwitchEcho (juce::AudioProcessor& processor);
    ~SwitchEcho() override;

    // Tells the host now of every switch that holds other than what was last sent.
    void echoNow();

private:
    void timerCallback() override { echoNow(); }

    std::vector<juce::RangedAudioParameter*> switches;
};

// Where a parameter settles when set to a plain value (from a preset, a random
// sound, a default or a saved state), so that what is saved is what a restore
// gives back: the value itself, limited and snapped, when some normalised value
// holds it exactly through the framework's trips; else where the framework's way
// in (convertTo0to1) leaves it. settledNormalisedValue is the normalised value to
// set (with setValueNotifyingHost); settledPlainValue is the value it holds and
// the parameter tree saves. Settling a settled value gives it back unchanged. A
// NaN settles at the range's start; callers that keep NaN apart decide before.
float settledNormalisedValue (const juce::RangedAudioParameter& parameter, float plain);
float settledPlainValue (const juce::RangedAudioParameter& parameter, float plain);

// Sets a parameter from a value in its own plain range (choice index, integer, 0/1,
// Hz, ms, dB ...), settled, inside one host change gesture: the one way the preset
// code changes a parameter (PresetStateAccess). A NaN reads as 0.
void setParameterPlain (juce::RangedAudioParameter& parameter, float plainValue);

// All 69 ids in host order.
const juce::StringArray& allParameterIds();
