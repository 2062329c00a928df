/*
 * Checks that parameterTable and the parameters a BrevakinAudioProcessor exposes to a host agree,
 * and that each of them behaves as the host and the user see it. The tests cover value texts (also
 * under a comma-decimal C++ locale), choice list sizes, labels and values, parameter order,
 * ranges, skews and defaults, typed text read back to values, switches that hold only 0 or 1
 * whatever value arrives, and settling of plain values. Most tests read a table row and the
 * matching juce parameter from the processor's apvts and compare the two.
 */
#include <gtest/gtest.h>

#include "engine/plugin/Parameters.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <clocale>
#include <functional>
#include <limits>
#include <locale>
#include <vector>

namespace
{
// One expected text for a text kind at a plain value.
struct TextCase
{
    ValueText kind;
    float value;
    const char* expected;
};

// The rows fix rules of the texts. A signed value keeps its sign even when its digits round to
// zero ("+0 %" for 0.001), while an exact 0 has no sign. delayTone reads "Flat" up to 0.009 but
// "LP 1 %" at -0.01. Times switch to seconds with two decimals at 1000 ms. Frequencies show two
// decimals below 10 Hz and switch to kHz at 1000.
const TextCase textCases[] = {
    { ValueText::percent, 0.5f, "50 %" },
    { ValueText::percent, 0.8f, "80 %" },
    { ValueText::percent, 0.0f, "0 %" },
    { ValueText::signedPercent, -0.4f, "-40 %" },
    { ValueText::signedPercent, 0.25f, "+25 %" },
    { ValueText::signedPercent, 0.0f, "0 %" },
    { ValueText::signedPercent, 0.001f, "+0 %" },
    { ValueText::delayTone, 0.0f, "Flat" },
    { ValueText::delayTone, 0.009f, "Flat" },
    { ValueText::delayTone, -0.5f, "LP 50 %" },
    { ValueText::delayTone, 1.0f, "HP 100 %" },
    { ValueText::delayTone, -0.01f, "LP 1 %" },
    { ValueText::oscMix, 0.0f, "A 100 / B 0" },
    { ValueText::oscMix, 0.25f, "A 75 / B 25" },
    { ValueText::oscMix, 1.0f, "A 0 / B 100" },
    { ValueText::time, 0.5f, "0.5 ms" },
    { ValueText::time, 9.94f, "9.9 ms" },
    { ValueText::time, 60.0f, "60 ms" },
    { ValueText::time, 250.0f, "250 ms" },
    { ValueText::time, 999.0f, "999 ms" },
    { ValueText::time, 1000.0f, "1.00 s" },
    { ValueText::time, 5000.0f, "5.00 s" },
    { ValueText::time, 123.4567f, "123.457 ms" },
    { ValueText::frequency, 0.01f, "0.01 Hz" },
    { ValueText::frequency, 1.0f, "1.00 Hz" },
    { ValueText::frequency, 800.0f, "800 Hz" },
    { ValueText::frequency, 1000.0f, "1.00 kHz" },
    { ValueText::frequency, 20000.0f, "20.00 kHz" },
    { ValueText::twoDecimals, 1.5f, "1.50" },
    { ValueText::twoDecimals, 1.41f, "1.41" },
    { ValueText::twoDecimals, -10.0f, "-10.00" },
    { ValueText::semitones, 12.0f, "+12.0 st" },
    { ValueText::semitones, -48.0f, "-48.0 st" },
    { ValueText::semitones, 0.0f, "0.0 st" },
    { ValueText::cents, 25.0f, "+25 ct" },
    { ValueText::cents, -100.0f, "-100 ct" },
    { ValueText::cents, 0.0f, "0 ct" },
    { ValueText::cents, 0.3f, "+0 ct" },
    { ValueText::decibels, -6.0f, "-6.0 dB" },
    { ValueText::decibels, 6.0f, "6.0 dB" },
    { ValueText::decibels, -36.0f, "-36.0 dB" },
    { ValueText::percent, 0.125f, "12 %" }, // ties go to even
};

// Shared by both ValueTexts tests so the same rows run under the classic locale and the comma
// locale. Each failure message carries the value that produced the text.
void expectAllTextCases()
{
    for (const auto& c : textCases)
        EXPECT_EQ (valueToText (c.kind, c.value), juce::String (c.expected)) << "value " << c.value;
}

// A numpunct facet with a comma decimal point and dot thousands separators in groups of three. Any
// formatting that consulted the global C++ locale would then print "0,5 ms" instead of "0.5 ms".
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST (ValueTexts, AllCases)
{
    expectAllTextCases();
}

TEST (ValueTexts, DecimalPointIgnoresTheLocale)
{
    // std::locale::global returns the locale it replaces, which is restored at the end. EXPECT
    // failures do not return early, so the restore always runs before later tests in the same
    // process.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimal()));
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previousC = std::setlocale (LC_NUMERIC, nullptr);
    std::setlocale (LC_NUMERIC, "de_DE.UTF-8"); // may not exist: the C++ locale above is the real test

    expectAllTextCases();

    std::setlocale (LC_NUMERIC, previousC.c_str());
    std::locale::global (previous);
}

TEST (ChoiceLists, SizesAndEntries)
{
    // Each list as the table declares it and as the host sees it. Saved states keep
    // the index: a name stands for the same index for good.
    struct Case
    {
        // name holds the enumerator, converted to int, and must equal index, so each enumerator
        // keeps the list position its label has.
        ParamIndex param;
        int size;
        int index;
        int name;
        const char* text;
    };
    const Case cases[] = {
        { pOscBRatio, 12, 11, Ratio::x8, "8" },
        { pFmMode, 2, 1, FmMode::mutual, "A <> B" },
        { pFilterType, 3, 2, FilterType::highPass, "HP" },
        { pFilterSlope, 2, 1, FilterSlope::db24, "24 dB" },
        { pLfo1Shape, 5, 4, LfoShape::sampleAndHold, "S&H" },
        { pLfo2SyncRate, 18, 7, LfoSyncRate::quarter, "1/4" },
        { pLfo1Dest, 13, 12, LfoDest::pan, "Pan" },
        { pDelayTime, 10, 5, DelayTime::threeSixteenths, "3/16" },
        { pOversampling, 2, 1, Quality::hq4x, "HQ 4x" },
        { pSeqMode, 2, 1, SeqMode::keys, "KEYS" },
        { pSeqRate, 6, 5, SeqRate::thirtySecondTriplet, "1/32T" },
        { pScale, 6, 3, Scale::harmonicMinor, "Harmonic Minor" },
        { pRootNote, 12, 10, RootNote::aSharp, "A#" },
        { pModLaneDest, 4, 3, ModLaneDest::ratio, "Ratio" },
        { pMutateBars, 5, 2, MutateBars::fourBars, "4 bars" },
    };
    // The table side comes from parameterTable; the host side comes from the processor's
    // parameters, and both must hold the same size and label.
    BrevakinAudioProcessor p;
    for (const auto& c : cases)
    {
        const auto& row = parameterTable[c.param];
        ASSERT_EQ (row.kind, ParamKind::choice) << row.id;
        EXPECT_EQ (row.choices.size, c.size) << row.id;
        EXPECT_STREQ (row.choices.entries[c.index].label, c.text) << row.id;
        EXPECT_EQ (c.name, c.index) << row.id;

        // dynamic_cast returns null if the parameter was not created as a choice, and the ASSERT
        // then stops the test.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameterAt (p.apvts, c.param));
        ASSERT_NE (choice, nullptr) << row.id;
        EXPECT_EQ (choice->choices.size(), c.size) << row.id;
        EXPECT_EQ (choice->choices[c.index], juce::String (c.text)) << row.id;
    }
}

TEST (ParameterLayout, SkewedCentresSitAtTheMiddle)
{
    BrevakinAudioProcessor p;
    const std::pair<const char*, float> centres[] = {
        { "cutoff", 800.0f },     { "glide", 150.0f },    { "oscBFreeRatio", 2.0f }, { "fmIndex", 2.5f },
        { "modAttack", 40.0f },   { "modDecay", 300.0f }, { "ampAttack", 50.0f },    { "ampDecay", 300.0f },
        { "ampRelease", 300.0f }, { "lfo1Rate", 2.0f },   { "lfo2Rate", 2.0f },
    };
    for (const auto& [id, centre] : centres)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        // Each skewed range puts the listed value at normalised 0.5, to within 2e-4.
        EXPECT_NEAR (param->convertTo0to1 (centre), 0.5f, 2.0e-4f) << id;
    }

