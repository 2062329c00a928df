#pragma once

#include "engine/core/support/Hash.h"
#include "engine/core/ParameterTable.h"
#include "engine/core/modulation/VoiceModulation.h"

#include <cstdint>

// The two LFOs, their twelve destinations, and the sequencer's modulation lane.

constexpr int numLfoShapes = (int) std::size (lfoShapeEntries);
constexpr int numLfoDestinations = (int) std::size (lfoDestEntries) - 1; // "Off" excluded
// Cycle length in quarter notes for each synced rate choice ("bars" are 4 quarter notes).
inline constexpr auto lfoSyncBeats = choiceValues<double> (lfoSyncEntries);
constexpr int numLfoSyncRates = (int) lfoSyncBeats.size();

// Scales of the destinations ("Pitch" and "Cutoff" in semitones, "Ratio" in octaves).
constexpr float lfoPitchRange = 24.0f;
constexpr float lfoIndexRange = 10.0f;
constexpr float lfoRatioRange = 2.0f;
constexpr float lfoCutoffRange = 60.0f;
constexpr float laneIndexRange = 10.0f;
constexpr float laneCutoffRange = 48.0f;
constexpr float laneRatioRange = 2.0f;
constexpr float laneRatioSteps = 11.0f;

// The running state of one LFO.
struct LfoState
{
    double phase = 0.0;                 // free-running clock, 0..1
    double startPpq = 0.0;              // quarter-note position of the synced clock's last restart
    int64_t cycle = 0;                  // completed cycles of the free-running clock
    float output = 0.0f;                // smoothed output, -1..1
    float depth[numLfoDestinations] {}; // smoothed routed depth per destination 1..12
};

// Salt of LFO 1 (index 0) and LFO 2 (index 1): its own sample-and-hold sequence.
constexpr uint32_t lfoSalt (int lfoIndex) noexcept
{
    return 977u * (uint32_t) lfoIndex + 165u;
}

// The LFO waveform (shapes "Sine", "Triangle", "Ramp", "Square", "S&H") at a phase
// of 0..1 in cycle number `cycle`; -1..1, 0 for an unknown shape.
float lfoShapeValue (int shape, float phase, uint32_t cycle, uint32_t salt) noexcept;

// One LFO's parameters as the engine uses them.
struct LfoSettings
{
    int shape = 0;
    bool sync = true;
    double rate = 1.0;  // Hz, free clock
    int syncRate = 7;   // index into lfoSyncBeats, already limited
    int dest = 0;       // 0 "Off", 1..12
    float depth = 0.0f; // -1..1
    bool retrig = false;
};

// From the seven plain parameter values (Shape, Sync, Rate, SyncRate, Dest, Depth, Retrig).
LfoSettings makeLfoSettings (float shape, float sync, float rate, float syncRate, float dest, float depth,
                             float retrig) noexcept;

// Phase (0..1) and cycle number of an LFO now, from its synced or free clock.
void lfoPhaseAndCycle (const LfoState& state, const LfoSettings& settings, double syncClockPpq, double& phase,
                       int64_t& cycle) noexcept;

// The twelve contributions of an LFO with output o and routed depths d.
void addLfoContributions (float o, const float (&d)[numLfoDestinations], VoiceModulation& mod, float& pan) noexcept;

// Advances a free-running LFO clock by one sample (does nothing while synced).
void advanceLfoClock (LfoState& state, const LfoSettings& settings, double sampleRate) noexcept;

// Runs of samples ---------------------------------------------------------------
// The processor steps the LFOs over a run of samples between two events at a time.
// Each function gives exactly what the per-sample functions above give over the run.

// One LFO's shape values (before the 1 ms slew) at each of n samples, the synced
// clock reading syncClocks[k] at sample k; the free clock advances after each sample.
void lfoValues (LfoState& state, const LfoSettings& settings, int lfoIndex, const double* syncClocks, int n,
                double sampleRate, float* values) noexcept;

// The two LFOs' 1 ms output slew over the run: each values array becomes the
// smoothed outputs.
void slewLfoOutputs (LfoState& first, LfoState& second, float outputCoef, float* values1, float* values2,
                     int n) noexcept;

// True when the LFO adds nothing to any sample: routed nowhere and every routed
// depth faded to exactly 0 (its output still runs).
bool lfoIsSilent (const LfoState& state, const LfoSettings& settings) noexcept;

// One LFO's routed depths over the run (10 ms cross-fade, per sample) and its
// contributions, added into mods[k] and pan[k] with outputs[k] as its output.
void addLfoRun (LfoState& state, const LfoSettings& settings, const float* outputs, int n, float depthCoef,
                VoiceModulation* mods, float* pan) noexcept;

// A note's retrigger: restarts the free phase and the synced clock.
void retriggerLfo (LfoState& state, double syncClockPpq) noexcept;

// The modulation lane: laneDest a ModLaneDest; v = laneDepth * laneValue.
void applyModulationLane (int laneDest, float laneDepth, float laneValue, bool oscBFree, VoiceModulation& mod) noexcept;
