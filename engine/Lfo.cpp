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

// floor(x), without a library call where an integer conversion gives it exactly.
inline double wholePart (double x) noexcept
{
    if (! (std::fabs (x) < 4.0e15) || x == 0.0)
        return std::floor (x);
    const auto t = (double) (int64_t) x; // toward zero
    return t > x ? t - 1.0 : t;
}

inline float sampleAndHold (uint32_t cycle, uint32_t salt) noexcept
{
    return 2.0f * hashToUnit (hashCombine (cycle, salt)) - 1.0f;
}

// The output loop for one shape and clock.
template <int Shape, bool Synced>
void outputsLoop (LfoState& state, const LfoSettings& settings, uint32_t salt, const double* syncClocks,
                  int n, float outputCoef, double freeIncrement, float* outputs) noexcept
{
    const float* const table = sineTable();
    const double beats = lfoSyncBeats[settings.syncRate < 0 ? 0 : (settings.syncRate >= numLfoSyncRates ? numLfoSyncRates - 1 : settings.syncRate)];
    float output = state.output;
    double freePhase = state.phase;
    int64_t freeCycle = state.cycle;
    uint32_t heldCycle = 0;
    float held = Shape == 4 ? sampleAndHold (0, salt) : 0.0f;

    for (int k = 0; k < n; ++k)
    {
        double phase;
        int64_t cycle;
        if constexpr (Synced)
        {
            const double x = (syncClocks[k] - state.startPpq) / beats;
            const double whole = wholePart (x);
            if (__builtin_expect (std::fabs (whole) < 9.0e18, 1))
            {
                cycle = (int64_t) whole;
                phase = x - whole;
            }
            else
            {
                cycle = 0;
                phase = 0.0;
            }
        }
        else
        {
            phase = freePhase;
            cycle = freeCycle;
        }

        const auto p = (float) phase;
        float value;
        if constexpr (Shape == 0)
            value = tableSine (table, p);
        else if constexpr (Shape == 1)
            value = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
        else if constexpr (Shape == 2)
            value = 2.0f * p - 1.0f;
        else if constexpr (Shape == 3)
            value = p < 0.5f ? 1.0f : -1.0f;
        else if constexpr (Shape == 4)
        {
            const auto c = (uint32_t) (uint64_t) cycle;
            if (c != heldCycle)
            {
                heldCycle = c;
                held = sampleAndHold (c, salt);
            }
            value = held;
        }
        else
            value = 0.0f;

        output += (value - output) * outputCoef;
        outputs[k] = output;

        if constexpr (! Synced)
        {
            freePhase += freeIncrement;
            if (freePhase >= 1.0)
            {
                freePhase -= std::floor (freePhase);
                freeCycle += 1;
            }
        }
    }

    state.output = output;
    state.phase = freePhase;
    state.cycle = freeCycle;
}

template <bool Synced>
void outputsForShape (LfoState& state, const LfoSettings& settings, uint32_t salt, const double* syncClocks,
                      int n, float outputCoef, double freeIncrement, float* outputs) noexcept
{
    switch (settings.shape)
    {
        case 0:  outputsLoop<0, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
        case 1:  outputsLoop<1, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
        case 2:  outputsLoop<2, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
        case 3:  outputsLoop<3, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
        case 4:  outputsLoop<4, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
        default: outputsLoop<-1, Synced> (state, settings, salt, syncClocks, n, outputCoef, freeIncrement, outputs); break;
    }
}

inline float depthTarget (const LfoSettings& settings, int destination) noexcept
{
    return settings.dest == destination ? settings.depth : 0.0f;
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
    const double whole = wholePart (x);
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

void runLfoOutputs (LfoState& state, const LfoSettings& settings, int lfoIndex, const double* syncClocks,
                    int n, float outputCoef, double sampleRate, float* outputs) noexcept
{
    const uint32_t salt = lfoSalt (lfoIndex);
    if (settings.sync)
        outputsForShape<true> (state, settings, salt, syncClocks, n, outputCoef, 0.0, outputs);
    else
        outputsForShape<false> (state, settings, salt, syncClocks, n, outputCoef, settings.rate / sampleRate, outputs);
}

bool lfoIsSilent (const LfoState& state, const LfoSettings& settings) noexcept
{
    for (int k = 1; k <= numLfoDestinations; ++k)
        if (state.depth[k - 1] != 0.0f || depthTarget (settings, k) != 0.0f)
            return false;
    return true;
}

void addLfoRun (LfoState& state, const LfoSettings& settings, const float* outputs, int n, float depthCoef,
                VoiceModulation* mods, float* pan) noexcept
{
    for (int dest = 1; dest <= numLfoDestinations; ++dest)
    {
        float& depth = state.depth[dest - 1];
        const float target = depthTarget (settings, dest);
        // A depth at exactly 0 that stays there adds exactly nothing.
        if (depth == 0.0f && target == 0.0f)
            continue;

        float d = depth;
        const auto each = [&] (auto&& add)
        {
            for (int k = 0; k < n; ++k)
            {
                d += (target - d) * depthCoef;
                add (k, d, outputs[k]);
            }
        };
        switch (dest)
        {
            case 1:  each ([mods] (int k, float dd, float o) { mods[k].pitch += lfoPitchRange * dd * o; }); break;
            case 2:  each ([mods] (int k, float dd, float o) { mods[k].fmIndex += lfoIndexRange * dd * o; }); break;
            case 3:  each ([mods] (int k, float dd, float o) { mods[k].ratio += lfoRatioRange * dd * o; }); break;
            case 4:  each ([mods] (int k, float dd, float o) { mods[k].feedback += dd * o; }); break;
            case 5:  each ([mods] (int k, float dd, float o) { mods[k].cutoff += lfoCutoffRange * dd * o; }); break;
            case 6:  each ([mods] (int k, float dd, float o) { mods[k].resonance += dd * o; }); break;
            case 7:  each ([mods] (int k, float dd, float o) { mods[k].shapeA += dd * o; }); break;
            case 8:  each ([mods] (int k, float dd, float o) { mods[k].shapeB += dd * o; }); break;
            case 9:  each ([mods] (int k, float dd, float o) { mods[k].oscMix += dd * o; }); break;
            case 10: each ([mods] (int k, float dd, float o) { mods[k].drive += dd * o; }); break;
            case 11:
                each ([mods] (int k, float dd, float o)
                      {
                          const float sign = dd >= 0.0f ? 1.0f : -1.0f;
                          mods[k].amp *= 1.0f - 0.5f * std::fabs (dd) * (1.0f - sign * o);
                      });
                break;
            default: each ([pan] (int k, float dd, float o) { pan[k] += dd * o; }); break;
        }
        depth = d;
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
