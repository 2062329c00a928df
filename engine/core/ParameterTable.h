#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>

// The 69 host parameters, declared once. Each row gives a parameter's string id,
// display name, kind, range, skew, default and value text; each choice list gives
// its labels with the numbers they stand for and the names of their indices side
// by side. The index enum, the framework layout, the processor's block snapshot,
// the voice's settings, the text readers and the editor's controls are all read
// from here.
//
// Plain C++ (no framework types), so that the engine's DSP units can read the
// choice values without depending on the plug-in layer.

// How a float parameter's value reads as text, and back (Parameters.h has the functions).
enum class ValueText
{
    framework, // on/off, plain integer or list entry: the framework's own text
    percent,
    signedPercent,
    delayTone,
    oscMix,
    time,
    frequency,
    twoDecimals,
    semitones,
    cents,
    decibels
};

enum class ParamKind
{
    toggle,
    integer,
    number,
    choice
};

// One entry of a choice list: the label the host and the editor show and, for the
// lists whose entries stand for a number (a ratio, a length in quarter notes, a
// count of bars, a scale's pitch classes), that number. The other lists are plain
// indices (value 0).
struct ChoiceEntry
{
    const char* label;
    double value = 0.0;
};

struct ChoiceList
{
    const ChoiceEntry* entries = nullptr;
    int size = 0;
};

struct ParameterRow
{
    const char* id;
    const char* name;
    ParamKind kind;
    float start, end, interval;
    bool skewed; // the skew puts `centre` at the middle of the control; else linear
    float centre;
    float defaultValue; // plain; an index for choices, 0 or 1 for toggles
    ValueText text;
    ChoiceList choices;

    constexpr bool isDiscrete() const noexcept { return kind != ParamKind::number; }
};

//==============================================================================
// Choice lists. Each is declared once, as rows C (name, label[, number]) from its
// first entry to its last: the rows give the list's entries and, in the same
// order, the names of their indices, so that code writes FilterType::highPass
// where the host stores 2. A name is an int (Names::Index) in its list's scope.

// The choice lists and the parameter table, one row a line:
// clang-format off
#define BREVAKIN_CHOICE_NAME(name, ...) name,
#define BREVAKIN_CHOICE_ENTRY(name, ...) ChoiceEntry { __VA_ARGS__ },
#define BREVAKIN_CHOICE_LIST(Names, entries, ROWS)                      \
    struct Names                                                        \
    {                                                                   \
        enum Index : int { ROWS (BREVAKIN_CHOICE_NAME) };               \
    };                                                                  \
    inline constexpr ChoiceEntry entries[] = { ROWS (BREVAKIN_CHOICE_ENTRY) };

// A set of pitch classes written from the root up, 'x' for a class in the set
// ("x.xx.x.xx.x." is the minor scale), as the number of a scale's entry: bit k
// stands for the class k semitones above the root.
constexpr double pitchClassSet (const char (&classes)[13]) noexcept
{
    unsigned mask = 0;
    for (unsigned k = 0; k < 12; ++k)
        mask |= classes[k] == 'x' ? 1u << k : 0u;
    return (double) mask;
}

#define BREVAKIN_RATIOS(C) /* ratio of B to A */ \
    C (x0_5, "0.5", 0.5)                         \
    C (x1, "1", 1.0)                             \
    C (x1_5, "1.5", 1.5)                         \
    C (x2, "2", 2.0)                             \
    C (x2_5, "2.5", 2.5)                         \
    C (x3, "3", 3.0)                             \
    C (x3_5, "3.5", 3.5)                         \
    C (x4, "4", 4.0)                             \
    C (x5, "5", 5.0)                             \
    C (x6, "6", 6.0)                             \
    C (x7, "7", 7.0)                             \
    C (x8, "8", 8.0)
BREVAKIN_CHOICE_LIST (Ratio, ratioEntries, BREVAKIN_RATIOS)

#define BREVAKIN_FM_MODES(C) C (bToA, "B > A") C (mutual, "A <> B")
BREVAKIN_CHOICE_LIST (FmMode, fmModeEntries, BREVAKIN_FM_MODES)

