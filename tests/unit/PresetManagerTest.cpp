/*
 * These tests check how the preset manager loads factory presets and resets parameters, and what
 * it reports to the host meanwhile. HostRecorder listens on the processor and tallies, per
 * parameter index, the gestures and the value changes inside and outside them. The fixture reads
 * plain values from the parameter tree and works out defaults through each range. Every load is
 * expected to set every parameter except seqMode and oversampling, to report each value inside its
 * own gesture, and to put the preset's pattern into the edit copy and the audio side alike.
 */
#include <gtest/gtest.h>

#include "PresetTestSupport.h"

#include "engine/plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PatternNotation.h"
#include "presets/PresetManager.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// Records what the host would hear: gestures and value changes per parameter index.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Record
    {
        int gestures = 0;
        int valuesInGesture = 0; // value changes inside the gesture now open
        int valuesOutside = 0;   // value changes outside any gesture
        // A gesture counts here only if exactly one value change arrived between its begin and its
        // end.
        int gesturesWithOneValue = 0;
        bool open = false;
    };

    std::map<int, Record> records;
    int totalCalls = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++totalCalls;
        // operator[] creates a zeroed Record the first time an index is seen.
        auto& r = records[index];
        if (r.open)
            ++r.valuesInGesture;
        else
            ++r.valuesOutside;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++totalCalls;
        auto& r = records[index];
        // A second begin before an end on the same index would mean nested gestures.
        EXPECT_FALSE (r.open) << "gesture begun twice on " << index;
        r.open = true;
        r.valuesInGesture = 0;
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++totalCalls;
        auto& r = records[index];
        EXPECT_TRUE (r.open) << "gesture ended without a begin on " << index;
        r.open = false;
        ++r.gestures;
        if (r.valuesInGesture == 1)
            ++r.gesturesWithOneValue;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

class PresetManagerTest : public ::testing::Test
{
protected:
    BrevakinAudioProcessor processor;
    // A reference into the processor, so it lives as long as the fixture.
    PresetManager& manager = processor.presetManager;

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Converts the normalised default to a plain value through the range and snaps it, just as the
    // stored value would be.
    float plainDefault (juce::RangedAudioParameter& p)
    {
        const auto& range = p.getNormalisableRange();
        return range.snapToLegalValue (range.convertFrom0to1 (p.getDefaultValue()));
    }


    // The pattern the audio thread would play next.
    Pattern audioSidePattern() { return processor.patternStore.acquirePattern(); }
};
} // namespace

TEST_F (PresetManagerTest, FreshInstanceStartsOnBreakwater)
{
    EXPECT_EQ (manager.getPresetName(), "Breakwater");
    EXPECT_EQ (manager.getPresetBank(), "HARDGROOVE - SYNTH");
    EXPECT_EQ (manager.currentFactoryIndex, 0);
    EXPECT_EQ (plain ("seqMode"), 0.0f);
    EXPECT_EQ (plain ("oversampling"), 0.0f);
    EXPECT_EQ (plain ("oscBRatio"), 6.0f);
    EXPECT_FLOAT_EQ (plain ("cutoff"), 3200.0f);
    EXPECT_FLOAT_EQ (plain ("outGain"), -5.5f);

    const auto& breakwater = getFactoryPresets()[0];
    // The expected pattern is rebuilt from the preset's own notation texts.
    const auto expected = patternFromNotation (breakwater.patternText, breakwater.modLaneText);
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), expected));
    EXPECT_TRUE (patternsEqual (audioSidePattern(), expected));
}

