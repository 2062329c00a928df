/*
 * Builds per-sample modulation records for the voice from two LFOs and the sequencer's modulation
 * lane. `prepare` sets the smoothing coefficients and resets the clocks. `setBlockSettings` reads
 * both LFOs' parameters and the lane once per block, and `retrigger` restarts LFOs that ask for
 * it. `computeLfoRun` then fills one run. It steps the shared synced clock, computes raw shape
 * values, slews both outputs, and adds the routed depths and the lane into
 * `runModulation[first..first+n)`.
 */
#include "engine/core/modulation/ModulationStage.h"

#include "engine/core/support/Dsp.h"

#include <algorithm>

void ModulationStage::prepare (double rate) noexcept
{
    sampleRate = rate;
    // The 1 ms output slew and the 10 ms depth cross-fade from the class comment come from these
    // two coefficients, which depend on the rate.
    lfoOutputCoef = onePoleCoefficient (1.0f, rate);
    lfoDepthCoef = onePoleCoefficient (10.0f, rate);
    for (auto& lfo : lfos)
        lfo = LfoState {};
    syncClockPpq = 0.0;
    currentLaneValue = 0.0f;
}

LfoSettings ModulationStage::readLfoSettings (const BlockSettings& block, int lfoIndex) const noexcept
{
    const auto value = [&block, lfoIndex] (LfoParamField f) { return block[lfoParamIndex (lfoIndex, f)]; };
    return makeLfoSettings (value (lfoShape), value (lfoSync), value (lfoRate), value (lfoSyncRate), value (lfoDest),
                            value (lfoDepth), value (lfoRetrig));
}

void ModulationStage::setBlockSettings (const BlockSettings& block) noexcept
{
    for (int j = 0; j < 2; ++j)
        lfoSettings[j] = readLfoSettings (block, j);
    laneDest = (int32_t) block[pModLaneDest];
    laneDepth = block[pModLaneDepth];
}

void ModulationStage::retrigger() noexcept
{
    for (int j = 0; j < 2; ++j)
        if (lfoSettings[j].retrig)
            retriggerLfo (lfos[j], syncClockPpq);
}

const VoiceModulation* ModulationStage::computeLfoRun (int first, int n, double ppqPerSample, bool oscBFree,
                                                       float* pan) noexcept
{
    // The clock reading is taken before each step, so sample k sees the clock plus k steps. `n`
    // must not exceed `maxRun`, and `first + n` must not either.
    double clocks[maxRun];
    for (int k = 0; k < n; ++k)
    {
        clocks[k] = syncClockPpq;
        syncClockPpq += ppqPerSample;
    }

    alignas (16) float outputs[2][maxRun];
    for (int j = 0; j < 2; ++j)
        lfoValues (lfos[j], lfoSettings[j], j, clocks, n, sampleRate, outputs[j]);
    // The slew runs even when the LFOs turn out silent below, so their smoothed outputs keep
    // following the shape.
    slewLfoOutputs (lfos[0], lfos[1], lfoOutputCoef, outputs[0], outputs[1], n);

    std::fill (pan, pan + n, 0.0f);
    const bool lane = laneDest >= ModLaneDest::fmIndex && laneDest <= ModLaneDest::ratio;
    const bool lfo1 = ! lfoIsSilent (lfos[0], lfoSettings[0]);
    const bool lfo2 = ! lfoIsSilent (lfos[1], lfoSettings[1]);
    // `runModulation` is left untouched here; callers must treat null as "unmodulated" and not
    // read the records.
    if (! (lane || lfo1 || lfo2))
        return nullptr;

    VoiceModulation* const mods = runModulation + first;
    std::fill (mods, mods + n, VoiceModulation {});
    if (lfo1)
        addLfoRun (lfos[0], lfoSettings[0], outputs[0], n, lfoDepthCoef, mods, pan);
    if (lfo2)
        addLfoRun (lfos[1], lfoSettings[1], outputs[1], n, lfoDepthCoef, mods, pan);
    // The lane value is the same across the run, because lane events fall between runs.
    if (lane)
        for (int k = 0; k < n; ++k)
            applyModulationLane (laneDest, laneDepth, currentLaneValue, oscBFree, mods[k]);
    return mods;
}
