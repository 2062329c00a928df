/*
 * Builds the audio parameters from parameterTable and supplies the text shown for their values.
 * makeParameter turns each ParamSpec into a bool, int, choice or float parameter; float ones get a
 * linear or centre-skewed range and a formatter picked by their ValueText kind. The formatters
 * print numbers through integerText and decimalText, which use std::to_chars. allParameterIds
 * lists the ids in the same table order as the layout.
 */
#include "engine/Parameters.h"

#include <charconv>
#include <cmath>

namespace
{
// Copies the first size labels in entry order, so a choice index equals its entry index.
juce::StringArray choiceLabels (const ChoiceList& list)
{
    juce::StringArray labels;
    for (int i = 0; i < list.size; ++i)
        labels.add (list.entries[i].label);
    return labels;
}
} // namespace

const juce::StringArray ratioChoices = choiceLabels (choiceList (ratioEntries));
const juce::StringArray fmModeChoices = choiceLabels (choiceList (fmModeEntries));
const juce::StringArray filterTypeChoices = choiceLabels (choiceList (filterTypeEntries));
const juce::StringArray filterSlopeChoices = choiceLabels (choiceList (filterSlopeEntries));
const juce::StringArray lfoShapeChoices = choiceLabels (choiceList (lfoShapeEntries));
const juce::StringArray lfoSyncChoices = choiceLabels (choiceList (lfoSyncEntries));
const juce::StringArray lfoDestChoices = choiceLabels (choiceList (lfoDestEntries));
const juce::StringArray delayTimeChoices = choiceLabels (choiceList (delayTimeEntries));
const juce::StringArray qualityChoices = choiceLabels (choiceList (qualityEntries));
const juce::StringArray seqModeChoices = choiceLabels (choiceList (seqModeEntries));
const juce::StringArray seqRateChoices = choiceLabels (choiceList (seqRateEntries));
const juce::StringArray scaleChoices = choiceLabels (choiceList (scaleEntries));
const juce::StringArray rootNoteChoices = choiceLabels (choiceList (rootNoteEntries));
const juce::StringArray modLaneDestChoices = choiceLabels (choiceList (modLaneDestEntries));
const juce::StringArray mutateBarsChoices = choiceLabels (choiceList (mutateBarsEntries));

//==============================================================================
juce::String integerText (float v)
{
    return juce::String (juce::roundToInt (v));
}

juce::String decimalText (double v, int decimals)
{
    char buffer[64];
    std::to_chars_result r;
    // With decimals above 0 the text is fixed with that many places (2 gives "1.50"); otherwise it
    // is the general form at 6 significant digits, so 123.456 stays "123.456" and 1234567 becomes
    // "1.23457e+06".
    if (decimals > 0)
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals);
    else
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::general, 6);

    // A result that does not fit the 64-char buffer gives an empty string.
    if (r.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

juce::String percentToText (float v, int)
{
    return integerText (v * 100.0f) + " %";
}

juce::String signedPercentToText (float v, int)
{
    // The plus sign needs v above 0.0005, so 0.0004 shows "0 %"; negatives take their minus from
    // integerText, so -0.25 gives "-25 %".
    return juce::String (v > 0.0005f ? "+" : "") + integerText (v * 100.0f) + " %";
}

juce::String delayToneToText (float v, int)
{
    // Values within 0.01 of zero read "Flat"; otherwise the sign picks the label, so -0.3 gives
    // "LP 30 %".
    if (std::abs (v) < 0.01f)
        return "Flat";
    return juce::String (v < 0.0f ? "LP " : "HP ") + integerText (std::abs (v) * 100.0f) + " %";
}

juce::String oscMixToText (float v, int)
{
    // v is B's share: 0.25 gives "A 75 / B 25".
    return "A " + integerText ((1.0f - v) * 100.0f) + " / B " + integerText (v * 100.0f);
}

juce::String timeToText (float v, int)
{
    // v is in milliseconds: 1500 gives "1.50 s", 5 gives "5.0 ms", and 250 takes the general form,
    // giving "250 ms".
    if (v >= 1000.0f)
        return decimalText (v / 1000.0f, 2) + " s";
    return decimalText (v, v < 10.0f ? 1 : 0) + " ms";
}

juce::String frequencyToText (float v, int)
{
    // 440 gives "440 Hz", 2500 gives "2.50 kHz", 5 gives "5.00 Hz".
    if (v >= 1000.0f)
        return decimalText (v / 1000.0f, 2) + " kHz";
    return decimalText (v, v < 10.0f ? 2 : 0) + " Hz";
}

juce::String twoDecimalsToText (float v, int)
{
    return decimalText (v, 2);
}

juce::String semitonesToText (float v, int)
{
    return juce::String (v > 0.05f ? "+" : "") + decimalText (v, 1) + " st";
}

juce::String centsToText (float v, int)
{
    return juce::String (v > 0.05f ? "+" : "") + integerText (v) + " ct";
}

juce::String decibelsToText (float v, int)
{
    return decimalText (v, 1) + " dB";
}

//==============================================================================
juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre, float interval)
{
    juce::NormalisableRange<float> range (start, end, interval);
    // Sets the skew so that normalised 0.5 maps to centre: for 20..20000 with centre 1000 the
    // ratio 980/19980 gives a skew of about 0.23. centre must lie strictly between start and end
    // so the ratio is between 0 and 1.
    range.skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    range.symmetricSkew = false;
    return range;
}