    // For fmIndex, skew 0.5 makes normalised = sqrt(v/10); the test assumes a range that starts at
    // 0. 6.4 gives sqrt(0.64) = 0.8 and 0.4 gives 0.2; the centre 2.5 gives 0.5, which matches the
    // check above.
    auto& fm = *p.apvts.getParameter ("fmIndex");
    EXPECT_FLOAT_EQ (fm.getNormalisableRange().skew, 0.5f);
    for (float v : { 0.4f, 1.0f, 6.4f })
        EXPECT_NEAR (fm.convertTo0to1 (v), std::sqrt (v / 10.0f), 1.0e-6f);
}

TEST (ParameterLayout, OrderRangesAndDefaults)
{
    BrevakinAudioProcessor p;
    const auto& params = p.getParameters();
    // The processor's parameter list must follow allParameterIds exactly, one for one, because a
    // host addresses parameters by these positions.
    ASSERT_EQ (params.size(), numParameters);
    const auto& ids = allParameterIds();
    ASSERT_EQ (ids.size(), numParameters);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]) << i;

    // Fixes the positions 34, 35, 44 and 45 so the LFO parameters cannot move within the list
    // without this test noticing.
    EXPECT_EQ (ids[34], "lfo1Rate");
    EXPECT_EQ (ids[45], "lfo2Retrig");
    EXPECT_EQ (params[35]->getName (100), "LFO 1 Sync Rate");
    EXPECT_EQ (params[44]->getName (100), "LFO 2 Depth");

    auto range = [&] (const char* id) { return p.apvts.getParameter (id)->getNormalisableRange(); };
    // Converts the normalised default back to the plain value the knob shows.
    auto plainDefault = [&] (const char* id)
    {
        auto* param = p.apvts.getParameter (id);
        return param->convertFrom0to1 (param->getDefaultValue());
    };

    EXPECT_FLOAT_EQ (plainDefault ("cutoff"), 20000.0f);
    EXPECT_FLOAT_EQ (range ("delayFeedback").end, 0.95f);
    EXPECT_FLOAT_EQ (range ("swing").start, 0.5f);
    EXPECT_FLOAT_EQ (range ("swing").end, 0.75f);
    EXPECT_FLOAT_EQ (range ("outGain").interval, 0.1f);
    EXPECT_FLOAT_EQ (range ("oscBFreeRatio").interval, 0.001f);
    EXPECT_FLOAT_EQ (range ("cutoff").interval, 0.1f);
    EXPECT_FLOAT_EQ (range ("lfo2Rate").interval, 0.001f);
    // An interval of 0 makes resonance continuous, with no snapping.
    EXPECT_FLOAT_EQ (range ("resonance").interval, 0.0f);
    EXPECT_FLOAT_EQ (range ("oscACoarse").start, -24.0f);
    EXPECT_FLOAT_EQ (range ("oscACoarse").end, 24.0f);
    EXPECT_FLOAT_EQ (range ("seqOctave").start, -3.0f);
    EXPECT_FLOAT_EQ (range ("seqLength").end, 32.0f);
    EXPECT_FLOAT_EQ (plainDefault ("seqLength"), 16.0f);
    EXPECT_FLOAT_EQ (plainDefault ("modLaneLength"), 16.0f);
    EXPECT_FLOAT_EQ (plainDefault ("outGain"), -6.0f);
    EXPECT_FLOAT_EQ (plainDefault ("oscBFreeRatio"), 1.41f);
    EXPECT_FLOAT_EQ (plainDefault ("lfo1SyncRate"), 7.0f);
    EXPECT_FLOAT_EQ (plainDefault ("delayTime"), 5.0f);
    EXPECT_FLOAT_EQ (plainDefault ("mutateBars"), 2.0f);

    // lfoParamIndex picks a row by LFO (0 for LFO 1) and field. findParameterIndex returns -1 for
    // an unknown or empty id instead of failing.
    EXPECT_STREQ (parameterId (lfoParamIndex (0, lfoShape)), "lfo1Shape");
    EXPECT_EQ (findParameterIndex ("lfo2Sync"), pLfo2Sync);
    EXPECT_EQ (findParameterIndex ("outGain"), pOutGain);
    EXPECT_EQ (findParameterIndex ("lfo3Sync"), -1);
    EXPECT_EQ (findParameterIndex (""), -1);
}