#define BREVAKIN_FILTER_TYPES(C) C (lowPass, "LP") C (bandPass, "BP") C (highPass, "HP")
BREVAKIN_CHOICE_LIST (FilterType, filterTypeEntries, BREVAKIN_FILTER_TYPES)

#define BREVAKIN_FILTER_SLOPES(C) C (db12, "12 dB") C (db24, "24 dB")
BREVAKIN_CHOICE_LIST (FilterSlope, filterSlopeEntries, BREVAKIN_FILTER_SLOPES)

#define BREVAKIN_LFO_SHAPES(C) \
    C (sine, "Sine")           \
    C (triangle, "Triangle")   \
    C (ramp, "Ramp")           \
    C (square, "Square")       \
    C (sampleAndHold, "S&H")
BREVAKIN_CHOICE_LIST (LfoShape, lfoShapeEntries, BREVAKIN_LFO_SHAPES)

// The note lengths up to a quarter note (in quarter notes), which the LFO sync rates
// and the delay times both begin with.
#define BREVAKIN_NOTE_LENGTHS_TO_A_QUARTER(C) \
    C (thirtySecond, "1/32", 0.125)           \
    C (sixteenthTriplet, "1/16T", 1.0 / 6.0)  \
    C (sixteenth, "1/16", 0.25)               \
    C (eighthTriplet, "1/8T", 1.0 / 3.0)      \
    C (eighth, "1/8", 0.5)                    \
    C (threeSixteenths, "3/16", 0.75)         \
    C (quarterTriplet, "1/4T", 2.0 / 3.0)     \
    C (quarter, "1/4", 1.0)

#define BREVAKIN_LFO_SYNC_RATES(C) /* cycle length in quarter notes (a bar is 4) */ \
    BREVAKIN_NOTE_LENGTHS_TO_A_QUARTER (C)                                          \
    C (fiveSixteenths, "5/16", 1.25)                                                \
    C (sevenSixteenths, "7/16", 1.75)                                               \
    C (threeEighths, "3/8", 1.5)                                                    \
    C (half, "1/2", 2.0)                                                            \
    C (threeQuarters, "3/4", 3.0)                                                   \
    C (oneBar, "1 bar", 4.0)                                                        \
    C (twoBars, "2 bars", 8.0)                                                      \
    C (fourBars, "4 bars", 16.0)                                                    \
    C (eightBars, "8 bars", 32.0)                                                   \
    C (sixteenBars, "16 bars", 64.0)
BREVAKIN_CHOICE_LIST (LfoSyncRate, lfoSyncEntries, BREVAKIN_LFO_SYNC_RATES)

#define BREVAKIN_LFO_DESTINATIONS(C) \
    C (off, "Off")                   \
    C (pitch, "Pitch")               \
    C (fmIndex, "FM Index")          \
    C (ratio, "Ratio")               \
    C (feedback, "Feedback")         \
    C (cutoff, "Cutoff")             \
    C (resonance, "Resonance")       \
    C (shapeA, "Shape A")            \
    C (shapeB, "Shape B")            \
    C (oscMix, "Osc Mix")            \
    C (drive, "Drive")               \
    C (amp, "Amp")                   \
    C (pan, "Pan")
BREVAKIN_CHOICE_LIST (LfoDest, lfoDestEntries, BREVAKIN_LFO_DESTINATIONS)

#define BREVAKIN_DELAY_TIMES(C) /* delay in quarter notes */ \
    BREVAKIN_NOTE_LENGTHS_TO_A_QUARTER (C)                   \
    C (threeEighths, "3/8", 1.5)                             \
    C (half, "1/2", 2.0)
BREVAKIN_CHOICE_LIST (DelayTime, delayTimeEntries, BREVAKIN_DELAY_TIMES)

#define BREVAKIN_QUALITIES(C) /* oversampling factor */ C (eco2x, "Eco 2x", 2.0) C (hq4x, "HQ 4x", 4.0)
BREVAKIN_CHOICE_LIST (Quality, qualityEntries, BREVAKIN_QUALITIES)

#define BREVAKIN_SEQ_MODES(C) C (seq, "SEQ") C (keys, "KEYS")
BREVAKIN_CHOICE_LIST (SeqMode, seqModeEntries, BREVAKIN_SEQ_MODES)

