#include <gtest/gtest.h>

#include "RandomDraws.h"

#include "engine/plugin/PluginProcessor.h"
#include "presets/PresetManager.h"

#include <cmath>
#include <map>
#include <vector>

namespace
{

class RandomSoundTest : public ::testing::Test
{
protected:
    BrevakinAudioProcessor processor;
    PresetManager& manager = processor.presetManager;

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // The value a plain value lands on once the parameter has snapped it.
    float landed (const juce::String& id, float value)
    {
        return processor.apvts.getParameter (id)->getNormalisableRange().snapToLegalValue (value);
    }

    // Rolls once from a known generator state; returns the draws it took.
    int rollFrom (juce::int64 seed)
    {
        manager.random.setSeed (seed);
        manager.randomiseSound();
        return drawsBetween (seed, manager.random.getSeed());
    }

    void expectValues (const std::map<juce::String, float>& expected)
    {
        for (const auto& [id, value] : expected)
        {
            const float want = landed (id, value);
            EXPECT_NEAR (plain (id), want, std::max (2.0e-5f, 2.0e-5f * std::abs (want))) << id;
        }
    }
};

const char* const untouchedIds[] = { "legato",      "glide",         "velSens",      "lfo1Rate",     "lfo2Rate",
                                     "reverbDamp",  "oversampling",  "seqMode",      "seqLength",    "seqRate",
                                     "swing",       "scale",         "rootNote",     "seqOctave",    "accent",
                                     "modLaneDest", "modLaneLength", "modLaneDepth", "mutateAmount", "mutateBars" };
} // namespace

TEST_F (RandomSoundTest, KnownGeneratorStateGivesKnownSound)
{
    // From the 48-bit state 0: every value the roll hands over, and 45 draws.
    EXPECT_EQ (rollFrom (0), 45);
    expectValues ({
        { "oscAShape", 0.00029561835f },
        { "oscACoarse", 0.0f },
        { "oscAFine", 0.0f },
        { "oscBShape", 0.0f },
        { "oscBRatio", Ratio::x1 },
        { "oscBFree", 0.0f },
        { "oscBFreeRatio", 1.3394796f },
        { "oscBFine", 0.0f },
        { "oscMix", 0.0f },
        { "fmIndex", 1.0597678f },
        { "fmFeedback", 0.15260620f },
        { "fmMode", FmMode::bToA },
        { "modAttack", 0.5f },
        { "modDecay", 60.324455f },
        { "modCurve", 0.031291794f },
        { "modToIndex", 5.5903888f },
        { "modToCutoff", 0.0f },
        { "modToPitch", 0.0f },
        { "filterType", FilterType::lowPass },
        { "filterSlope", FilterSlope::db12 },
        { "cutoff", 423.31992f },
        { "resonance", 0.17665182f },
        { "filterEnv", 10.735099f },
        { "filterDrive", 0.43799043f },
        { "keyTrack", 0.26577842f },
        { "ampAttack", 8.0765162f },
        { "ampDecay", 489.59250f },
        { "ampSustain", 0.0f },
        { "ampRelease", 284.54547f },
        { "lfo1Dest", LfoDest::off },
        { "lfo1Shape", LfoShape::sine },
        { "lfo1Sync", 1.0f },
        { "lfo1SyncRate", LfoSyncRate::twoBars },
        { "lfo1Depth", 0.34622276f },
        { "lfo1Retrig", 0.0f },
        { "lfo2Dest", LfoDest::pan },
        { "lfo2Shape", LfoShape::square },
        { "lfo2Sync", 1.0f },
        { "lfo2SyncRate", LfoSyncRate::sixteenth },
        { "lfo2Depth", 0.16332765f },
        { "lfo2Retrig", 0.0f },
        { "fxDrive", 0.11351324f },
        { "delayTime", DelayTime::threeSixteenths },
        { "delayFeedback", 0.40427691f },
        { "delayTone", 0.15162398f },
        { "delayMix", 0.17488134f },
        { "reverbSize", 0.36323121f },
        { "reverbMix", 0.12350996f },
        { "outGain", -10.0f },
    });
}