TEST (ParameterLayout, EnumeratorsNameTheirRows)
{
    const std::pair<ParamIndex, const char*> cases[] = {
        { pLegato, "legato" },
        { pAmpRelease, "ampRelease" },
        { pLfo1Shape, "lfo1Shape" },
        { pLfo1Retrig, "lfo1Retrig" },
        { pLfo2SyncRate, "lfo2SyncRate" },
        { pFxDrive, "fxDrive" },
        { pOversampling, "oversampling" },
        { pMutateBars, "mutateBars" },
        { lfoParamIndex (1, lfoDepth), "lfo2Depth" },
    };
    for (const auto& [index, id] : cases)
        EXPECT_STREQ (parameterTable[index].id, id);
}

// Each number behind a choice follows from its label: "3/16" is 3/16 of a whole
// note (0.75 quarter notes), a "T" makes it a triplet (2/3), "4 bars" is 16
// quarter notes (or 4 bars between mutations), a ratio label is the ratio.
TEST (ChoiceLists, ValuesFollowFromTheirLabels)
{
    // Turns a label into quarter notes. "4 bars" gives 4·4 = 16. "3/16" gives 4·3/16 = 0.75.
    // "1/32T" gives 4·(1/32)·(2/3) ≈ 0.0833. The bar branch reads only the leading integer.
    auto quarterNotes = [] (const juce::String& label)
    {
        if (label.contains ("bar"))
            return 4.0 * label.getIntValue();
        const double whole = label.upToFirstOccurrenceOf ("/", false, false).getDoubleValue()
                             / label.fromFirstOccurrenceOf ("/", false, false).getIntValue();
        return 4.0 * whole * (label.endsWith ("T") ? 2.0 / 3.0 : 1.0);
    };
    // For lists whose value is the label's own number, for example "4 bars" → 4 or a ratio label
    // "1.5" → 1.5.
    auto leadingNumber = [] (const juce::String& label) { return label.getDoubleValue(); };

    struct Case
    {
        ChoiceList list;
        // std::function lets both lambdas, which have different types, share one array.
        std::function<double (const juce::String&)> valueOf;
    };
    const Case cases[] = {
        { choiceList (lfoSyncEntries), quarterNotes }, { choiceList (delayTimeEntries), quarterNotes },
        { choiceList (seqRateEntries), quarterNotes }, { choiceList (mutateBarsEntries), leadingNumber },
        { choiceList (ratioEntries), leadingNumber },
    };
    for (const auto& c : cases)
        for (int i = 0; i < c.list.size; ++i)
            EXPECT_NEAR (c.list.entries[i].value, c.valueOf (c.list.entries[i].label), 1.0e-12)
                << c.list.entries[i].label;

    // choiceValueAt clamps an out-of-range index to the nearest end of the list: -3 gives the
    // first value (1) and 99 gives the last (16).
    EXPECT_EQ (choiceValueAt (mutateBarsEntries, -3), 1.0);
    EXPECT_EQ (choiceValueAt (mutateBarsEntries, 99), 16.0);
}

