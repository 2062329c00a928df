#include "engine/Lfo.h"

#include "engine/Dsp.h"

#include <cmath>

const double lfoSyncBeats[numLfoSyncRates] = {
    0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.25,
    1.75, 1.5, 2.0, 3.0, 4.0, 8.0, 16.0, 32.0, 64.0
};

namespace
{
// A choice parameter as an index, truncated toward zero and kept within lo..hi
// (NaN counts as lo), so that the conversion is always defined.
inline int choiceIndex (float v, int lo, int hi) noexcept
{
    if (! (v > (float) lo))
        return lo;
    if (! (v < (float) hi))
        return hi;
    return (int) v;
}
} // namespace

float lfoShapeValue (int shape, float phase, uint32_t cycle, uint32_t salt) noexcept
{
    switch (shape)
    {
        case 0:
            return tableSine (sineTable(), phase);
        case 1:
            if (phase < 0.25f)
                return 4.0f * phase;
            if (phase < 0.75f)
                return 2.0f - 4.0f * phase;
            return 4.0f * phase - 4.0f;
        case 2:
            return 2.0f * phase - 1.0f;
        case 3:
            return phase < 0.5f ? 1.0f : -1.0f;
        case 4:
            return 2.0f * hashToUnit (hashCombine (cycle, salt)) - 1.0f;
        default:
            return 0.0f;
    }
}

LfoSettings makeLfoSettings (float shape, float sync, float rate, float syncRate,
                             float dest, float depth, float retrig) noexcept
{
    LfoSettings s;
    // Shapes and destinations beyond the lists have no effect; keep them outside.
    s.shape = choiceIndex (shape, -1, 5);
    s.sync = sync > 0.5f;
    s.rate = (double) rate;
    s.syncRate = choiceIndex (syncRate, 0, numLfoSyncRates - 1);
    s.dest = choiceIndex (dest, 0, numLfoDestinations + 1);
    s.depth = depth;
    s.retrig = retrig > 0.5f;
    return s;
}

void lfoPhaseAndCycle (const LfoState& state, const LfoSettings& settings, double syncClockPpq,
                       double& phase, int64_t& cycle) noexcept
{
    if (! settings.sync)
    {
        phase = state.phase;
        cycle = state.cycle;
        return;
    }

    const int rateIndex = settings.syncRate < 0 ? 0 : (settings.syncRate >= numLfoSyncRates ? numLfoSyncRates - 1 : settings.syncRate);
    const double x = (syncClockPpq - state.startPpq) / lfoSyncBeats[rateIndex];
    const double whole = std::floor (x);
    // A position so far away that it has no cycle count (or none at all) runs as cycle 0.
    if (! (std::fabs (whole) < 9.0e18))
    {
        phase = 0.0;
        cycle = 0;
        return;
    }
    cycle = (int64_t) whole;
    phase = x - whole;
}

void addLfoContributions (float o, const float (&d)[numLfoDestinations], VoiceModulation& mod, float& pan) noexcept
{
    mod.pitch += lfoPitchRange * d[0] * o;
    mod.fmIndex += lfoIndexRange * d[1] * o;
    mod.ratio += lfoRatioRange * d[2] * o;
    mod.feedback += d[3] * o;
    mod.cutoff += lfoCutoffRange * d[4] * o;
    mod.resonance += d[5] * o;
    mod.shapeA += d[6] * o;
    mod.shapeB += d[7] * o;
    mod.oscMix += d[8] * o;
    mod.drive += d[9] * o;
    const float ampDepth = d[10];
    const float sign = ampDepth >= 0.0f ? 1.0f : -1.0f;
    mod.amp *= 1.0f - 0.5f * std::fabs (ampDepth) * (1.0f - sign * o);
    pan += d[11] * o;
}

void runLfoStep (LfoState& state, const LfoSettings& settings, int lfoIndex, double syncClockPpq,
                 float outputCoef, float depthCoef, VoiceModulation& mod, float& pan) noexcept
{
    double phase = 0.0;
    int64_t cycle = 0;
    lfoPhaseAndCycle (state, settings, syncClockPpq, phase, cycle);

    const float value = lfoShapeValue (settings.shape, (float) phase, (uint32_t) (uint64_t) cycle, lfoSalt (lfoIndex));
    state.output += (value - state.output) * outputCoef;

    for (int k = 1; k <= numLfoDestinations; ++k)
    {
        float& d = state.depth[k - 1];
        d += ((settings.dest == k ? settings.depth : 0.0f) - d) * depthCoef;
    }

    addLfoContributions (state.output, state.depth, mod, pan);
}

void advanceLfoClock (LfoState& state, const LfoSettings& settings, double sampleRate) noexcept
{
    if (settings.sync)
        return;
    state.phase += settings.rate / sampleRate;
    if (state.phase >= 1.0)
    {
        state.phase -= std::floor (state.phase);
        state.cycle += 1;
    }
}

void retriggerLfo (LfoState& state, double syncClockPpq) noexcept
{
    state.phase = 0.0;
    state.startPpq = syncClockPpq;
}

void applyModulationLane (int laneDest, float laneDepth, float laneValue, bool oscBFree, VoiceModulation& mod) noexcept
{
    const float v = laneDepth * laneValue;
    switch (laneDest)
    {
        case 1:
            mod.fmIndex += laneIndexRange * v;
            break;
        case 2:
            mod.cutoff += laneCutoffRange * v;
            break;
        case 3:
            if (oscBFree)
            {
                mod.ratio += laneRatioRange * v;
            }
            else
            {
                // Nearest step, ties to even. Beyond +-64 steps the ratio list is
                // exhausted anyway; NaN moves nothing.
                float steps = laneRatioSteps * v;
                steps = steps > 64.0f ? 64.0f : (steps < -64.0f ? -64.0f : steps);
                mod.ratioStep = steps == steps ? (int32_t) std::nearbyint (steps) : 0;
            }
            break;
        default:
            break;
    }
}