TEST_F (PresetManagerTest, OutOfRangeIndexChangesNothing)
{
    // The prior load of 7 makes before.index 7, so a rejected load cannot pass by landing on index
    // 0.
    manager.loadFactoryPreset (7);
    param ("seqMode").setValueNotifyingHost (1.0f);
    const auto before = takePresetSnapshot (processor);

    HostRecorder recorder;
    processor.addListener (&recorder);
    // 49 and 50 lie past the last factory preset, and the integer limits check the bounds at both
    // extremes.
    for (int index : { -1, 49, 50, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        manager.loadFactoryPreset (index);
    processor.removeListener (&recorder);

    // A rejected index must not even open a gesture.
    EXPECT_EQ (recorder.totalCalls, 0);
    EXPECT_EQ (before.index, 7);
    expectPresetUnchanged (processor, before);
}

TEST_F (PresetManagerTest, EveryPresetLoadsItsValuesPatternAndName)
{
    const auto& presets = getFactoryPresets();
    // Loading from last to first puts each preset on top of a different one, so a parameter the
    // preset does not list must be reset to its default rather than left as it was.
    for (int i = (int) presets.size() - 1; i >= 0; --i)
    {
        const auto& preset = presets[(size_t) i];
        SCOPED_TRACE (preset.name);

        manager.loadFactoryPreset (i);

        std::map<juce::String, float> listed;
        for (const auto& [index, value] : preset.params)
            listed[parameterId (index)] = value;

        for (auto* p : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            const auto id = ranged.getParameterID();
            if (id == "seqMode" || id == "oversampling")
                continue;
            const auto it = listed.find (id);
            // A listed value is snapped as the parameter would snap it; an unlisted one must equal
            // the default.
            const float expected = it != listed.end() ? ranged.getNormalisableRange().snapToLegalValue (it->second)
                                                      : plainDefault (ranged);
            // The tolerance is relative: 1e-3 of the value, but never less than 1e-3 absolute.
            EXPECT_NEAR (plain (id.toRawUTF8()), expected, 1.0e-3f * std::max (1.0f, std::abs (expected))) << id;
        }

        EXPECT_EQ (manager.currentFactoryIndex, i);
        EXPECT_EQ (manager.getPresetName(), juce::String (preset.name));
        EXPECT_EQ (manager.getPresetBank(), juce::String (preset.bank) + " - " + preset.category);

        const auto expected = patternFromNotation (preset.patternText, preset.modLaneText);
        EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), expected));
        EXPECT_TRUE (patternsEqual (audioSidePattern(), expected));
    }
}

TEST_F (PresetManagerTest, ModeAndQualitySurviveEveryLoad)
{
    param ("seqMode").setValueNotifyingHost (1.0f);      // "KEYS"
    param ("oversampling").setValueNotifyingHost (1.0f); // "HQ 4x"

    for (int i = 0; i < (int) getFactoryPresets().size(); ++i)
    {
        manager.loadFactoryPreset (i);
        EXPECT_EQ (plain ("seqMode"), 1.0f) << i;
        EXPECT_EQ (plain ("oversampling"), 1.0f) << i;
    }
}

TEST_F (PresetManagerTest, EachValueReachesTheHostInsideItsOwnGesture)
{
    const auto& presets = getFactoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        SCOPED_TRACE (presets[(size_t) i].name);

        HostRecorder recorder;
        processor.addListener (&recorder);
        manager.loadFactoryPreset (i);
        processor.removeListener (&recorder);

        std::map<juce::String, int> listed;
        for (const auto& [index, value] : presets[(size_t) i].params)
            ++listed[parameterId (index)];

        for (auto* p : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
            const auto& r = recorder.records[p->getParameterIndex()];
            // One gesture resets the parameter to its default, then one more follows for each time
            // the preset lists it. A duplicate listing counts twice.
            const int expectedGestures = (id == "seqMode" || id == "oversampling") ? 0 : 1 + listed[id];
            EXPECT_EQ (r.gestures, expectedGestures) << id;
            // Each gesture must carry exactly one value change.
            EXPECT_EQ (r.gesturesWithOneValue, expectedGestures) << id;
            EXPECT_EQ (r.valuesOutside, 0) << id;
            EXPECT_FALSE (r.open) << id;
        }
    }
}