//==============================================================================
// Typed values: what a user types into a value box, or a host hands to the
// plug-in's string-to-value call, goes through the parameter's getValueForText.

namespace
{
const ParameterRow& rowOf (const juce::String& id)
{
    // id must be one of allParameterIds; indexOf returns -1 for any other id.
    return parameterTable[allParameterIds().indexOf (id)];
}

// Half the last digit of a value's text: how far the value may lie from the
// number its text shows ("1.00 s" is 5 ms wide; switches, integers, lists exact).
float textRounding (const ParameterRow& row, float v)
{
    // How far a value may lie from the number its text shows: half of the last digit shown. "1.00
    // s" shows hundredths of a second (10 ms steps), so 5 ms. Between 10 and 999 ms whole
    // milliseconds are shown, so 0.5 ms; below 10 ms one decimal is shown, so 0.05 ms. framework
    // texts (switches, integers, lists) get 0, so they must read back exactly.
    switch (row.text)
    {
        case ValueText::percent:
        case ValueText::signedPercent:
        case ValueText::oscMix: return 0.005f;
        case ValueText::delayTone: return 0.01f; // "Flat"
        case ValueText::time: return v >= 1000.0f ? 5.0f : (v < 10.0f ? 0.05f : 0.5f);
        case ValueText::frequency: return v >= 1000.0f ? 5.0f : (v < 10.0f ? 0.005f : 0.5f);
        case ValueText::twoDecimals: return 0.005f;
        case ValueText::semitones: return 0.05f;
        case ValueText::cents: return 0.5f;
        case ValueText::decibels: return 0.05f;
        case ValueText::framework: break;
    }
    return 0.0f;
}
} // namespace