TEST_F (RandomSoundTest, DrawsDependOnTheBranchesTaken)
{
    // The nine rows whose second draw is made only on the branch that uses it.
    const char* const optionalRows[] = { "oscBShape", "oscMix",   "modToCutoff", "modToPitch", "ampSustain",
                                         "lfo1Dest",  "lfo2Dest", "fxDrive",     "delayMix" };
    struct Case
    {
        juce::int64 seed;
        int draws;
        std::vector<float> optional;
    };
    const Case cases[] = {
        { 9, 42, { 0, 0, 0, 0, 0, LfoDest::off, LfoDest::off, 0, 0 } },
        { 0, 45, { 0, 0, 0, 0, 0, LfoDest::off, LfoDest::pan, 0.11351324f, 0.17488134f } },
        { 18746,
          51,
          { 0.42881092f, 0.16752191f, 24.200260f, 20.823429f, 0.47388700f, LfoDest::cutoff, LfoDest::cutoff,
            0.19949621f, 0.21550377f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        EXPECT_EQ (rollFrom (c.seed), c.draws);
        std::map<juce::String, float> expected;
        for (size_t i = 0; i < std::size (optionalRows); ++i)
            expected[optionalRows[i]] = c.optional[i];
        expectValues (expected);
    }
}

TEST_F (RandomSoundTest, NamesCountUpAndTheGrooveStays)
{
    manager.loadFactoryPreset (20);
    processor.apvts.getParameter ("seqLength")->setValueNotifyingHost (0.3f);
    processor.apvts.getParameter ("scale")->setValueNotifyingHost (0.8f);
    std::vector<float> before;
    for (const auto* id : untouchedIds)
        before.push_back (plain (id));
    const auto pattern = processor.patternStore.copyEditPattern();

    manager.randomiseSound();
    EXPECT_EQ (manager.getPresetName(), "Random #1");
    EXPECT_EQ (manager.getPresetBank(), "RANDOM");
    EXPECT_EQ (manager.currentFactoryIndex, -1);

    manager.randomiseSound();
    EXPECT_EQ (manager.getPresetName(), "Random #2");
    EXPECT_EQ (manager.randomSoundCount, 2);

    for (size_t i = 0; i < std::size (untouchedIds); ++i)
        EXPECT_EQ (plain (untouchedIds[i]), before[i]) << untouchedIds[i];
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), pattern));
}

TEST_F (RandomSoundTest, EveryRollKeepsItsRanges)
{
    manager.random.setSeed (12345);
    for (int roll = 0; roll < 300; ++roll)
    {
        const auto start = manager.random.getSeed();
        manager.randomiseSound();
        const int draws = drawsBetween (start, manager.random.getSeed());
        EXPECT_GE (draws, 42);
        EXPECT_LE (draws, 51);

        EXPECT_EQ (plain ("outGain"), -10.0f);
        EXPECT_EQ (plain ("lfo1Sync"), 1.0f);
        EXPECT_EQ (plain ("lfo2Sync"), 1.0f);
        EXPECT_EQ (plain ("lfo1Retrig"), 0.0f);
        EXPECT_FLOAT_EQ (plain ("modAttack"), 0.5f);
        if (plain ("filterType") == FilterType::highPass)
        {
            EXPECT_GE (plain ("cutoff"), 79.9f);
            EXPECT_LE (plain ("cutoff"), 600.0f);
        }
        else
        {
            EXPECT_GE (plain ("cutoff"), 400.0f);
            EXPECT_LE (plain ("cutoff"), 8000.0f);
        }
        EXPECT_LE (plain ("fmIndex"), 4.0f);
        EXPECT_LE (plain ("fmFeedback"), 0.55f);
    }
    EXPECT_EQ (manager.getPresetName(), "Random #300");
}