#define BREVAKIN_SEQ_RATES(C) /* step length in quarter notes */ \
    C (eighth, "1/8", 0.5)                                       \
    C (sixteenth, "1/16", 0.25)                                  \
    C (thirtySecond, "1/32", 0.125)                              \
    C (eighthTriplet, "1/8T", 1.0 / 3.0)                         \
    C (sixteenthTriplet, "1/16T", 1.0 / 6.0)                     \
    C (thirtySecondTriplet, "1/32T", 1.0 / 12.0)
BREVAKIN_CHOICE_LIST (SeqRate, seqRateEntries, BREVAKIN_SEQ_RATES)

#define BREVAKIN_SCALES(C) /* the pitch classes each scale holds */     \
    C (minor, "Minor", pitchClassSet ("x.xx.x.xx.x."))                  \
    C (phrygian, "Phrygian", pitchClassSet ("xx.x.x.xx.x."))            \
    C (dorian, "Dorian", pitchClassSet ("x.xx.x.x.xx."))                \
    C (harmonicMinor, "Harmonic Minor", pitchClassSet ("x.xx.x.xx..x")) \
    C (minorPenta, "Minor Penta", pitchClassSet ("x..x.x.x..x."))       \
    C (chromatic, "Chromatic", pitchClassSet ("xxxxxxxxxxxx"))
BREVAKIN_CHOICE_LIST (Scale, scaleEntries, BREVAKIN_SCALES)

#define BREVAKIN_ROOT_NOTES(C) \
    C (c, "C")                 \
    C (cSharp, "C#")           \
    C (d, "D")                 \
    C (dSharp, "D#")           \
    C (e, "E")                 \
    C (f, "F")                 \
    C (fSharp, "F#")           \
    C (g, "G")                 \
    C (gSharp, "G#")           \
    C (a, "A")                 \
    C (aSharp, "A#")           \
    C (b, "B")
BREVAKIN_CHOICE_LIST (RootNote, rootNoteEntries, BREVAKIN_ROOT_NOTES)

#define BREVAKIN_MOD_LANE_DESTINATIONS(C) C (off, "Off") C (fmIndex, "FM Index") C (cutoff, "Cutoff") C (ratio, "Ratio")
BREVAKIN_CHOICE_LIST (ModLaneDest, modLaneDestEntries, BREVAKIN_MOD_LANE_DESTINATIONS)

#define BREVAKIN_MUTATE_BARS(C) /* bars per mutation cycle */ \
    C (oneBar, "1 bar", 1.0)                                  \
    C (twoBars, "2 bars", 2.0)                                \
    C (fourBars, "4 bars", 4.0)                               \
    C (eightBars, "8 bars", 8.0)                              \
    C (sixteenBars, "16 bars", 16.0)
BREVAKIN_CHOICE_LIST (MutateBars, mutateBarsEntries, BREVAKIN_MUTATE_BARS)

template <std::size_t N>
constexpr ChoiceList choiceList (const ChoiceEntry (&entries)[N]) noexcept
{
    return { entries, (int) N };
}

// The numbers behind a list, as an array the engine can index (with any integer type).
template <typename T, std::size_t N>
struct ChoiceValues
{
    T values[N];

    template <typename Index>
    constexpr T operator[] (Index i) const noexcept { return values[i]; }
    static constexpr std::size_t size() noexcept { return N; }
};

template <typename T, std::size_t N>
constexpr ChoiceValues<T, N> choiceValues (const ChoiceEntry (&entries)[N]) noexcept
{
    ChoiceValues<T, N> result {};
    for (std::size_t i = 0; i < N; ++i)
        result.values[i] = static_cast<T> (entries[i].value);
    return result;
}

// The number behind entry `index` of a list; an index outside the list takes the nearest end.
template <std::size_t N>
constexpr double choiceValueAt (const ChoiceEntry (&entries)[N], int index) noexcept
{
    return entries[index < 0 ? 0 : (index >= (int) N ? (int) N - 1 : index)].value;
}

//==============================================================================
// Row makers.

constexpr ParameterRow toggleParam (const char* id, const char* name, bool defaultOn)
{
    return { id, name, ParamKind::toggle, 0.0f, 1.0f, 1.0f, false, 0.0f, defaultOn ? 1.0f : 0.0f, ValueText::framework, {} };
}