// Every parameter's own texts, at its ends, middle, default and a few points
// between, read back to the value they show: the text of the value read is the
// same text, and the value is within the text's rounding.
TEST (TypedValues, EveryParameterReadsBackTheTextsItShows)
{
    BrevakinAudioProcessor p;
    const auto& params = p.getParameters();
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        auto& param = *dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        SCOPED_TRACE (row.id);

        // The default is added to the fixed points so each parameter is also checked at the value
        // it starts with.
        for (float normalised : { 0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f, param.getDefaultValue() })
        {
            const float shown = param.convertFrom0to1 (normalised);
            // Going through convertTo0to1 of the shown plain value formats the value the parameter
            // actually holds after snapping.
            const auto text = param.getText (param.convertTo0to1 (shown), 1024);
            // Every text a parameter produces must be readable by readParameterText.
            ASSERT_TRUE (readParameterText (row, text).has_value()) << text;

            const float read = param.getValueForText (text);
            // Reading a text and formatting the result again must give back the same text.
            EXPECT_EQ (param.getText (read, 1024), text);
            // The 1.001 factor and the relative 1e-6 leave room for float error. For example, at
            // 5000 ms the tolerance is 5·1.001 + 0.005 = 5.01 ms.
            const float tolerance = textRounding (row, shown) * 1.001f + std::abs (shown) * 1.0e-6f;
            EXPECT_NEAR (param.convertFrom0to1 (read), shown, tolerance) << text;
        }
    }
}

