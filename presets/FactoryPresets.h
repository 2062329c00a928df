#pragma once

#include "engine/core/ParameterTable.h"

#include <utility>
#include <vector>

// One factory preset: a sound (parameter values) with its own pattern.
struct FactoryPreset
{
    const char* name;
    const char* bank;     // "HARDGROOVE", "HYPNOTIC", "MENTAL" or "ABYSS"
    const char* category; // "SYNTH", "BASS", "PERC", "FX", "BLEEP" or "AMBIENT"
    double bpm;           // the bank's tempo; shown, never applied

    // Plain values (choice index, integer, 0/1 switch, or the value in its unit),
    // in the order the host hears of them. Parameters not listed load at their default.
    std::vector<std::pair<ParamIndex, float>> params;

    const char* patternText; // pattern notation, see PatternNotation.h
    const char* modLaneText; // blank-separated lane values, or nullptr
};

// The 49 factory presets, bank after bank. Built on first use, never changed.
const std::vector<FactoryPreset>& getFactoryPresets();