constexpr ParameterRow integerParam (const char* id, const char* name, int start, int end, int defaultValue)
{
    return { id, name, ParamKind::integer, (float) start, (float) end, 1.0f, false, 0.0f, (float) defaultValue, ValueText::framework, {} };
}

constexpr ParameterRow linearParam (const char* id, const char* name, float start, float end, float defaultValue,
                                 ValueText text, float interval = 0.0f)
{
    return { id, name, ParamKind::number, start, end, interval, false, 0.0f, defaultValue, text, {} };
}

// The skew puts `centre` at the middle of the control (start < centre < end).
constexpr ParameterRow skewedParam (const char* id, const char* name, float start, float end, float centre,
                                 float defaultValue, ValueText text, float interval = 0.0f)
{
    return { id, name, ParamKind::number, start, end, interval, true, centre, defaultValue, text, {} };
}

template <std::size_t N>
constexpr ParameterRow choiceParam (const char* id, const char* name, const ChoiceEntry (&entries)[N], int defaultIndex)
{
    return { id, name, ParamKind::choice, 0.0f, (float) (N - 1), 1.0f, false, 0.0f, (float) defaultIndex,
             ValueText::framework, choiceList (entries) };
}

//==============================================================================
// The layout, in host order (hosts list the parameters in this order, and saved
// projects find them by id: neither may change). P (enumerator, row).