// The forms a user types naturally, per unit, and values beyond a range.
TEST (TypedValues, NaturalFormsReadInTheUnitTheBoxShows)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
    };
    // A bare number is in the unit the box shows, a comma works as a decimal point, and units are
    // read without regard to case or spaces. A list reads its label and gives its index ("1/4" →
    // 7, ratio "1.5" → 2). Numbers beyond a range clamp to the nearest end rather than failing.
    const Case cases[] = {
        // percent: a bare number is in %
        { "fmFeedback", "50", 0.5f },
        { "fmFeedback", "50%", 0.5f },
        { "fmFeedback", "  50  % ", 0.5f },
        { "fmFeedback", "12,5 %", 0.125f },
        { "delayFeedback", "35", 0.35f },
        { "swing", "60 %", 0.6f },
        { "lfo1Depth", "+25 %", 0.25f },
        { "lfo2Depth", "-40", -0.4f },
        { "modCurve",
          "\xe2\x88\x92"
          "40 %",
          -0.4f },
        // frequency: Hz, "k" or "kHz"
        { "cutoff", "800", 800.0f },
        { "cutoff", "2 kHz", 2000.0f },
        { "cutoff", "2k", 2000.0f },
        { "cutoff", "2KHZ", 2000.0f },
        { "cutoff", "1,5 khz", 1500.0f },
        { "cutoff", "440 Hz", 440.0f },
        { "lfo1Rate", "0.5", 0.5f },
        { "lfo2Rate", "4 hz", 4.0f },
        // time: ms, or "s"
        { "ampRelease", "120", 120.0f },
        { "ampRelease", "1.2 s", 1200.0f },
        { "ampRelease", "1,2s", 1200.0f },
        { "glide", "120 MS", 120.0f },
        { "modDecay", "2 sec", 2000.0f },
        { "ampAttack", "0.5", 0.5f },
        // decibels, semitones, cents, plain numbers
        { "outGain", "-6", -6.0f },
        { "outGain", "-12 dB", -12.0f },
        { "outGain", "+3db", 3.0f },
        { "outGain", "- 6", -6.0f },
        { "modToPitch", "-12 st", -12.0f },
        { "filterEnv", "+7", 7.0f },
        { "oscAFine", "+7 ct", 7.0f },
        { "oscBFine", "-30 cents", -30.0f },
        { "fmIndex", "2,5", 2.5f },
        { "oscBFreeRatio", "3.14", 3.14f },
        { "modToIndex", "-2.25", -2.25f },
        // the two texts with words
        { "delayTone", "LP 50 %", -0.5f },
        { "delayTone", "hp 30", 0.3f },
        { "delayTone", "Flat", 0.0f },
        { "delayTone", "-20", -0.2f },
        { "oscMix", "A 75 / B 25", 0.25f },
        { "oscMix", "b 40", 0.4f },
        { "oscMix", "A 90", 0.1f },
        { "oscMix", "60", 0.6f },
        // integers, lists and switches
        { "oscACoarse", "-12", -12.0f },
        { "oscACoarse", "7.6", 8.0f },
        { "seqLength", " 8 ", 8.0f },
        { "delayTime", "1/4", 7.0f },
        { "lfo1SyncRate", "4 BARS", 15.0f },
        { "scale", "harmonic  minor", 3.0f },
        { "oscBRatio", "1.5", 2.0f },
        { "oscBRatio", "2.0", 3.0f },
        { "fmMode", "a<>b", 1.0f },
        { "legato", "off", 0.0f },
        { "legato", "On", 1.0f },
        { "oscBFree", "1", 1.0f },
        // beyond the range: the nearest end
        { "outGain", "99999999999999999999999999999999999999999999999", 6.0f },
        { "outGain", "-100", -36.0f },
        { "cutoff", "999999 kHz", 20000.0f },
        { "fmFeedback", "-5000", 0.0f },
        { "seqLength", "1000000", 32.0f },
        { "oscACoarse", "-99", -24.0f },
        { "delayFeedback", "100 %", 0.95f },
    };

    BrevakinAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- \"" + juce::String::fromUTF8 (c.typed) + "\"");
        // readParameterText returns the plain value directly, so only float precision is allowed
        // as error.
        const auto read = readParameterText (rowOf (c.id), juce::String::fromUTF8 (c.typed));
        ASSERT_TRUE (read.has_value());
        EXPECT_NEAR (*read, c.expected, std::abs (c.expected) * 1.0e-6f);

        // The same through the parameter, as a host or the value box asks it.
        auto& param = *p.apvts.getParameter (c.id);
        // The host path returns a normalised value and goes through the range again, so the
        // tolerance is 1e-4 of the range's span. For outGain (-36 to 6 dB) that is 0.0042 dB.
        const float plain = param.convertFrom0to1 (param.getValueForText (juce::String::fromUTF8 (c.typed)));
        EXPECT_NEAR (plain, c.expected,
                     1.0e-4f * (param.getNormalisableRange().end - param.getNormalisableRange().start));
    }
}

// Text that cannot be read (including hostile text) leaves the value where it is.
TEST (TypedValues, UnreadableTextLeavesTheValueAlone)
{
    // Ten thousand digits must be rejected as unreadable. The 47-digit number in the previous
    // test, by contrast, clamps to the top of the range.
    const juce::String longNumber = juce::String::repeatedString ("9", 10000);
    const std::pair<const char*, juce::String> cases[] = {
        { "cutoff", "" },
        { "cutoff", "   " },
        { "cutoff", "nan" },
        { "cutoff", "inf" },
        { "cutoff", "-inf" },
        { "outGain", "NaN dB" },
        { "outGain", "1e999" },
        { "outGain", longNumber },
        { "fmFeedback", "abc" },
        { "fmFeedback", juce::String::fromUTF8 ("50 \xe2\x82\xac") /* euro */ },
        { "glide", "1 2" },
        { "fmFeedback", juce::String::fromUTF8 ("\xef\xbc\x95\xef\xbc\x90") /* full-width 50 */ },
        { "cutoff", "--5" },
        { "cutoff", "1.2.3" },
        { "cutoff", "2 MHz" },
        { "ampRelease", "5 parsecs" },
        { "cutoff", "+" },
        { "cutoff", "." },
        { "outGain", "-6\x01" },
        { "delayTone", "LP" },
        { "delayTone", "LP -20" },
        { "oscMix", "A / B" },
        { "oscMix", "A 50 / C 2" },
        { "delayTime", "1/5" },
        { "lfo1SyncRate", "4 barz" },
        { "legato", "maybe" },
        { "seqLength", "many" },
        { "oscBRatio", "9" },
    };

    BrevakinAudioProcessor p;
    for (const auto& [id, typed] : cases)
    {
        SCOPED_TRACE (juce::String (id) + " <- \"" + typed.substring (0, 40) + "\"");
        auto& param = *p.apvts.getParameter (id);
        // Starting every case at 0.3 lets the check tell an unchanged value apart from a value
        // that moved to a default or a range end.
        param.setValueNotifyingHost (0.3f);
        const float before = param.getValue();

        EXPECT_FALSE (readParameterText (rowOf (id), typed).has_value());
        // getValueForText must give back the current normalised value when the text cannot be
        // read.
        EXPECT_EQ (param.getValueForText (typed), before);
    }
}

