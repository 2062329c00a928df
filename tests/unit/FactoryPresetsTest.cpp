/*
 * Checks the factory preset table from getFactoryPresets against a hand-written expected table and
 * against rules that span presets. Each preset holds a list of (parameter index, value) pairs.
 * paramsOf turns that list into a map keyed by parameter id, so tests can look values up by name.
 * countSteps runs a preset's pattern text through parsePatternText to get its step count. The
 * fixture builds a BrevakinAudioProcessor, whose apvts supplies each parameter's range and kind.
 * Every test only reads the shared table, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PatternNotation.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
// One expected preset, compared field by field with the preset at the same index in
// EveryRowAsListed.
struct ExpectedRow
{
    const char* name;
    const char* bank;
    const char* category;
    // Expected length of the preset's params vector, duplicates included, since it is compared
    // with params.size() and not with the map size.
    int pairs;
    // Step count that parsePatternText must return for patternText; the preset's seqLength must
    // equal it too.
    int steps;
    const char* patternText;
    // nullptr means the preset must have no lane text, and then none of the modLane ids either.
    const char* modLaneText;
    // scale, rootNote, seqOctave, fmIndex, filterType, cutoff, ampAttack, ampDecay,
    // ampSustain, ampRelease, accent, outGain
    double core[12];
};

// The expected factory table, one preset a row:
// clang-format off
const char* const coreIds[12] = { "scale", "rootNote", "seqOctave", "fmIndex", "filterType", "cutoff",
                                  "ampAttack", "ampDecay", "ampSustain", "ampRelease", "accent", "outGain" };

// Row i must describe presets[i], so rows keep table order and run through the banks HARDGROOVE,
// HYPNOTIC, MENTAL and ABYSS. The core values follow coreIds order. Enum members are stored as
// doubles and narrowed to float before the comparison.
const ExpectedRow expectedRows[49] = {
    { "Breakwater", "HARDGROOVE", "SYNTH", 30, 16,
      "@g35 . . 0! . . 0 . 0 . . 0! . 7 . 0 3",
      nullptr,
      { Scale::minor, RootNote::f, 0, 0.8, FilterType::lowPass, 3200, 0.3, 170, 0, 35, 0.7, -5.5 } },
    { "Rolling Surf", "HARDGROOVE", "BASS", 27, 16,
      "@g55 . 0 12! 0 . 0 12~ 0 . 0 12! 0 . 3 12~ 0",
      nullptr,
      { Scale::minor, RootNote::f, -2, 0.6, FilterType::lowPass, 700, 0.5, 170, 0.35, 40, 0.6, -8.6 } },
    { "Steel Tide", "HARDGROOVE", "PERC", 32, 12,
      "@g25 0! . 0 0 . 0 7 . 0! . 0 10",
      "0.6 -0.2 0.1 -0.5 0.9 -0.1 0.3 -0.7 0.4 0 -0.4 0.8 -0.3 0.2 -0.6 0.5",
      { Scale::minor, RootNote::g, 1, 2.2, FilterType::highPass, 320, 0.2, 90, 0, 45, 0.8, -4.3 } },
    { "Tribal Current", "HARDGROOVE", "PERC", 25, 16,
      "@g60 0! . 7 . 3 0 . 10x2 . 0 3 . 7! . 0x3 3",
      nullptr,
      { Scale::minor, RootNote::a, -1, 0.4, FilterType::lowPass, 3000, 0.2, 280, 0, 60, 0.6, -6.6 } },
    { "Steel Conga", "HARDGROOVE", "PERC", 24, 16,
      "@g50 . 7 . 12 7 . 12i3.5! 7 . 7 12 . 7i3.5! . 12 7",
      nullptr,
      { Scale::minor, RootNote::d, 0, 0.6, FilterType::lowPass, 5000, 0.2, 200, 0, 50, 0.5, -5.8 } },
    { "Iron Bell", "HARDGROOVE", "PERC", 25, 16,
      "@g30 . . 0 . . . 0 . . 0 . . 0 . 0x2v60 .",
      nullptr,
      { Scale::chromatic, RootNote::c, 2, 0, FilterType::bandPass, 900, 0.2, 220, 0, 40, 0.5, -2.2 } },
    { "Ride Spray", "HARDGROOVE", "PERC", 31, 16,
      "@g40 . 0v45?50 0! 0v45 . 0v45?50 0! 0v45?60 . 0v45?50 0! 0v45 . 0v45?50 0! 0v50",
      nullptr,
      { Scale::chromatic, RootNote::c, 2, 5, FilterType::highPass, 5500, 0.2, 240, 0, 80, 0.5, -1.7 } },
    { "Rimshot Rattle", "HARDGROOVE", "PERC", 29, 16,
      "@g40 0! . 0?60 0 . 0x2 . 0?70 0! . 0?50 0x3 . 0 0?40 .",
      nullptr,
      { Scale::chromatic, RootNote::c, 1, 1.5, FilterType::bandPass, 2200, 0.1, 70, 0, 30, 0.7, -1.6 } },
    { "Rave Hoover", "HARDGROOVE", "SYNTH", 39, 16,
      "@g70 0! . . . . . 0 . . . 3~ 0 . . 7 .",
      nullptr,
      { Scale::minor, RootNote::e, 0, 0.7, FilterType::lowPass, 3500, 2, 400, 0.5, 180, 0.5, -7.5 } },
    { "Groundswell", "HARDGROOVE", "BASS", 25, 16,
      "@g55 0! . 0 0v45?60 . 0 . 0v45?60 0! . 0 0v45?60 . 7 . 0v45?60",
      nullptr,
      { Scale::minor, RootNote::g, -2, 1, FilterType::lowPass, 550, 0.3, 200, 0.2, 40, 0.6, -4.2 } },
    { "Shoreline Stab", "HARDGROOVE", "SYNTH", 29, 16,
      "@g30 . . 0! . . 0 . . 0 . . 0! . . 0 .",
      nullptr,
      { Scale::minor, RootNote::f, 0, 0.15, FilterType::lowPass, 1200, 0.3, 210, 0, 50, 0.6, 0.1 } },
    { "Wave Hammer", "HARDGROOVE", "BASS", 25, 16,
      "@g40 0 0 0! 0 0 0 0! 0 0 0 0! 0 0 3 0! 0",
      nullptr,
      { Scale::minor, RootNote::c, -1, 1.8, FilterType::lowPass, 1500, 0.3, 180, 0.25, 40, 0.6, -7.6 } },
    { "Flare Zap", "HARDGROOVE", "FX", 31, 16,
      "@g40 0! . . . . . . . . . . . 7 . . 5?50",
      nullptr,
      { Scale::minor, RootNote::c, 1, 1.5, FilterType::lowPass, 8000, 0.2, 300, 0, 80, 0.6, -4.2 } },
    { "Abyssal Loop", "HYPNOTIC", "SYNTH", 33, 16,
      "@g45 0! . 0 7 . 0 3 . 0 . 10 . 0 7 . 3",
      nullptr,
      { Scale::minor, RootNote::a, 0, 2.6, FilterType::lowPass, 3000, 1, 240, 0.15, 140, 0.5, -7.5 } },
    { "Slow Tide", "HYPNOTIC", "SYNTH", 31, 16,
      "@g80 0 . . 7 . . 0 . . 3 . . 0 . 10 .",
      nullptr,
      { Scale::minor, RootNote::a, 0, 1.1, FilterType::lowPass, 1100, 6, 650, 0.25, 420, 0.3, -7.6 } },
    { "Deep Pressure", "HYPNOTIC", "BASS", 25, 16,
      "@g70 0! . . . . . . 1 . . 0 . . . . .",
      nullptr,
      { Scale::phrygian, RootNote::e, -2, 0.8, FilterType::lowPass, 380, 1, 320, 0.4, 90, 0.5, -5 } },
    { "Kelp Forest", "HYPNOTIC", "SYNTH", 28, 16,
      "@g45 0 . 7 0 . 3 . 0 10 . 0 . 7 . 3 .",
      "0.8 0.2 -0.4 0.5 -0.1 0.9 -0.6 0.3 0 -0.3 0.6 -0.8 0.4",
      { Scale::minor, RootNote::a, 0, 1.4, FilterType::lowPass, 2600, 0.5, 300, 0.08, 160, 0.4, -7 } },
    { "Night Swim", "HYPNOTIC", "SYNTH", 26, 16,
      "@g90 0 . . 7 . . 12 . . . 3 . . . . 10",
      nullptr,
      { Scale::minor, RootNote::a, 1, 1.6, FilterType::lowPass, 6000, 1.5, 1200, 0, 800, 0.3, -9 } },
    { "Dark Lagoon", "HYPNOTIC", "BASS", 25, 16,
      "@g55 0c400 3 8c1800 0 3c900 8 0 3c2600 8 0c600 3 8 0c1500 3 8 0c3000",
      nullptr,
      { Scale::harmonicMinor, RootNote::d, -1, 1, FilterType::lowPass, 700, 0.5, 240, 0.2, 60, 0.5, -8.8 } },
    { "Pendulum", "HYPNOTIC", "SYNTH", 26, 16,
      "@g45 0! . 0 7 . 0 . 3 0 . 10 . 0 7 . .",
      nullptr,
      { Scale::minor, RootNote::e, 0, 1.2, FilterType::lowPass, 1800, 0.5, 260, 0.1, 120, 0.4, -5.4 } },
    { "Bioluminescence", "HYPNOTIC", "FX", 28, 16,
      "@g50 12?40 . . 19?40 . . 15?40 . 24?40 . . 12?40 . 22?40 . .",
      nullptr,
      { Scale::minorPenta, RootNote::a, 1, 0.9, FilterType::lowPass, 9000, 1, 500, 0, 300, 0.3, -6.4 } },
    { "Low Tide Drone", "HYPNOTIC", "FX", 33, 16,
      "@g100 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~",
      nullptr,
      { Scale::minor, RootNote::a, -1, 2, FilterType::lowPass, 1400, 400, 1000, 1, 1500, 0, -14.3 } },
    { "Sonar", "HYPNOTIC", "FX", 25, 16,
      "@g40 0! . . . . . . . . . 7?50 . . . . .",
      nullptr,
      { Scale::minor, RootNote::a, 1, 1.2, FilterType::bandPass, 1500, 0.3, 220, 0, 60, 0.4, 0.6 } },
    { "Dub Basin", "HYPNOTIC", "SYNTH", 35, 16,
      "@g40 . . 0 . . . 0 . . . 0 . . . 0 .",
      nullptr,
      { Scale::minor, RootNote::c, 0, 0.2, FilterType::lowPass, 800, 1, 450, 0, 120, 0.4, -4.1 } },
    { "Deep Rotation", "HYPNOTIC", "BASS", 27, 16,
      "@g50 . 0v70 0! 0v60 . 0v70 0 0v55 . 0v70 0! 0v60 . 0v70 3 0v55",
      nullptr,
      { Scale::minor, RootNote::a, -2, 0.6, FilterType::lowPass, 280, 0.5, 150, 0, 40, 0.5, -3.9 } },
    { "Sea Foam", "HYPNOTIC", "PERC", 27, 16,
      "@g40 0v35 0v55 0v100 0v55 0v35 0v55 0v100 0v55 0v35 0v55 0v100 0v55 0v35 0v55 0v100 0v70",
      nullptr,
      { Scale::chromatic, RootNote::c, 2, 4, FilterType::highPass, 7000, 0.5, 95, 0, 40, 0.4, -1.7 } },
    { "Maelstrom", "MENTAL", "SYNTH", 36, 16,
      "@g60 0 0 0! 0 7 0 0 12 0 0 0! 3 0 0 10 0",
      nullptr,
      { Scale::minor, RootNote::d, 0, 3, FilterType::lowPass, 4500, 0.5, 180, 0.45, 50, 0.6, -10.1 } },
    { "Vortex", "MENTAL", "SYNTH", 32, 16,
      "@g55 0! . 0 0 . 0 0 . 0! . 0 0 . 0 0 .",
      nullptr,
      { Scale::minor, RootNote::d, -1, 3.4, FilterType::lowPass, 1600, 0.5, 240, 0.55, 70, 0.6, -10 } },
    { "Crosscurrent", "MENTAL", "BASS", 29, 16,
      "@g50 0 0~ 12 0! . 0 3~ 5 0 . 10! 0~ 12 . 0! 7",
      nullptr,
      { Scale::minor, RootNote::d, -1, 1.2, FilterType::lowPass, 300, 0.3, 380, 0.7, 30, 0.85, -11.3 } },
    { "Pressure Drop", "MENTAL", "BASS", 26, 16,
      "@g45 0! . . 0 . 0 1 . 0! . . 0 . 0 . 1",
      nullptr,
      { Scale::phrygian, RootNote::e, -1, 1.8, FilterType::lowPass, 2400, 0.3, 240, 0.25, 40, 0.7, -6.1 } },
    { "Siren Surge", "MENTAL", "FX", 38, 16,
      "@g100 0~ 0~ 0~ 0~ 7~ 7~ 7~ 7~ 12~ 12~ 12~ 12~ 10~ 10~ 7~ 7",
      nullptr,
      { Scale::minor, RootNote::d, 1, 2.2, FilterType::lowPass, 5000, 20, 600, 0.9, 200, 0.3, -13.1 } },
    { "Cavitation", "MENTAL", "SYNTH", 29, 16,
      "@g50 0! 0 . 1 0 . 7 0! . 0 3 . 0! . 1 0",
      nullptr,
      { Scale::phrygian, RootNote::d, 0, 2.6, FilterType::lowPass, 3800, 0.3, 150, 0, 40, 0.7, -6.9 } },
    { "Electric Eel", "MENTAL", "SYNTH", 23, 16,
      "@g60 0!i1 0i3 0x4i6 0i2 12i4 0i1 0x4i8 0i2 0!i5 0i1 3x4i7 0i3 0i2 0x4i9 7i4 0i1",
      nullptr,
      { Scale::minor, RootNote::d, 0, 1, FilterType::lowPass, 4200, 0.2, 90, 0, 25, 0.6, -9.2 } },
    { "Storm Surge", "MENTAL", "PERC", 27, 32,
      "@g50 0! 0?40 0?60 . 7?50 0 . 0?30 0! . 0?50 3?40 0 0?70 . 0?30 0! 0?40 . 0?60 10?50 0 0?50 . 0! 0?60 0?40 . 7 0?50 0?30 12?40",
      nullptr,
      { Scale::minorPenta, RootNote::d, 1, 3, FilterType::bandPass, 2600, 0.1, 60, 0, 20, 0.6, -4.2 } },
    { "Whirl", "MENTAL", "SYNTH", 32, 16,
      "@g55 0! 0 7 0 3 0 0! 10 0 0 7! 0 5 0 3 0",
      "0.6 -0.3 0.2 0.9 -0.6 0.1 -0.2",
      { Scale::dorian, RootNote::d, 0, 1.6, FilterType::lowPass, 2200, 0.3, 200, 0.2, 40, 0.6, -11.7 } },
    { "Rapture of the Deep", "MENTAL", "FX", 36, 16,
      "@g100 0~ 0~ 0~ 0~ 0~ 0~ 0~ 1~ 1~ 1~ 1~ 1~ 0~ 0~ 0~ 0",
      nullptr,
      { Scale::phrygian, RootNote::e, -1, 8, FilterType::lowPass, 900, 300, 1000, 0.9, 1500, 0, -16.8 } },
    { "Acid Vein", "MENTAL", "BASS", 35, 16,
      "@g55 0! 0 12~ 0 . 0! 3~ 5 0 . 12! 0~ 10 0 7! 0",
      nullptr,
      { Scale::minor, RootNote::a, -1, 0.6, FilterType::lowPass, 420, 0.3, 300, 0.6, 25, 0.9, -12.9 } },
    { "Bleep Signal", "MENTAL", "BLEEP", 24, 16,
      "@g40 0! . . 7 . . 12 . . 0 . . 10 . 7 .",
      nullptr,
      { Scale::minorPenta, RootNote::a, 2, 0.3, FilterType::lowPass, 12000, 0.5, 140, 0, 30, 0.4, -5.5 } },
    { "Pulse Code", "MENTAL", "BLEEP", 24, 16,
      "@g30 0! 0 . 0 0 . . 0 7! . 0 0 . 12 . 0?60",
      nullptr,
      { Scale::minor, RootNote::d, 2, 0.5, FilterType::lowPass, 5000, 0.3, 100, 0, 20, 0.5, -1.8 } },
    { "Echo Probe", "MENTAL", "BLEEP", 25, 16,
      "@g40 0! . . . . . 7?70 . . . . . 1 . . .",
      nullptr,
      { Scale::phrygian, RootNote::e, 2, 0.8, FilterType::bandPass, 2500, 0.3, 170, 0, 40, 0.4, -1.7 } },
    { "Telemetry", "MENTAL", "BLEEP", 27, 32,
      "@g35 0! 7 12 . 3 . 10 7 0 . 12 15 . 7 3 . 0! 7 12 . 5 . 10 7 0 . 15 12 . 10 7 3",
      "0.5 -0.3 0.1 0.8 -0.6 0.2 -0.1 0.6 -0.4 0.3 -0.8",
      { Scale::minorPenta, RootNote::g, 1, 0.6, FilterType::lowPass, 7000, 0.3, 110, 0, 25, 0.5, -6 } },
    { "Snare Roll Tide", "MENTAL", "PERC", 24, 32,
      "@g60 . . . . 0v60 . . . . . . . 0v60 . . . . . 0v50 . 0v55 . 0v60 . 0x2v60 0x2v65 0x2v70 0x2v75 0x3v80 0x3v85 0x4v90 0x4!v100",
      nullptr,
      { Scale::chromatic, RootNote::c, 0, 6, FilterType::bandPass, 2800, 0.1, 120, 0, 50, 0.6, -1.2 } },
    { "Tom Cascade", "MENTAL", "PERC", 25, 16,
      "@g60 0! . . 0 . . 0 . . . 12x2 10x2 7x2 5x2 3x3 0x3!",
      nullptr,
      { Scale::minor, RootNote::a, -1, 0.5, FilterType::lowPass, 3500, 0.2, 260, 0, 60, 0.6, -6.7 } },
    { "Drum Avalanche", "MENTAL", "PERC", 26, 32,
      "@g50 0! . . . 0v50?50 . 0v55 . 0! . . 0v50?40 0v55 . 0v60?60 . 0! . 0v55 0v58?70 0v60 0v65?70 0v68 0v70 0v75 0v78 0v80 0v84 0v88 0v92 0v96 0!v100",
      nullptr,
      { Scale::chromatic, RootNote::c, 0, 3.5, FilterType::highPass, 900, 0.1, 110, 0, 30, 0.6, -0.7 } },
    { "Gallop Roll", "MENTAL", "PERC", 24, 24,
      "@g55 0! 0v60 7v70 . 0 3v60 0! . 7 0v60 . 3 0! 0v60 7v70 . 10 7v60 0! 3v70 0v75 7v80 3v85 0!v95",
      nullptr,
      { Scale::minorPenta, RootNote::d, -1, 0.9, FilterType::lowPass, 4000, 0.2, 150, 0, 40, 0.65, -7.1 } },
    { "Hadal Zone", "ABYSS", "AMBIENT", 38, 16,
      "@g100 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ -2~ -2~ -2~ -2~ 3~ 3~ 0~ 0~",
      nullptr,
      { Scale::minor, RootNote::d, -1, 1.6, FilterType::lowPass, 1200, 1500, 2000, 1, 4000, 0, -14.5 } },
    { "Abyss Cathedral", "ABYSS", "AMBIENT", 27, 16,
      "@g90 0 . . . 7 . . . . . 3 . . 10?60 . .",
      nullptr,
      { Scale::minor, RootNote::d, 0, 0.9, FilterType::lowPass, 4500, 5, 3000, 0, 3000, 0, -14.9 } },
    { "Trench Breath", "ABYSS", "AMBIENT", 37, 16,
      "@g100 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~ 0~",
      nullptr,
      { Scale::phrygian, RootNote::e, -1, 1.5, FilterType::bandPass, 600, 2000, 2000, 1, 3000, 0, -6.3 } },
    { "Whale Fall", "ABYSS", "AMBIENT", 31, 16,
      "@g85 0 . . . . . 7~ 5 . . . . 1 . . .",
      nullptr,
      { 1, 2, -1, 2, 0, 1100, 400, 2500, 0.6, 2500, 0, -7.1 } },
};
// clang-format on

struct ExpectedFullEntry
{
    // Position of the preset in the factory table, used straight as an index into presets.
    int index;
    // Every pair the preset must hold. The test also compares sizes, so a preset with an extra
    // pair fails as well.
    std::vector<std::pair<const char*, double>> params;
};

// The seven presets whose every value is fixed.
const ExpectedFullEntry expectedFullEntries[] = {
    { 0, { { "oscAShape", 0.08 },     { "oscBRatio", Ratio::x3_5 },
           { "fmIndex", 0.8 },        { "fmFeedback", 0.12 },
           { "modAttack", 0.3 },      { "modDecay", 75 },
           { "modCurve", -0.6 },      { "modToIndex", 6.5 },
           { "modToCutoff", 18 },     { "filterType", FilterType::lowPass },
           { "cutoff", 3200 },        { "resonance", 0.22 },
           { "keyTrack", 0.4 },       { "ampAttack", 0.3 },
           { "ampDecay", 170 },       { "ampSustain", 0 },
           { "ampRelease", 35 },      { "delayTime", DelayTime::threeSixteenths },
           { "delayFeedback", 0.32 }, { "delayTone", 0.35 },
           { "delayMix", 0.16 },      { "reverbSize", 0.45 },
           { "reverbMix", 0.08 },     { "outGain", -5.5 },
           { "seqLength", 16 },       { "swing", 0.54 },
           { "scale", Scale::minor }, { "rootNote", RootNote::f },
           { "seqOctave", 0 },        { "accent", 0.7 } } },
    { 2,
      { { "oscBFree", 1 },
        { "oscBFreeRatio", 1.41 },
        { "fmIndex", 2.2 },
        { "fmFeedback", 0.3 },
        { "modAttack", 0.2 },
        { "modDecay", 45 },
        { "modCurve", -0.8 },
        { "modToIndex", 4.5 },
        { "filterType", FilterType::highPass },
        { "cutoff", 320 },
        { "resonance", 0.15 },
        { "ampAttack", 0.2 },
        { "ampDecay", 90 },
        { "ampSustain", 0 },
        { "ampRelease", 45 },
        { "fxDrive", 0.4 },
        { "delayTime", DelayTime::sixteenth },
        { "delayFeedback", 0.25 },
        { "delayTone", 0.5 },
        { "delayMix", 0.12 },
        { "reverbSize", 0.5 },
        { "reverbMix", 0.14 },
        { "outGain", -4.3 },
        { "seqLength", 12 },
        { "swing", 0.52 },
        { "scale", Scale::minor },
        { "rootNote", RootNote::g },
        { "seqOctave", 1 },
        { "accent", 0.8 },
        { "modLaneDest", ModLaneDest::fmIndex },
        { "modLaneLength", 16 },
        { "modLaneDepth", 0.35 } } },
    { 4, { { "oscBRatio", Ratio::x1_5 }, { "fmIndex", 0.6 },
           { "modAttack", 0.2 },         { "modDecay", 25 },
           { "modCurve", -0.8 },         { "modToIndex", 3 },
           { "modToPitch", 7 },          { "filterType", FilterType::lowPass },
           { "cutoff", 5000 },           { "ampAttack", 0.2 },
           { "ampDecay", 200 },          { "ampSustain", 0 },
           { "ampRelease", 50 },         { "reverbSize", 0.3 },
           { "reverbMix", 0.1 },         { "outGain", -5.8 },
           { "seqLength", 16 },          { "swing", 0.57 },
           { "scale", Scale::minor },    { "rootNote", RootNote::d },
           { "seqOctave", 0 },           { "accent", 0.5 },
           { "mutateAmount", 0.15 },     { "mutateBars", MutateBars::twoBars } } },
    { 18,
      { { "oscBRatio", Ratio::x2 },
        { "fmIndex", 1 },
        { "fmFeedback", 0.1 },
        { "modAttack", 0.3 },
        { "modDecay", 140 },
        { "modToIndex", 1.5 },
        { "filterType", FilterType::lowPass },
        { "filterSlope", FilterSlope::db24 },
        { "cutoff", 700 },
        { "resonance", 0.5 },
        { "filterEnv", 12 },
        { "ampAttack", 0.5 },
        { "ampDecay", 240 },
        { "ampSustain", 0.2 },
        { "ampRelease", 60 },
        { "delayTime", DelayTime::threeSixteenths },
        { "delayFeedback", 0.35 },
        { "delayTone", -0.3 },
        { "delayMix", 0.12 },
        { "outGain", -8.8 },
        { "seqLength", 16 },
        { "scale", Scale::harmonicMinor },
        { "rootNote", RootNote::d },
        { "seqOctave", -1 },
        { "accent", 0.5 } } },
    { 32,
      { { "oscBRatio", Ratio::x2 },
        { "fmIndex", 1 },
        { "fmFeedback", 0.2 },
        { "modAttack", 0.2 },
        { "modDecay", 45 },
        { "modToIndex", 2 },
        { "filterType", FilterType::lowPass },
        { "cutoff", 4200 },
        { "resonance", 0.5 },
        { "ampAttack", 0.2 },
        { "ampDecay", 90 },
        { "ampSustain", 0 },
        { "ampRelease", 25 },
        { "fxDrive", 0.3 },
        { "delayTime", DelayTime::sixteenth },
        { "delayFeedback", 0.3 },
        { "delayMix", 0.1 },
        { "outGain", -9.2 },
        { "seqLength", 16 },
        { "scale", Scale::minor },
        { "rootNote", RootNote::d },
        { "seqOctave", 0 },
        { "accent", 0.6 } } },
    { 43,
      { { "velSens", 0.8 },
        { "oscBFree", 1 },
        { "oscBFreeRatio", 1.41 },
        { "fmIndex", 3.5 },
        { "fmFeedback", 0.4 },
        { "modAttack", 0.1 },
        { "modDecay", 25 },
        { "modToIndex", 3 },
        { "modToPitch", 5 },
        { "filterType", FilterType::highPass },
        { "cutoff", 900 },
        { "resonance", 0.2 },
        { "ampAttack", 0.1 },
        { "ampDecay", 110 },
        { "ampSustain", 0 },
        { "ampRelease", 30 },
        { "fxDrive", 0.6 },
        { "reverbSize", 0.4 },
        { "reverbMix", 0.18 },
        { "outGain", -0.7 },
        { "seqLength", 32 },
        { "seqRate", SeqRate::thirtySecond },
        { "scale", Scale::chromatic },
        { "rootNote", RootNote::c },
        { "seqOctave", 0 },
        { "accent", 0.6 } } },
    { 45,
      { { "legato", 1 },
        { "glide", 1500 },
        { "oscBRatio", Ratio::x0_5 },
        { "oscMix", 0.15 },
        { "fmIndex", 1.6 },
        { "fmFeedback", 0.1 },
        { "filterType", FilterType::lowPass },
        { "cutoff", 1200 },
        { "resonance", 0.25 },
        { "keyTrack", 0.3 },
        { "ampAttack", 1500 },
        { "ampDecay", 2000 },
        { "ampSustain", 1 },
        { "ampRelease", 4000 },
        { "lfo1Shape", LfoShape::sine },
        { "lfo1Sync", 1 },
        { "lfo1SyncRate", LfoSyncRate::eightBars },
        { "lfo1Dest", LfoDest::fmIndex },
        { "lfo1Depth", 0.12 },
        { "lfo2Shape", LfoShape::sine },
        { "lfo2Sync", 1 },
        { "lfo2SyncRate", LfoSyncRate::fourBars },
        { "lfo2Dest", LfoDest::cutoff },
        { "lfo2Depth", 0.12 },
        { "delayTime", DelayTime::half },
        { "delayFeedback", 0.55 },
        { "delayTone", -0.6 },
        { "delayMix", 0.2 },
        { "reverbSize", 0.95 },
        { "reverbDamp", 0.75 },
        { "reverbMix", 0.55 },
        { "outGain", -14.5 },
        { "seqLength", 16 },
        { "seqRate", SeqRate::eighth },
        { "scale", Scale::minor },
        { "rootNote", RootNote::d },
        { "seqOctave", -1 },
        { "accent", 0 } } },
};

// Builds an id-to-value map from the preset's pairs. If an index appeared twice, the later value
// would overwrite the earlier one and the map would end up smaller than params.
// FullyListedPresetsValueForValue compares both sizes for that reason.
std::map<std::string, float> paramsOf (const FactoryPreset& preset)
{
    std::map<std::string, float> m;
    for (const auto& [index, value] : preset.params)
        m[parameterId (index)] = value;
    return m;
}

// Only the return value of parsePatternText is kept, as the step count; the parsed Pattern is
// thrown away.
int countSteps (const FactoryPreset& preset)
{
    Pattern p;
    return parsePatternText (preset.patternText, p);
}

// The parameter set of the plug-in, for ids, ranges and kinds.
class FactoryPresetsTest : public ::testing::Test
{
protected:
    // gtest builds a fresh fixture for each test, so each test gets its own processor. Its apvts
    // is used only to look up parameters by id.
    BrevakinAudioProcessor processor;
    // Binds a reference to the table returned by getFactoryPresets, so the fixture holds no copy
    // of it.
    const std::vector<FactoryPreset>& presets = getFactoryPresets();

    // Returns getParameter's result for the id. EveryPairNamesAParameterOnceWithinItsRange asserts
    // it is non-null before using it.
    juce::RangedAudioParameter* parameter (const char* id) const { return processor.apvts.getParameter (id); }

    // True for choice, int and boolean parameters, whose preset values must then be whole numbers.
    // For example, a value of 2 passes on a choice parameter and 0.5 fails.
    bool takesWholeNumbers (const juce::RangedAudioParameter& p) const
    {
        return dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr
               || dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr || p.isBoolean();
    }
};
} // namespace

// The table must have 49 entries, and repeated calls must return the same storage rather than
// building a new table.
TEST_F (FactoryPresetsTest, TableHas49EntriesAndIsBuiltOnce)
{
    // ASSERT stops the test here, so the indexing below never runs on an empty table.
    ASSERT_EQ (presets.size(), 49u);
    // Equal addresses show that both calls return the same vector object.
    EXPECT_EQ (&getFactoryPresets(), &presets);
    // Equal data pointers show that the first preset's pair storage was not rebuilt by the second
    // call.
    EXPECT_EQ (getFactoryPresets()[0].params.data(), presets[0].params.data());
}

// Checks each preset's bank name and tempo by index range.
TEST_F (FactoryPresetsTest, BanksLieInOrderWithTheirTempos)
{
    // A contiguous run of presets sharing one bank name and one tempo.
    struct Bank
    {
        const char* name;
        // Inclusive bounds, because the loop below uses <=.
        size_t first, last;
        double bpm;
    };
    // The ranges hold 13, 13, 19 and 4 presets, 49 in all. Together they cover every index from 0
    // to 48 with no gap or overlap.
    const Bank banks[] = { { "HARDGROOVE", 0, 12, 135.0 },
                           { "HYPNOTIC", 13, 25, 130.0 },
                           { "MENTAL", 26, 44, 142.0 },
                           { "ABYSS", 45, 48, 124.0 } };
    for (const auto& bank : banks)
        for (size_t i = bank.first; i <= bank.last; ++i)
        {
            EXPECT_STREQ (presets[i].bank, bank.name) << i;
            // Exact equality on bpm. The tempos are whole numbers, which double represents
            // exactly.
            EXPECT_EQ (presets[i].bpm, bank.bpm) << i;
        }
}

// Counts presets per category.
TEST_F (FactoryPresetsTest, CategoryCounts)
{
    std::map<std::string, int> counts;
    for (const auto& p : presets)
        ++counts[p.category];
    // 14 + 12 + 9 + 6 + 4 + 4 = 49. Because the maps are compared whole, a category name not
    // listed here also fails the test.
    const std::map<std::string, int> expected { { "SYNTH", 14 }, { "PERC", 12 }, { "BASS", 9 },
                                                { "FX", 6 },     { "BLEEP", 4 }, { "AMBIENT", 4 } };
    EXPECT_EQ (counts, expected);
}

TEST_F (FactoryPresetsTest, EveryRowAsListed)
{
    // Guards the indexing of expectedRows below, so a size mismatch ends the test instead of
    // reading past the array.
    ASSERT_EQ (presets.size(), std::size (expectedRows));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Tags every failure in this pass with the preset index.
        SCOPED_TRACE (i);
        const auto& p = presets[i];
        const auto& e = expectedRows[i];
        EXPECT_STREQ (p.name, e.name);
        EXPECT_STREQ (p.bank, e.bank);
        EXPECT_STREQ (p.category, e.category);
        EXPECT_EQ ((int) p.params.size(), e.pairs);
        // Parses the pattern again, so the expected step count checks the parser's result, not
        // just the text.
        EXPECT_EQ (countSteps (p), e.steps);
        EXPECT_STREQ (p.patternText, e.patternText);
        // A preset with no expected lane must have a null modLaneText, not an empty string.
        if (e.modLaneText == nullptr)
        {
            EXPECT_EQ (p.modLaneText, nullptr);
        }
        else
        {
            EXPECT_STREQ (p.modLaneText, e.modLaneText);
        }

        const auto m = paramsOf (p);
        for (size_t c = 0; c < std::size (coreIds); ++c)
        {
            // ASSERT so that m.at below cannot throw on a missing core id.
            ASSERT_EQ (m.count (coreIds[c]), 1u) << coreIds[c];
            // The map holds floats, so the expected double is narrowed first. EXPECT_FLOAT_EQ then
            // allows a difference of a few ULPs.
            EXPECT_FLOAT_EQ (m.at (coreIds[c]), (float) e.core[c]) << coreIds[c];
        }
        // seqLength is not among the core ids but must equal the step count, for example 12 for
        // Steel Tide and 32 for Telemetry.
        ASSERT_EQ (m.count ("seqLength"), 1u);
        EXPECT_EQ (m.at ("seqLength"), (float) e.steps);
    }
}

// For the seven presets in expectedFullEntries, the pairs must match exactly, with nothing missing
// and nothing extra.
TEST_F (FactoryPresetsTest, FullyListedPresetsValueForValue)
{
    for (const auto& e : expectedFullEntries)
    {
        SCOPED_TRACE (presets[(size_t) e.index].name);
        const auto m = paramsOf (presets[(size_t) e.index]);
        // A matching params size shows the preset holds no pairs beyond the listed ones.
        EXPECT_EQ (presets[(size_t) e.index].params.size(), e.params.size());
        // A matching map size as well shows that no two pairs share an index, since duplicates
        // would collapse in paramsOf.
        EXPECT_EQ (m.size(), e.params.size());
        for (const auto& [id, value] : e.params)
        {
            // ASSERT here ends the whole test at the first missing id, so m.at below cannot throw.
            ASSERT_EQ (m.count (id), 1u) << id;
            EXPECT_FLOAT_EQ (m.at (id), (float) value) << id;
        }
    }
}

// Every pair must name a known parameter, appear once per preset, stay inside the parameter's
// normalisable range and, for stepped kinds, be whole.
TEST_F (FactoryPresetsTest, EveryPairNamesAParameterOnceWithinItsRange)
{
    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name);
        // Fresh for each preset, because an id may appear once in every preset.
        std::set<std::string> seen;
        for (const auto& [index, value] : p.params)
        {
            const char* id = parameterId (index);
            // insert returns false in .second when the id is already in the set, which flags a
            // repeated parameter.
            EXPECT_TRUE (seen.insert (id).second) << id << " set twice";
            const auto* param = parameter (id);
            // A missing parameter ends the whole test here, since ASSERT returns from the test
            // body, not just from the loop.
            ASSERT_NE (param, nullptr) << id;
            // Bounds come from the processor's own parameter layout, so the test follows any
            // change to those ranges.
            const auto& range = param->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            if (takesWholeNumbers (*param))
            {
                // The value rounded to the nearest integer must equal itself. For example, 3
                // passes and 3.5 fails.
                EXPECT_EQ (value, std::round (value)) << id;
            }
        }
    }
}

// Ids every preset must set, and user-facing ids that no preset may set.
TEST_F (FactoryPresetsTest, CoreIdsAlwaysSetUserIdsNever)
{
    // The twelve core ids plus seqLength. PairTotals expects each of these thirteen ids exactly 49
    // times.
    const char* const always[] = { "fmIndex",    "filterType", "cutoff", "ampAttack", "ampDecay",
                                   "ampSustain", "ampRelease", "scale",  "rootNote",  "seqOctave",
                                   "seqLength",  "accent",     "outGain" };
    // These ids must be absent from every preset. PairTotals agrees, since none of them appears in
    // its expected map.
    const char* const never[] = { "oscACoarse", "oscAFine",   "oscBFine", "lfo1Rate",    "lfo1Retrig",
                                  "lfo2Rate",   "lfo2Retrig", "seqMode",  "oversampling" };
    for (const auto& p : presets)
    {
        const auto m = paramsOf (p);
        for (auto* id : always)
            EXPECT_EQ (m.count (id), 1u) << p.name << " lacks " << id;
        for (auto* id : never)
            EXPECT_EQ (m.count (id), 0u) << p.name << " sets " << id;
    }
}

// Each preset chooses oscillator B's ratio either from the list (oscBRatio) or through the free
// pair (oscBFree with oscBFreeRatio), never both.
TEST_F (FactoryPresetsTest, ExactlyOneRatioChoice)
{
    int listed = 0, freeRatio = 0;
    for (const auto& p : presets)
    {
        const auto m = paramsOf (p);
        const bool usesList = m.count ("oscBRatio") == 1;
        const bool usesFree = m.count ("oscBFree") == 1;
        // EXPECT_NE on two bools works as exclusive or: setting both ratio forms fails, and so
        // does setting neither.
        EXPECT_NE (usesList, usesFree) << p.name;
        if (usesFree)
        {
            // When the free form is used, the switch must be stored as on (1).
            EXPECT_EQ (m.at ("oscBFree"), 1.0f) << p.name;
            EXPECT_EQ (m.count ("oscBFreeRatio"), 1u) << p.name;
            ++freeRatio;
        }
        else
        {
            // A listed-ratio preset must not carry a stray free ratio value.
            EXPECT_EQ (m.count ("oscBFreeRatio"), 0u) << p.name;
            ++listed;
        }
    }
    // 36 listed plus 13 free is 49, matching the oscBRatio, oscBFree and oscBFreeRatio counts in
    // PairTotals.
    EXPECT_EQ (listed, 36);
    EXPECT_EQ (freeRatio, 13);
}

// Each LFO is either left out entirely or given all five of its ids with sync on.
TEST_F (FactoryPresetsTest, LfosAreSetWholeAndTempoSynced)
{
    int used[2] = { 0, 0 };
    for (const auto& p : presets)
    {
        const auto m = paramsOf (p);
        for (int n = 0; n < 2; ++n)
        {
            // Builds "lfo1" or "lfo2"; each suffix below is appended to it, giving ids such as
            // "lfo2SyncRate".
            const std::string prefix = "lfo" + std::to_string (n + 1);
            int present = 0;
            for (auto* field : { "Shape", "Sync", "SyncRate", "Dest", "Depth" })
                present += (int) m.count (prefix + field);
            // A partial set, for example a shape with no depth, fails. Only 0 or 5 is allowed.
            EXPECT_TRUE (present == 0 || present == 5) << p.name << " " << prefix;
            if (present == 5)
            {
                // Sync must be on (1) whenever the LFO is used.
                EXPECT_EQ (m.at (prefix + "Sync"), 1.0f) << p.name;
                ++used[n];
            }
        }
    }
    // These counts must agree with the lfo1 and lfo2 entries in PairTotals, 16 and 10 each.
    EXPECT_EQ (used[0], 16);
    EXPECT_EQ (used[1], 10);
}

TEST_F (FactoryPresetsTest, StepCountMatchesThePattern)
{
    // Groups preset names by parsed step count. Within each group, names keep table order.
    std::map<int, std::vector<std::string>> byLength;
    for (const auto& p : presets)
    {
        const int steps = countSteps (p);
        EXPECT_EQ (paramsOf (p).at ("seqLength"), (float) steps) << p.name;
        byLength[steps].push_back (p.name);
    }

    // A pattern never holds more step tokens than it can fill.
    for (const auto& p : presets)
    {
        juce::StringArray tokens;
        // Splits on single spaces only. Any token starting with "@", such as the gate header, is
        // not counted as a step.
        tokens.addTokens (p.patternText, " ", "");
        int stepTokens = 0;
        for (const auto& t : tokens)
            stepTokens += t.startsWith ("@") ? 0 : 1;
        // At most 32 step tokens, the largest step count any preset uses.
        EXPECT_LE (stepTokens, 32) << p.name;
    }

    // 1 + 1 + 4 + 43 = 49, so these groups cover every preset and no other step count occurs.
    EXPECT_EQ (byLength[12], std::vector<std::string> { "Steel Tide" });
    EXPECT_EQ (byLength[24], std::vector<std::string> { "Gallop Roll" });
    EXPECT_EQ (byLength[32],
               (std::vector<std::string> { "Storm Surge", "Telemetry", "Snare Roll Tide", "Drum Avalanche" }));
    EXPECT_EQ (byLength[16].size(), 43u);
}

// The lane ids appear exactly in presets that have lane text, and the lane length equals the
// number of values in that text.
TEST_F (FactoryPresetsTest, LaneIdsExactlyWhereThereIsALane)
{
    int lanes = 0;
    for (const auto& p : presets)
    {
        const auto m = paramsOf (p);
        const bool hasLane = p.modLaneText != nullptr;
        lanes += hasLane ? 1 : 0;
        for (auto* id : { "modLaneDest", "modLaneLength", "modLaneDepth" })
            EXPECT_EQ (m.count (id), hasLane ? 1u : 0u) << p.name << " " << id;
        if (hasLane)
        {
            juce::StringArray values;
            values.addTokens (p.modLaneText, " ", "");
            // Drops empty tokens that repeated spaces would otherwise produce.
            values.removeEmptyStrings();
            // Steel Tide's lane text holds 16 values, matching the modLaneLength of 16 in its
            // fully listed entry.
            EXPECT_EQ (m.at ("modLaneLength"), (float) values.size()) << p.name;
        }
    }
    // Four presets have a lane: Steel Tide, Kelp Forest, Whirl and Telemetry.
    EXPECT_EQ (lanes, 4);
}

// Checks ids that must come in pairs and switches that may take only one value.
TEST_F (FactoryPresetsTest, SwitchesAndCompanionIds)
{
    int mutating = 0;
    for (const auto& p : presets)
    {
        const auto m = paramsOf (p);
        // mutateAmount and mutateBars are either both set or both absent.
        EXPECT_EQ (m.count ("mutateAmount"), m.count ("mutateBars")) << p.name;
        mutating += (int) m.count ("mutateAmount");
        if (m.count ("legato"))
        {
            // Presets set legato only to turn it on.
            EXPECT_EQ (m.at ("legato"), 1.0f) << p.name;
        }
        if (m.count ("filterSlope"))
        {
            // Presets set filterSlope only to db24; the float is compared with the enum value.
            EXPECT_EQ (m.at ("filterSlope"), FilterSlope::db24) << p.name;
        }
        if (m.count ("fmMode"))
        {
            // Any preset that sets fmMode must be Siren Surge.
            EXPECT_STREQ (p.name, "Siren Surge");
            EXPECT_EQ (m.at ("fmMode"), FmMode::mutual);
        }
    }
    EXPECT_EQ (mutating, 4);
    // presets[30] is Siren Surge. The loop alone would pass if no preset set fmMode, so this line
    // makes sure one does.
    EXPECT_EQ (paramsOf (presets[30]).count ("fmMode"), 1u);
}

// Totals pairs across the table, finds the smallest and largest presets, and counts how many
// presets set each id.
TEST_F (FactoryPresetsTest, PairTotals)
{
    std::map<std::string, int> counts;
    // fewest starts at 1000, above any preset's size, so the first preset always replaces it.
    size_t total = 0, fewest = 1000, most = 0;
    std::string fewestName, mostName;
    for (const auto& p : presets)
    {
        for (const auto& [index, value] : p.params)
            ++counts[parameterId (index)];
        total += p.params.size();
        // Strict < keeps the earliest preset in table order when two presets tie for fewest pairs.
        if (p.params.size() < fewest)
        {
            fewest = p.params.size();
            fewestName = p.name;
        }
        // Strict > likewise keeps the earliest preset on a tie for most pairs.
        if (p.params.size() > most)
        {
            most = p.params.size();
            mostName = p.name;
        }
    }
    EXPECT_EQ (total, 1416u);
    // Electric Eel has 23 pairs and Rave Hoover 39, matching their pairs column in expectedRows.
    EXPECT_EQ (fewest, 23u);
    EXPECT_EQ (fewestName, "Electric Eel");
    EXPECT_EQ (most, 39u);
    EXPECT_EQ (mostName, "Rave Hoover");

    const std::map<std::string, int> expected {
        { "legato", 8 },         { "glide", 9 },        { "velSens", 5 },     { "oscAShape", 10 },
        { "oscBShape", 4 },      { "oscMix", 6 },       { "fmFeedback", 32 }, { "modAttack", 41 },
        { "modDecay", 41 },      { "modCurve", 21 },    { "modToIndex", 36 }, { "modToCutoff", 5 },
        { "modToPitch", 9 },     { "filterSlope", 4 },  { "resonance", 43 },  { "filterEnv", 11 },
        { "filterDrive", 8 },    { "keyTrack", 8 },     { "fxDrive", 29 },    { "delayTime", 35 },
        { "delayFeedback", 35 }, { "delayTone", 28 },   { "delayMix", 35 },   { "reverbSize", 34 },
        { "reverbDamp", 7 },     { "reverbMix", 39 },   { "seqRate", 10 },    { "swing", 13 },
        { "mutateAmount", 4 },   { "mutateBars", 4 },   { "fmMode", 1 },      { "modLaneDest", 4 },
        { "modLaneLength", 4 },  { "modLaneDepth", 4 }, { "oscBRatio", 36 },  { "oscBFree", 13 },
        { "oscBFreeRatio", 13 }, { "lfo1Shape", 16 },   { "lfo1Sync", 16 },   { "lfo1SyncRate", 16 },
        { "lfo1Dest", 16 },      { "lfo1Depth", 16 },   { "lfo2Shape", 10 },  { "lfo2Sync", 10 },
        { "lfo2SyncRate", 10 },  { "lfo2Dest", 10 },    { "lfo2Depth", 10 },  { "fmIndex", 49 },
        { "filterType", 49 },    { "cutoff", 49 },      { "ampAttack", 49 },  { "ampDecay", 49 },
        { "ampSustain", 49 },    { "ampRelease", 49 },  { "scale", 49 },      { "rootNote", 49 },
        { "seqOctave", 49 },     { "seqLength", 49 },   { "accent", 49 },     { "outGain", 49 },
    };
    // Whole-map equality, so an id set by any preset but missing from the expected map fails, and
    // so does a wrong count.
    EXPECT_EQ (counts, expected);
}

// Pattern texts may use only a subset of the notation: a leading gate header within bounds, no
// "@v" tokens and no 'g' inside step tokens. It also checks the range of pitches that enabled
// steps reach.
TEST_F (FactoryPresetsTest, PatternTextsKeepToTheFactorySubset)
{
    // Start outside any reachable pitch so that the first enabled step sets both bounds.
    int lowest = 1000, highest = -1000;
    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name);
        juce::StringArray tokens;
        // Splits on spaces, tabs and newlines, unlike the single-space split in
        // StepCountMatchesThePattern.
        tokens.addTokens (p.patternText, " \t\n", "");
        tokens.removeEmptyStrings();
        // ASSERT ends the test on an empty pattern, before tokens[0] is read.
        ASSERT_FALSE (tokens.isEmpty());
        ASSERT_TRUE (tokens[0].startsWith ("@g"));
        // substring(2) drops "@g" and getIntValue reads the number, for example "@g35" gives 35,
        // which must lie in 25..100.
        const auto gate = tokens[0].substring (2).getIntValue();
        EXPECT_GE (gate, 25);
        EXPECT_LE (gate, 100);
        for (const auto& t : tokens)
        {
            EXPECT_FALSE (t.startsWith ("@v")) << t;
            if (! t.startsWith ("@"))
            {
                // Only applies to step tokens, since tokens starting with "@" are skipped.
                EXPECT_FALSE (t.containsChar ('g')) << t;
            }
        }

        Pattern pattern;
        // Only the first steps entries, as many as the parser returned, are read.
        const int steps = parsePatternText (p.patternText, pattern);
        for (int i = 0; i < steps; ++i)
        {
            const auto& s = pattern.steps[(size_t) i];
            // Disabled steps carry no pitch and are left out of the range.
            if (! s.on)
                continue;
            // Folds octave into pitch as note plus 12 per octave. For example, note 0 with oct 2
            // and note 24 with oct 0 both count as 24.
            lowest = std::min (lowest, s.note + 12 * s.oct);
            highest = std::max (highest, s.note + 12 * s.oct);
        }
    }
    // The enabled steps across all presets must reach exactly -2 and 24.
    EXPECT_EQ (lowest, -2);
    EXPECT_EQ (highest, 24);
}