#define BREVAKIN_LFO_PARAMETERS(P, n)                                                                                     \
    P (pLfo##n##Shape,    choiceParam ("lfo" #n "Shape", "LFO " #n " Shape", lfoShapeEntries, 0))                         \
    P (pLfo##n##Sync,     toggleParam ("lfo" #n "Sync", "LFO " #n " Sync", true))                                          \
    P (pLfo##n##Rate,     skewedParam ("lfo" #n "Rate", "LFO " #n " Rate", 0.01f, 30.0f, 2.0f, 1.0f, ValueText::frequency, 0.001f)) \
    P (pLfo##n##SyncRate, choiceParam ("lfo" #n "SyncRate", "LFO " #n " Sync Rate", lfoSyncEntries, 7))                    \
    P (pLfo##n##Dest,     choiceParam ("lfo" #n "Dest", "LFO " #n " Dest", lfoDestEntries, 0))                             \
    P (pLfo##n##Depth,    linearParam ("lfo" #n "Depth", "LFO " #n " Depth", -1.0f, 1.0f, 0.0f, ValueText::signedPercent)) \
    P (pLfo##n##Retrig,   toggleParam ("lfo" #n "Retrig", "LFO " #n " Retrig", false))

#define BREVAKIN_PARAMETERS(P)                                                                                            \
    P (pLegato,        toggleParam  ("legato", "Legato", true))                                                           \
    P (pGlide,         skewedParam  ("glide", "Glide", 0.0f, 2000.0f, 150.0f, 0.0f, ValueText::time))                     \
    P (pVelSens,       linearParam  ("velSens", "Velocity", 0.0f, 1.0f, 0.5f, ValueText::percent))                        \
    P (pOscAShape,     linearParam  ("oscAShape", "Shape A", 0.0f, 1.0f, 0.0f, ValueText::percent))                       \
    P (pOscACoarse,    integerParam ("oscACoarse", "Coarse A", -24, 24, 0))                                               \
    P (pOscAFine,      linearParam  ("oscAFine", "Fine A", -100.0f, 100.0f, 0.0f, ValueText::cents))                      \
    P (pOscBShape,     linearParam  ("oscBShape", "Shape B", 0.0f, 1.0f, 0.0f, ValueText::percent))                       \
    P (pOscBRatio,     choiceParam  ("oscBRatio", "Ratio B", ratioEntries, 1))                                            \
    P (pOscBFree,      toggleParam  ("oscBFree", "Free Ratio", false))                                                    \
    P (pOscBFreeRatio, skewedParam  ("oscBFreeRatio", "Free Ratio B", 0.25f, 16.0f, 2.0f, 1.41f, ValueText::twoDecimals, 0.001f)) \
    P (pOscBFine,      linearParam  ("oscBFine", "Fine B", -100.0f, 100.0f, 0.0f, ValueText::cents))                      \
    P (pOscMix,        linearParam  ("oscMix", "Osc Mix", 0.0f, 1.0f, 0.0f, ValueText::oscMix))                          \
    P (pFmIndex,       skewedParam  ("fmIndex", "FM Index", 0.0f, 10.0f, 2.5f, 1.5f, ValueText::twoDecimals))             \
    P (pFmFeedback,    linearParam  ("fmFeedback", "Feedback", 0.0f, 1.0f, 0.0f, ValueText::percent))                    \
    P (pFmMode,        choiceParam  ("fmMode", "FM Mode", fmModeEntries, 0))                                              \
    P (pModAttack,     skewedParam  ("modAttack", "Mod Attack", 0.1f, 2000.0f, 40.0f, 0.5f, ValueText::time))            \
    P (pModDecay,      skewedParam  ("modDecay", "Mod Decay", 5.0f, 5000.0f, 300.0f, 250.0f, ValueText::time))           \
    P (pModCurve,      linearParam  ("modCurve", "Mod Curve", -1.0f, 1.0f, -0.4f, ValueText::signedPercent))             \
    P (pModToIndex,    linearParam  ("modToIndex", "Mod > Index", -10.0f, 10.0f, 0.0f, ValueText::twoDecimals))          \
    P (pModToCutoff,   linearParam  ("modToCutoff", "Mod > Cutoff", -60.0f, 60.0f, 0.0f, ValueText::semitones))          \
    P (pModToPitch,    linearParam  ("modToPitch", "Mod > Pitch", -48.0f, 48.0f, 0.0f, ValueText::semitones))            \
    P (pFilterType,    choiceParam  ("filterType", "Filter Type", filterTypeEntries, 0))                                  \
    P (pFilterSlope,   choiceParam  ("filterSlope", "Filter Slope", filterSlopeEntries, 0))                               \
    P (pCutoff,        skewedParam  ("cutoff", "Cutoff", 20.0f, 20000.0f, 800.0f, 20000.0f, ValueText::frequency, 0.1f)) \
    P (pResonance,     linearParam  ("resonance", "Resonance", 0.0f, 1.0f, 0.1f, ValueText::percent))                    \
    P (pFilterEnv,     linearParam  ("filterEnv", "Filter Env", -60.0f, 60.0f, 0.0f, ValueText::semitones))              \
    P (pFilterDrive,   linearParam  ("filterDrive", "Filter Drive", 0.0f, 1.0f, 0.0f, ValueText::percent))               \
    P (pKeyTrack,      linearParam  ("keyTrack", "Key Track", 0.0f, 1.0f, 0.0f, ValueText::percent))                     \
    P (pAmpAttack,     skewedParam  ("ampAttack", "Attack", 0.1f, 5000.0f, 50.0f, 0.5f, ValueText::time))                \
    P (pAmpDecay,      skewedParam  ("ampDecay", "Decay", 1.0f, 5000.0f, 300.0f, 300.0f, ValueText::time))               \
    P (pAmpSustain,    linearParam  ("ampSustain", "Sustain", 0.0f, 1.0f, 0.8f, ValueText::percent))                     \
    P (pAmpRelease,    skewedParam  ("ampRelease", "Release", 1.0f, 8000.0f, 300.0f, 60.0f, ValueText::time))            \
    BREVAKIN_LFO_PARAMETERS (P, 1)                                                                                        \
    BREVAKIN_LFO_PARAMETERS (P, 2)                                                                                        \
    P (pFxDrive,       linearParam  ("fxDrive", "Drive", 0.0f, 1.0f, 0.0f, ValueText::percent))                          \
    P (pDelayTime,     choiceParam  ("delayTime", "Delay Time", delayTimeEntries, 5))                                    \
    P (pDelayFeedback, linearParam  ("delayFeedback", "Delay Feedback", 0.0f, 0.95f, 0.35f, ValueText::percent))         \
    P (pDelayTone,     linearParam  ("delayTone", "Delay Tone", -1.0f, 1.0f, 0.0f, ValueText::delayTone))                \
    P (pDelayMix,      linearParam  ("delayMix", "Delay Mix", 0.0f, 1.0f, 0.0f, ValueText::percent))                     \
    P (pReverbSize,    linearParam  ("reverbSize", "Reverb Size", 0.0f, 1.0f, 0.4f, ValueText::percent))                 \
    P (pReverbDamp,    linearParam  ("reverbDamp", "Reverb Damp", 0.0f, 1.0f, 0.5f, ValueText::percent))                 \
    P (pReverbMix,     linearParam  ("reverbMix", "Reverb Mix", 0.0f, 1.0f, 0.0f, ValueText::percent))                   \
    P (pOversampling,  choiceParam  ("oversampling", "Quality", qualityEntries, 0))                                      \
    P (pOutGain,       linearParam  ("outGain", "Volume", -36.0f, 6.0f, -6.0f, ValueText::decibels, 0.1f))               \
    P (pSeqMode,       choiceParam  ("seqMode", "Mode", seqModeEntries, 0))                                              \
    P (pSeqLength,     integerParam ("seqLength", "Steps", 1, 32, 16))                                                   \
    P (pSeqRate,       choiceParam  ("seqRate", "Step Rate", seqRateEntries, 1))                                         \
    P (pSwing,         linearParam  ("swing", "Swing", 0.5f, 0.75f, 0.5f, ValueText::percent))                           \
    P (pScale,         choiceParam  ("scale", "Scale", scaleEntries, 0))                                                 \
    P (pRootNote,      choiceParam  ("rootNote", "Root", rootNoteEntries, 0))                                            \
    P (pSeqOctave,     integerParam ("seqOctave", "Octave", -3, 3, 0))                                                   \
    P (pAccent,        linearParam  ("accent", "Accent", 0.0f, 1.0f, 0.5f, ValueText::percent))                          \
    P (pModLaneDest,   choiceParam  ("modLaneDest", "Mod Lane", modLaneDestEntries, 0))                                  \
    P (pModLaneLength, integerParam ("modLaneLength", "Mod Steps", 1, 32, 16))                                           \
    P (pModLaneDepth,  linearParam  ("modLaneDepth", "Mod Lane Depth", 0.0f, 1.0f, 0.5f, ValueText::percent))            \
    P (pMutateAmount,  linearParam  ("mutateAmount", "Mutate", 0.0f, 1.0f, 0.0f, ValueText::percent))                   \
    P (pMutateBars,    choiceParam  ("mutateBars", "Mutate Every", mutateBarsEntries, 2))

// Index of each parameter in the table (and in the processor's block snapshot).
enum ParamIndex : int
{
#define BREVAKIN_PARAMETER_ENUMERATOR(enumerator, row) enumerator,
    BREVAKIN_PARAMETERS (BREVAKIN_PARAMETER_ENUMERATOR)
#undef BREVAKIN_PARAMETER_ENUMERATOR
};

inline constexpr ParameterRow parameterTable[] = {
#define BREVAKIN_PARAMETER_ROW(enumerator, row) row,
    BREVAKIN_PARAMETERS (BREVAKIN_PARAMETER_ROW)
#undef BREVAKIN_PARAMETER_ROW
};
// clang-format on

constexpr int numParameters = (int) std::size (parameterTable);

// The string id of a parameter, as hosts, saved states and preset files know it.
constexpr const char* parameterId (ParamIndex index) noexcept
{
    return parameterTable[index].id;
}

// The index of the parameter with this string id; -1 for an id the table does not have.
inline int findParameterIndex (const char* id) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (std::strcmp (parameterTable[i].id, id) == 0)
            return i;
    return -1;
}

// The seven parameters of each LFO, in table order from its Shape.
enum LfoParamField
{
    lfoShape,
    lfoSync,
    lfoRate,
    lfoSyncRate,
    lfoDest,
    lfoDepth,
    lfoRetrig
};
constexpr int numLfoParameterFields = 7;

constexpr ParamIndex lfoParamIndex (int lfoIndex, LfoParamField field) noexcept
{
    return (ParamIndex) (pLfo1Shape + lfoIndex * numLfoParameterFields + field);
}

static_assert (lfoParamIndex (0, lfoRetrig) == pLfo1Retrig && lfoParamIndex (1, lfoShape) == pLfo2Shape
               && lfoParamIndex (1, lfoRetrig) == pLfo2Retrig && lfoParamIndex (1, lfoDepth) == pLfo2Depth);
