/*
 * Holds helpers that take a snapshot of the processor's preset state and later check that an
 * operation left all of it as it was.
 */
#pragma once

// What a preset operation may change: every parameter, the name and bank, the
// factory index, and the pattern on both sides of the hand-over.

#include <gtest/gtest.h>

#include "engine/plugin/PluginProcessor.h"

struct PresetSnapshot
{
    std::vector<float> values;
    // Kept as var, so a missing property reads as void and still compares equal to another missing
    // one.
    juce::var name, bank;
    int index = 0;
    Pattern editPattern;
    Pattern audioPattern;
};

inline PresetSnapshot takePresetSnapshot (BrevakinAudioProcessor& processor)
{
    PresetSnapshot s;
    for (auto* p : processor.getParameters())
        s.values.push_back (p->getValue());
    s.name = processor.apvts.state.getProperty ("presetName");
    s.bank = processor.apvts.state.getProperty ("presetBank");
    s.index = processor.presetManager.currentFactoryIndex;
    s.editPattern = processor.patternStore.copyEditPattern();
    // Taken from the reader side of the store, so it shows what the audio thread would play next.
    s.audioPattern = processor.patternStore.acquirePattern();
    return s;
}

inline void expectPresetUnchanged (BrevakinAudioProcessor& processor, const PresetSnapshot& before)
{
    const auto after = takePresetSnapshot (processor);
    // Normalised values compare exactly, so even a snap to the same step must not change a bit.
    EXPECT_EQ (after.values, before.values);
    EXPECT_EQ (after.name, before.name);
    EXPECT_EQ (after.bank, before.bank);
    EXPECT_EQ (after.index, before.index);
    EXPECT_TRUE (patternsEqual (after.editPattern, before.editPattern));
    EXPECT_TRUE (patternsEqual (after.audioPattern, before.audioPattern));
}
