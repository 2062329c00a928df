#pragma once

#include "engine/core/modulation/Lfo.h"
#include "engine/core/Stage.h"
#include "engine/core/modulation/VoiceModulation.h"

// What modulates the voice sample by sample: the two LFOs with their clocks (the
// synced clock in quarter notes, the free ones in the LFO states) and their 1 ms
// output and 10 ms depth smoothing, and the sequencer's modulation lane. It runs
// beside the voice stage, one run ahead of it: each run's records are ready before
// the voice renders the run.
class ModulationStage
{
public:
    static constexpr int maxRun = 64; // base-rate samples in one sub-block

    // prepareToPlay: both LFOs at phase 0 with their smoothing at rest, the synced
    // clock at 0, the lane value 0; the coefficients for the rate.
    void prepare (double rate) noexcept;

    // Once per block: both LFOs' settings and the lane's destination and depth.
    void setBlockSettings (const BlockSettings& block) noexcept;

    // The transport plays: the synced clock takes the host's position.
    void followHost (double ppq) noexcept { syncClockPpq = ppq; }
    // A lane event: the current step's lane value.
    void setLaneValue (float value) noexcept { currentLaneValue = value; }
    // A fresh note (or any note without legato): the LFOs with retrigger on restart.
    void retrigger() noexcept;

    // A run of n base-rate samples without events, from sample first of the
    // sub-block: a fresh modulation record and pan value per sample with LFO 1,
    // LFO 2 and the lane added in (oscBFree: the voice's free ratio switch, which
    // decides how the lane moves the ratio), the clocks advancing after each sample.
    // The pans go to pan[0..n); returns the run's records (records()[first..]), or
    // null when nothing modulates the run: then every record would be the
    // unmodulated one, and the pans are 0.
    const VoiceModulation* computeLfoRun (int first, int n, double ppqPerSample, bool oscBFree, float* pan) noexcept;

    // The synced clock in quarter notes, for tests and diagnostics.
    double syncClock() const noexcept { return syncClockPpq; }

private:
    LfoSettings readLfoSettings (const BlockSettings& block, int lfoIndex) const noexcept;

    double sampleRate = 44100.0;
    LfoState lfos[2];
    double syncClockPpq = 0.0;
    float lfoOutputCoef = 0.1f;
    float lfoDepthCoef = 0.01f;
    float currentLaneValue = 0.0f;
    LfoSettings lfoSettings[2]; // read once per block
    int32_t laneDest = 0;
    float laneDepth = 0.0f;
    VoiceModulation runModulation[maxRun];
};