juce::ParameterID makeParameterId (const char* id)
{
    return juce::ParameterID { id, 1 };
}

// Indices count from 0 but the ids count from 1: index 0 gives "lfo1Shape".
juce::String makeLfoShapeId (int lfoIndex) { return "lfo" + juce::String (lfoIndex + 1) + "Shape"; }
juce::String makeLfoSyncId (int lfoIndex) { return "lfo" + juce::String (lfoIndex + 1) + "Sync"; }

namespace
{
using StringFromValue = juce::String (*) (float, int);

juce::AudioParameterFloatAttributes makeTextAttributes (StringFromValue fn)
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction ([fn] (float v, int n) { return fn (v, n); });
}
} // namespace

juce::AudioParameterFloatAttributes makeDecibelAttributes() { return makeTextAttributes (decibelsToText); }
juce::AudioParameterFloatAttributes makeCentsAttributes() { return makeTextAttributes (centsToText); }
juce::AudioParameterFloatAttributes makeSemitoneAttributes() { return makeTextAttributes (semitonesToText); }
juce::AudioParameterFloatAttributes makeTwoDecimalAttributes() { return makeTextAttributes (twoDecimalsToText); }
juce::AudioParameterFloatAttributes makeFrequencyAttributes() { return makeTextAttributes (frequencyToText); }
juce::AudioParameterFloatAttributes makeTimeAttributes() { return makeTextAttributes (timeToText); }
juce::AudioParameterFloatAttributes makeOscMixAttributes() { return makeTextAttributes (oscMixToText); }

//==============================================================================
namespace
{
StringFromValue textFunction (ValueText kind)
{
    switch (kind)
    {
        case ValueText::percent:       return percentToText;
        case ValueText::signedPercent: return signedPercentToText;
        case ValueText::delayTone:     return delayToneToText;
        case ValueText::oscMix:        return oscMixToText;
        case ValueText::time:          return timeToText;
        case ValueText::frequency:     return frequencyToText;
        case ValueText::twoDecimals:   return twoDecimalsToText;
        case ValueText::semitones:     return semitonesToText;
        case ValueText::cents:         return centsToText;
        case ValueText::decibels:      return decibelsToText;
        // framework has no formatter here and maps to nullptr.
        case ValueText::framework:     break;
    }
    return nullptr;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamSpec& spec)
{
    const auto id = makeParameterId (spec.id);
    switch (spec.kind)
    {
        case ParamKind::toggle:
            // A toggle defaults to on when defaultValue is above 0.5.
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);
        case ParamKind::integer:
            // For integer and choice parameters, start, end and defaultValue are truncated to int.
            return std::make_unique<juce::AudioParameterInt> (id, spec.name, (int) spec.start, (int) spec.end,
                                                              (int) spec.defaultValue);
        case ParamKind::choice:
            // The labels come from the spec's own choice list, and defaultValue is an index into
            // them.
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, choiceLabels (spec.choices),
                                                                 (int) spec.defaultValue);
        case ParamKind::number:
            break;
    }

    // Only number specs reach here; skewed ones centre their range on spec.centre, while the
    // others stay linear with the spec's interval.
    const auto range = spec.skewed ? makeSkewedRange (spec.start, spec.end, spec.centre, spec.interval)
                                   : juce::NormalisableRange<float> (spec.start, spec.end, spec.interval);
    return std::make_unique<juce::AudioParameterFloat> (id, spec.name, range, spec.defaultValue,
                                                        makeTextAttributes (textFunction (spec.text)));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;
    // The table order becomes the layout order, which allParameterIds repeats.
    for (const auto& spec : parameterTable)
        p.push_back (makeParameter (spec));
    return { p.begin(), p.end() };
}

const juce::StringArray& allParameterIds()
{
    // Built on the first call and kept afterwards; C++ runs this initialisation once even with
    // concurrent first callers.
    static const juce::StringArray ids = []
    {
        juce::StringArray result;
        for (const auto& spec : parameterTable)
            result.add (spec.id);
        return result;
    }();
    return ids;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // getDefaultValue is normalised, so it is clamped to 0..1, mapped to plain units and snapped
    // to the range's interval.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}
