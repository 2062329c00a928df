#pragma once

// The stages the sound takes: the voice (VoiceStage, with ModulationStage beside it
// giving each run its modulation), the decimator, the oversampler switch with the
// pan, the delay, the reverb, the output stage, and the scope's tap, which only
// reads. Each one owns its state and its smoothing, and answers the same small
// protocol (the voice's and the scope's in the shape of their mono or read-only
// runs):
//
//   prepare (rate)                 the only call that may allocate: sizes and clears
//                                  what the stage holds for a sample rate;
//   setBlockSettings (settings)    once per host block: the parameter snapshot and
//                                  the tempo (BlockSettings below);
//   process (..., n)               a run of n samples, in place;
//   isSilent()                     true when the stage's memories are exact zeros, so
//                                  that an input of exact zeros gives exact zeros;
//   processSilence (..., n)        process() for an input of exact zeros on a silent
//                                  stage: the output stays +0 and whatever still moves
//                                  (clocks, smoothed values) moves as process() would
//                                  move it, by the same code over the run.
//
// A stage has one definition of its arithmetic: its schedules (sample by sample,
// four at a time, or silent) run the same code over other run lengths.

#include "engine/core/ParameterTable.h"

// What a stage reads once per block: the block's parameter snapshot in table
// order (every value finite and within its range) and the block's tempo.
struct BlockSettings
{
    const float* params;
    double bpm;

    float operator[] (int index) const noexcept { return params[index]; }
};

// A stereo stage over a run, in place. silentInput: left and right are all +0.
// Silence into a silent stage takes its silent schedule. Returns true when the
// output is all +0 (a stage that is not silent gives silence only while it is
// inactive, which is decided before the run moves it).
template <typename StereoStage>
inline bool runStage (StereoStage& stage, float* left, float* right, int n, bool silentInput) noexcept
{
    if (silentInput && stage.isSilent())
    {
        stage.processSilence (left, right, n);
        return true;
    }
    const bool silent = silentInput && ! stage.isActive();
    stage.process (left, right, n);
    return silent;
}

// One step of a one-pole follower toward its target: the smoothing every stage's
// mixes, feedbacks and pans take, written once.
inline float followStep (float value, float target, float coef) noexcept
{
    return value + (target - value) * coef;
}