//==============================================================================
namespace
{
// Records what a host listening to one parameter would receive: each value change and each gesture
// notification.
struct HostSide : juce::AudioProcessorParameter::Listener
{
    std::vector<float> heard;
    int gestures = 0;
    void parameterValueChanged (int, float v) override { heard.push_back (v); }
    void parameterGestureChanged (int, bool) override { ++gestures; }
};
} // namespace

// A switch holds off or on and nothing between, whatever the host sends: the host
// reads back, the engine plays and a saved state gives back the same thing. Each
// value goes through the host-facing path (the parameter as the host's wrapper
// sets it), from off and from on.
TEST (Switches, HoldOnlyOffOrOnWhateverTheHostSends)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float sent;
        int expected; // 0 off, 1 on, -1 as it was
    };
    // A sent value above 0.5 turns the switch on; 0.5 itself, zero, negatives and -inf turn it
    // off; +inf turns it on; NaN leaves the switch as it was.
    const Case cases[] = {
        { 0.16f, 0 }, { 0.49f, 0 }, { 0.5f, 0 },     { std::nextafter (0.5f, 1.0f), 1 },
        { 0.84f, 1 }, { 1.0f, 1 },  { 0.0f, 0 },     { -0.0f, 0 },
        { -1.0f, 0 }, { 2.0f, 1 },  { 1.0e-45f, 0 }, { std::nextafter (1.0f, 0.0f), 1 },
        { inf, 1 },   { -inf, 0 },  { nan, -1 },
    };

    int switches = 0;
    for (const auto& row : parameterTable)
    {
        if (row.kind != ParamKind::toggle)
            continue;
        ++switches;
        for (const auto& c : cases)
            for (const float start : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (row.id) + " from " + juce::String (start) + " sent "
                              + juce::String (c.sent));
                // A fresh processor for each switch, case and start, so nothing from one run
                // reaches the next.
                BrevakinAudioProcessor p;
                auto* parameter = p.apvts.getParameter (row.id);
                ASSERT_NE (parameter, nullptr);
                // Reaches the parameter through getParameters() by index, the object a host's
                // wrapper sets.
                juce::AudioProcessorParameter& host = *p.getParameters()[parameter->getParameterIndex()];
                EXPECT_TRUE (host.isBoolean());

                host.setValueNotifyingHost (start);
                // echoNow runs before the listener is added, so the switch's response to the start
                // value is not recorded in heard.
                p.switchEcho.echoNow();
                HostSide hostSide;
                host.addListener (&hostSide);
                host.setValueNotifyingHost (c.sent);

                const float expected = c.expected < 0 ? start : (float) c.expected;
                EXPECT_EQ (host.getValue(), expected);

                // The host learns where the switch went when that is not what it
                // sent, at the latest when it saves the state, and once.
                hostSide.heard.clear();
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.switchEcho.echoNow();
                // When the switch holds the value sent, the host hears nothing. Otherwise it hears
                // the held value exactly once. For example, 0.84 is heard back as {1}, and NaN
                // from on is heard back as {1}.
                const bool heldAsSent = c.sent == expected;
                EXPECT_EQ (hostSide.heard, heldAsSent ? std::vector<float>() : std::vector<float> { expected });
                EXPECT_EQ (hostSide.gestures, 0); // not a user's edit: nothing for the host to record
                host.removeListener (&hostSide);
                // The engine's raw value must match what the host reads back.
                EXPECT_EQ (p.apvts.getRawParameterValue (row.id)->load(), expected);
                EXPECT_EQ (host.getText (host.getValue(), 16), expected > 0.5f ? "On" : "Off");
                EXPECT_EQ (host.getText (c.sent, 16), c.sent > 0.5f ? "On" : "Off"); // NaN reads as off

                BrevakinAudioProcessor q;
                auto& restored = *q.getParameters()[parameter->getParameterIndex()];
                // q starts at the opposite value, so the restore has to write the saved value for
                // the check to pass.
                restored.setValueNotifyingHost (1.0f - expected);
                q.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (restored.getValue(), expected);
            }
    }
    // The table holds exactly six switches; adding or removing one means changing this count.
    EXPECT_EQ (switches, 6);
}