TEST_F (PresetManagerTest, LoadingBreakwaterAgainUndoesAnotherPreset)
{
    manager.loadFactoryPreset (45); // "Hadal Zone" sets glide and both LFOs
    ASSERT_GT (plain ("glide"), 0.0f);

    manager.loadFactoryPreset (0);
    EXPECT_EQ (plain ("glide"), 0.0f);
    EXPECT_EQ (plain ("lfo1Dest"), 0.0f);
    // Preset 0 relies on the reset to defaults to undo what preset 45 set.
    EXPECT_EQ (plain ("seqRate"), 1.0f);
    EXPECT_EQ (manager.getPresetName(), "Breakwater");
    EXPECT_EQ (manager.getPresetBank(), "HARDGROOVE - SYNTH");
    EXPECT_EQ (manager.currentFactoryIndex, 0);
}

TEST_F (PresetManagerTest, ResetPutsEveryParameterButModeAndQualityToItsDefault)
{
    // 0.93 is set on every parameter, so each later check sees whether the reset moved it.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.93f);

    manager.resetParametersToDefaults();

    for (auto* p : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
        const auto id = ranged.getParameterID();
        if (id == "seqMode" || id == "oversampling")
        {
            EXPECT_FLOAT_EQ (p->getValue(), 1.0f) << id; // choices of two: 0.93 snaps to the second
        }
        else
        {
            EXPECT_FLOAT_EQ (plain (id.toRawUTF8()), plainDefault (ranged)) << id;
        }
    }
}

TEST_F (PresetManagerTest, SetParameterPlainSnapsIntoTheRange)
{
    struct Case
    {
        const char* id;
        float plainValue;
        float expected;
    };
    // Plain values are clamped to the range ends and snapped to the step. So -3.14 becomes -3.1,
    // ratio choice 2.6 becomes 3, and NaN becomes the range start.
    const Case cases[] = {
        { "cutoff", 1234.5f, 1234.5f },
        { "cutoff", 5.0f, 20.0f },
        { "cutoff", 1.0e9f, 20000.0f },
        { "cutoff", std::numeric_limits<float>::infinity(), 20000.0f },
        { "outGain", -3.14f, -3.1f },
        { "oscBRatio", 2.6f, 3.0f },
        { "oscBRatio", 99.0f, 11.0f },
        { "seqLength", 40.0f, 32.0f },
        { "legato", 0.0f, 0.0f },
        { "seqOctave", -3.0f, -3.0f },
        { "glide", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "cutoff", std::numeric_limits<float>::quiet_NaN(), 20.0f },
    };

    for (const auto& c : cases)
    {
        HostRecorder recorder;
        processor.addListener (&recorder);
        setParameterPlain (param (c.id), c.plainValue);
        processor.removeListener (&recorder);

        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-3f) << c.id << " " << c.plainValue;
        const auto& r = recorder.records[param (c.id).getParameterIndex()];
        // Even a value equal to the current one goes out as one gesture with one value.
        EXPECT_EQ (r.gestures, 1);
        EXPECT_EQ (r.gesturesWithOneValue, 1);
    }
}

TEST_F (PresetManagerTest, PresetInfoLivesInTheParameterState)
{
    manager.setPresetInfo ("Night Swim", "HYPNOTIC - SYNTH");
    EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), "Night Swim");
    EXPECT_EQ (processor.apvts.state.getProperty ("presetBank").toString(), "HYPNOTIC - SYNTH");
    EXPECT_EQ (manager.getPresetName(), "Night Swim");

    // With the properties removed the manager reports "Init" and an empty bank.
    processor.apvts.state.removeProperty ("presetName", nullptr);
    processor.apvts.state.removeProperty ("presetBank", nullptr);
    EXPECT_EQ (manager.getPresetName(), "Init");
    EXPECT_EQ (manager.getPresetBank(), "");
}
