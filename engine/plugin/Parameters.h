#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/core/ParameterTable.h"

#include <optional>
#include <vector>

// The framework side of the parameter table: choice lists, value texts and their
// readers, and the layout.

extern const juce::StringArray ratioChoices;
extern const juce::StringArray fmModeChoices;
extern const juce::StringArray filterTypeChoices;
extern const juce::StringArray filterSlopeChoices;
extern const juce::StringArray lfoShapeChoices;
extern const juce::StringArray lfoSyncChoices;
extern const juce::StringArray lfoDestChoices;
extern const juce::StringArray delayTimeChoices;
extern const juce::StringArray qualityChoices;
extern const juce::StringArray seqModeChoices;
extern const juce::StringArray seqRateChoices;
extern const juce::StringArray scaleChoices;
extern const juce::StringArray rootNoteChoices;
extern const juce::StringArray modLaneDestChoices;
extern const juce::StringArray mutateBarsChoices;

// Value-to-text functions (the maximum length argument is ignored).
juce::String percentToText (float v, int maxLength = 0);
juce::String signedPercentToText (float v, int maxLength = 0);
juce::String delayToneToText (float v, int maxLength = 0);
juce::String oscMixToText (float v, int maxLength = 0);
juce::String timeToText (float v, int maxLength = 0);
juce::String frequencyToText (float v, int maxLength = 0);
juce::String twoDecimalsToText (float v, int maxLength = 0);
juce::String semitonesToText (float v, int maxLength = 0);
juce::String centsToText (float v, int maxLength = 0);
juce::String decibelsToText (float v, int maxLength = 0);

// Text-to-value readers, the inverse of the functions above: each reads back the
// text its function writes, and what a user types naturally: a bare number in the
// box's base unit (%, ms, Hz, st, ct, dB), a unit or prefix ("2 kHz", "2k",
// "1.2 s"), any case and spacing, a decimal comma. The value is not limited to a
// range here; text it cannot read gives nothing.
std::optional<float> percentFromText (const juce::String& text);
std::optional<float> delayToneFromText (const juce::String& text);
std::optional<float> oscMixFromText (const juce::String& text);
std::optional<float> timeFromText (const juce::String& text);
std::optional<float> frequencyFromText (const juce::String& text);
std::optional<float> twoDecimalsFromText (const juce::String& text);
std::optional<float> semitonesFromText (const juce::String& text);
std::optional<float> centsFromText (const juce::String& text);
std::optional<float> decibelsFromText (const juce::String& text);

// A parameter's text (a value text, an integer, a choice label, on/off) as its
// plain value, finite and within its range; nothing when it cannot be read.
std::optional<float> readParameterText (const ParameterRow& row, const juce::String& text);

// Number formats behind the texts; "." is the decimal point whatever the locale.
juce::String integerText (float v);
juce::String decimalText (double v, int decimals);

juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre, float interval);
juce::ParameterID makeParameterId (const char* id);

juce::AudioParameterFloatAttributes makeDecibelAttributes();
juce::AudioParameterFloatAttributes makeCentsAttributes();
juce::AudioParameterFloatAttributes makeSemitoneAttributes();
juce::AudioParameterFloatAttributes makeTwoDecimalAttributes();
juce::AudioParameterFloatAttributes makeFrequencyAttributes();
juce::AudioParameterFloatAttributes makeTimeAttributes();
juce::AudioParameterFloatAttributes makeOscMixAttributes();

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

// All 69 ids in host order.
const juce::StringArray& allParameterIds();
