#include "engine/Parameters.h"

#include <charconv>
#include <cmath>

const juce::StringArray ratioChoices { "0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "5", "6", "7", "8" };
const juce::StringArray fmModeChoices { "B > A", "A <> B" };
const juce::StringArray filterTypeChoices { "LP", "BP", "HP" };
const juce::StringArray filterSlopeChoices { "12 dB", "24 dB" };
const juce::StringArray lfoShapeChoices { "Sine", "Triangle", "Ramp", "Square", "S&H" };
const juce::StringArray lfoSyncChoices { "1/32", "1/16T", "1/16", "1/8T", "1/8", "3/16", "1/4T", "1/4", "5/16",
                                         "7/16", "3/8", "1/2", "3/4", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };
const juce::StringArray lfoDestChoices { "Off", "Pitch", "FM Index", "Ratio", "Feedback", "Cutoff", "Resonance",
                                         "Shape A", "Shape B", "Osc Mix", "Drive", "Amp", "Pan" };
const juce::StringArray delayTimeChoices { "1/32", "1/16T", "1/16", "1/8T", "1/8", "3/16", "1/4T", "1/4", "3/8", "1/2" };
const juce::StringArray qualityChoices { "Eco 2x", "HQ 4x" };
const juce::StringArray seqModeChoices { "SEQ", "KEYS" };
const juce::StringArray seqRateChoices { "1/8", "1/16", "1/32", "1/8T", "1/16T", "1/32T" };
const juce::StringArray scaleChoices { "Minor", "Phrygian", "Dorian", "Harmonic Minor", "Minor Penta", "Chromatic" };
const juce::StringArray rootNoteChoices { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const juce::StringArray modLaneDestChoices { "Off", "FM Index", "Cutoff", "Ratio" };
const juce::StringArray mutateBarsChoices { "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };

const char* const engineParameterIds[numEngineParameters] = {
    "legato", "glide", "velSens", "oscAShape", "oscACoarse", "oscAFine", "oscBShape", "oscBRatio",
    "oscBFree", "oscBFreeRatio", "oscBFine", "oscMix", "fmIndex", "fmFeedback", "fmMode",
    "modAttack", "modDecay", "modCurve", "modToIndex", "modToCutoff", "modToPitch",
    "filterType", "filterSlope", "cutoff", "resonance", "filterEnv", "filterDrive", "keyTrack",
    "ampAttack", "ampDecay", "ampSustain", "ampRelease", "fxDrive", "delayTime", "delayFeedback",
    "delayTone", "delayMix", "reverbSize", "reverbDamp", "reverbMix", "oversampling", "outGain",
    "seqMode", "seqLength", "seqRate", "swing", "scale", "rootNote", "seqOctave", "accent",
    "modLaneDest", "modLaneLength", "modLaneDepth", "mutateAmount", "mutateBars"
};

const char* const lfoParameterSuffixes[numLfoParameterFields] = { "Shape", "Sync", "Rate", "SyncRate", "Dest", "Depth", "Retrig" };

//==============================================================================
juce::String integerText (float v)
{
    return juce::String (juce::roundToInt (v));
}

juce::String decimalText (double v, int decimals)
{
    char buffer[64];
    std::to_chars_result r;
    if (decimals > 0)
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals);
    else
        r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::general, 6);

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
    return juce::String (v > 0.0005f ? "+" : "") + integerText (v * 100.0f) + " %";
}

juce::String delayToneToText (float v, int)
{
    if (std::abs (v) < 0.01f)
        return "Flat";
    return juce::String (v < 0.0f ? "LP " : "HP ") + integerText (std::abs (v) * 100.0f) + " %";
}

juce::String oscMixToText (float v, int)
{
    return "A " + integerText ((1.0f - v) * 100.0f) + " / B " + integerText (v * 100.0f);
}

juce::String timeToText (float v, int)
{
    if (v >= 1000.0f)
        return decimalText (v / 1000.0f, 2) + " s";
    return decimalText (v, v < 10.0f ? 1 : 0) + " ms";
}

juce::String frequencyToText (float v, int)
{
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
    range.skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    range.symmetricSkew = false;
    return range;
}

juce::ParameterID makeParameterId (const char* id)
{
    return juce::ParameterID { id, 1 };
}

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
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Int = juce::AudioParameterInt;
    using Choice = juce::AudioParameterChoice;
    using Bool = juce::AudioParameterBool;
    using Range = juce::NormalisableRange<float>;

    const auto dbAttr = makeDecibelAttributes();
    const auto centsAttr = makeCentsAttributes();
    const auto stAttr = makeSemitoneAttributes();
    const auto twoDecAttr = makeTwoDecimalAttributes();
    const auto freqAttr = makeFrequencyAttributes();
    const auto timeAttr = makeTimeAttributes();
    const auto mixAttr = makeOscMixAttributes();
    const auto pctAttr = makeTextAttributes (percentToText);
    const auto signedPctAttr = makeTextAttributes (signedPercentToText);
    const auto toneAttr = makeTextAttributes (delayToneToText);

    const Range unit (0.0f, 1.0f);
    const Range bipolar (-1.0f, 1.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;
    auto id = makeParameterId;

    p.push_back (std::make_unique<Bool> (id ("legato"), "Legato", true));
    p.push_back (std::make_unique<Float> (id ("glide"), "Glide", makeSkewedRange (0.0f, 2000.0f, 150.0f, 0.0f), 0.0f, timeAttr));
    p.push_back (std::make_unique<Float> (id ("velSens"), "Velocity", unit, 0.5f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("oscAShape"), "Shape A", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Int> (id ("oscACoarse"), "Coarse A", -24, 24, 0));
    p.push_back (std::make_unique<Float> (id ("oscAFine"), "Fine A", Range (-100.0f, 100.0f), 0.0f, centsAttr));
    p.push_back (std::make_unique<Float> (id ("oscBShape"), "Shape B", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("oscBRatio"), "Ratio B", ratioChoices, 1));
    p.push_back (std::make_unique<Bool> (id ("oscBFree"), "Free Ratio", false));
    p.push_back (std::make_unique<Float> (id ("oscBFreeRatio"), "Free Ratio B", makeSkewedRange (0.25f, 16.0f, 2.0f, 0.001f), 1.41f, twoDecAttr));
    p.push_back (std::make_unique<Float> (id ("oscBFine"), "Fine B", Range (-100.0f, 100.0f), 0.0f, centsAttr));
    p.push_back (std::make_unique<Float> (id ("oscMix"), "Osc Mix", unit, 0.0f, mixAttr));
    p.push_back (std::make_unique<Float> (id ("fmIndex"), "FM Index", makeSkewedRange (0.0f, 10.0f, 2.5f, 0.0f), 1.5f, twoDecAttr));
    p.push_back (std::make_unique<Float> (id ("fmFeedback"), "Feedback", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("fmMode"), "FM Mode", fmModeChoices, 0));
    p.push_back (std::make_unique<Float> (id ("modAttack"), "Mod Attack", makeSkewedRange (0.1f, 2000.0f, 40.0f, 0.0f), 0.5f, timeAttr));
    p.push_back (std::make_unique<Float> (id ("modDecay"), "Mod Decay", makeSkewedRange (5.0f, 5000.0f, 300.0f, 0.0f), 250.0f, timeAttr));
    p.push_back (std::make_unique<Float> (id ("modCurve"), "Mod Curve", bipolar, -0.4f, signedPctAttr));
    p.push_back (std::make_unique<Float> (id ("modToIndex"), "Mod > Index", Range (-10.0f, 10.0f), 0.0f, twoDecAttr));
    p.push_back (std::make_unique<Float> (id ("modToCutoff"), "Mod > Cutoff", Range (-60.0f, 60.0f), 0.0f, stAttr));
    p.push_back (std::make_unique<Float> (id ("modToPitch"), "Mod > Pitch", Range (-48.0f, 48.0f), 0.0f, stAttr));
    p.push_back (std::make_unique<Choice> (id ("filterType"), "Filter Type", filterTypeChoices, 0));
    p.push_back (std::make_unique<Choice> (id ("filterSlope"), "Filter Slope", filterSlopeChoices, 0));
    p.push_back (std::make_unique<Float> (id ("cutoff"), "Cutoff", makeSkewedRange (20.0f, 20000.0f, 800.0f, 0.1f), 20000.0f, freqAttr));
    p.push_back (std::make_unique<Float> (id ("resonance"), "Resonance", unit, 0.1f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("filterEnv"), "Filter Env", Range (-60.0f, 60.0f), 0.0f, stAttr));
    p.push_back (std::make_unique<Float> (id ("filterDrive"), "Filter Drive", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("keyTrack"), "Key Track", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("ampAttack"), "Attack", makeSkewedRange (0.1f, 5000.0f, 50.0f, 0.0f), 0.5f, timeAttr));
    p.push_back (std::make_unique<Float> (id ("ampDecay"), "Decay", makeSkewedRange (1.0f, 5000.0f, 300.0f, 0.0f), 300.0f, timeAttr));
    p.push_back (std::make_unique<Float> (id ("ampSustain"), "Sustain", unit, 0.8f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("ampRelease"), "Release", makeSkewedRange (1.0f, 8000.0f, 300.0f, 0.0f), 60.0f, timeAttr));

    for (int n = 1; n <= 2; ++n)
    {
        const juce::String prefix = "lfo" + juce::String (n);
        const juce::String name = "LFO " + juce::String (n);
        auto lid = [&] (const char* suffix) { return juce::ParameterID { prefix + suffix, 1 }; };

        p.push_back (std::make_unique<Choice> (lid ("Shape"), name + " Shape", lfoShapeChoices, 0));
        p.push_back (std::make_unique<Bool> (lid ("Sync"), name + " Sync", true));
        p.push_back (std::make_unique<Float> (lid ("Rate"), name + " Rate", makeSkewedRange (0.01f, 30.0f, 2.0f, 0.001f), 1.0f, freqAttr));
        p.push_back (std::make_unique<Choice> (lid ("SyncRate"), name + " Sync Rate", lfoSyncChoices, 7));
        p.push_back (std::make_unique<Choice> (lid ("Dest"), name + " Dest", lfoDestChoices, 0));
        p.push_back (std::make_unique<Float> (lid ("Depth"), name + " Depth", bipolar, 0.0f, signedPctAttr));
        p.push_back (std::make_unique<Bool> (lid ("Retrig"), name + " Retrig", false));
    }

    p.push_back (std::make_unique<Float> (id ("fxDrive"), "Drive", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("delayTime"), "Delay Time", delayTimeChoices, 5));
    p.push_back (std::make_unique<Float> (id ("delayFeedback"), "Delay Feedback", Range (0.0f, 0.95f), 0.35f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("delayTone"), "Delay Tone", bipolar, 0.0f, toneAttr));
    p.push_back (std::make_unique<Float> (id ("delayMix"), "Delay Mix", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("reverbSize"), "Reverb Size", unit, 0.4f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("reverbDamp"), "Reverb Damp", unit, 0.5f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("reverbMix"), "Reverb Mix", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("oversampling"), "Quality", qualityChoices, 0));
    p.push_back (std::make_unique<Float> (id ("outGain"), "Volume", Range (-36.0f, 6.0f, 0.1f), -6.0f, dbAttr));
    p.push_back (std::make_unique<Choice> (id ("seqMode"), "Mode", seqModeChoices, 0));
    p.push_back (std::make_unique<Int> (id ("seqLength"), "Steps", 1, 32, 16));
    p.push_back (std::make_unique<Choice> (id ("seqRate"), "Step Rate", seqRateChoices, 1));
    p.push_back (std::make_unique<Float> (id ("swing"), "Swing", Range (0.5f, 0.75f), 0.5f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("scale"), "Scale", scaleChoices, 0));
    p.push_back (std::make_unique<Choice> (id ("rootNote"), "Root", rootNoteChoices, 0));
    p.push_back (std::make_unique<Int> (id ("seqOctave"), "Octave", -3, 3, 0));
    p.push_back (std::make_unique<Float> (id ("accent"), "Accent", unit, 0.5f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("modLaneDest"), "Mod Lane", modLaneDestChoices, 0));
    p.push_back (std::make_unique<Int> (id ("modLaneLength"), "Mod Steps", 1, 32, 16));
    p.push_back (std::make_unique<Float> (id ("modLaneDepth"), "Mod Lane Depth", unit, 0.5f, pctAttr));
    p.push_back (std::make_unique<Float> (id ("mutateAmount"), "Mutate", unit, 0.0f, pctAttr));
    p.push_back (std::make_unique<Choice> (id ("mutateBars"), "Mutate Every", mutateBarsChoices, 2));

    return { p.begin(), p.end() };
}

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result;
        for (int i = 0; i < 32; ++i)
            result.add (engineParameterIds[i]);
        for (int n = 1; n <= 2; ++n)
            for (auto* suffix : lfoParameterSuffixes)
                result.add ("lfo" + juce::String (n) + suffix);
        for (int i = 32; i < numEngineParameters; ++i)
            result.add (engineParameterIds[i]);
        return result;
    }();
    return ids;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}