// Every way a parameter is set from a plain value settles it where a save and a
// restore leave it: settling a settled value gives it back, every value the tree
// saves after a host's normalised value settles to itself, and settling moves a
// value by no more than the framework's own trip does.
TEST (ParameterLayout, SettlingIsIdempotentAndKeepsSavedValues)
{
    BrevakinAudioProcessor p;
    // A fixed seed makes any failing value reproducible from run to run.
    juce::Random random (0x5e77);
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        auto& parameter = *p.apvts.getParameter (row.id);
        const auto& range = parameter.getNormalisableRange();

        // The values to settle are the ends, the default, the nearest floats inside each end,
        // values 1 beyond each end and both infinities. Then come 4001 evenly spaced values, 4000
        // random values nudged by up to ±5e-7 relative so they miss the legal grid, and each value
        // a factory preset stores for this row.
        std::vector<float> plains { row.start,
                                    row.end,
                                    row.defaultValue,
                                    std::nextafter (row.start, row.end),
                                    std::nextafter (row.end, row.start),
                                    row.start - 1.0f,
                                    row.end + 1.0f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity() };
        for (int i = 0; i <= 4000; ++i)
            plains.push_back (row.start + (row.end - row.start) * (float) i / 4000.0f);
        for (int i = 0; i < 4000; ++i)
            plains.push_back (parameter.convertFrom0to1 (random.nextFloat())
                              * (1.0f + 1.0e-6f * (random.nextFloat() - 0.5f)));
        for (const auto& preset : getFactoryPresets())
            for (const auto& [id, value] : preset.params)
                if (juce::String (id) == row.id)
                    plains.push_back (value);

        for (const float x : plains)
        {
            const float settled = settledPlainValue (parameter, x);
            // Settling a value that is already settled must give it back unchanged, so repeated
            // saves and restores cannot drift.
            ASSERT_EQ (settledPlainValue (parameter, settled), settled) << x;

            // limited is the framework's own clamp-and-snap. trip is limited after two normalised
            // round trips. A settled value may lie no farther from limited than that trip does,
            // plus a relative 1e-6.
            const float limited = range.snapToLegalValue (juce::jlimit (range.start, range.end, x));
            const float trip = parameter.convertFrom0to1 (
                parameter.convertTo0to1 (parameter.convertFrom0to1 (parameter.convertTo0to1 (limited))));
            EXPECT_LE (std::abs (settled - limited), std::abs (trip - limited) + 1.0e-6f * std::abs (limited)) << x;

            // Setting the settled normalised value through the host's setter must store exactly
            // the settled plain value in the tree.
            parameter.setValueNotifyingHost (settledNormalisedValue (parameter, x));
            ASSERT_EQ (p.apvts.getRawParameterValue (row.id)->load(), settled) << x;
        }

        for (int i = 0; i < 4000; ++i)
        {
            // The first 2001 steps cover 0 to 1 in steps of 0.0005, and the rest are random.
            const float n = i < 2001 ? (float) i / 2000.0f : random.nextFloat();
            parameter.setValueNotifyingHost (n);
            const float saved = p.apvts.getRawParameterValue (row.id)->load();
            // Whatever the tree holds after any normalised value from a host must already be
            // settled, so saving and restoring it does not move it.
            ASSERT_EQ (settledPlainValue (parameter, saved), saved) << "normalised " << n;
        }
    }
}
