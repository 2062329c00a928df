#include "engine/core/modulation/Lfo.h"

#include "engine/core/support/Dsp.h"

#include <cmath>
#include <cstring>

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

// One sample of a free-running clock moving by `step` cycles per sample.
inline void stepFreeClock (double& phase, int64_t& cycle, double step) noexcept
{
    phase += step;
    if (phase >= 1.0)
    {
        phase -= std::floor (phase);
        cycle += 1;
    }
}

inline float sampleAndHold (uint32_t cycle, uint32_t salt) noexcept
{
    return 2.0f * hashToUnit (hashCombine (cycle, salt)) - 1.0f;
}

// The shapes that need no cycle number ("Sine", "Triangle", "Ramp", "Square") at
// one phase or four; 0 for any other shape.
template <typename T>
inline T periodicShape (int shape, const SineSegment* segments, T p) noexcept
{
    const T one = broadcast<T> (1.0f), minusOne = broadcast<T> (-1.0f);
    switch (shape)
    {
        case LfoShape::sine: return tableSine (segments, p);
        case LfoShape::triangle:
            return select (p < 0.25f, 4.0f * p, select (p < 0.75f, 2.0f - 4.0f * p, 4.0f * p - 4.0f));
        case LfoShape::ramp: return 2.0f * p - 1.0f;
        case LfoShape::square: return select (p < 0.5f, one, minusOne);
        default: return broadcast<T> (0.0f);
    }
}

template <int Shape>
inline float shapeValue (const SineSegment* segments, float p, uint32_t cycle, uint32_t salt) noexcept
{
    if constexpr (Shape == LfoShape::sampleAndHold)
        return sampleAndHold (cycle, salt);
    else
        return periodicShape (Shape, segments, p);
}

// The raw values of one shape and clock over n samples (the free clock advances).
template <int Shape, bool Synced>
BREVAKIN_INLINE inline void valuesLoop (LfoState& state, const LfoSettings& settings, uint32_t salt,
                                        const double* syncClocks, int n, double sampleRate, float* values) noexcept
{
    const SineSegment* const segments = sineSegments();
    const double beats =
        lfoSyncBeats[settings.syncRate < 0
                         ? 0
                         : (settings.syncRate >= numLfoSyncRates ? numLfoSyncRates - 1 : settings.syncRate)];

    int k = 0;
    if constexpr (Synced && Shape != LfoShape::sampleAndHold)
    {
        // x = (clock - start) / beats, its whole cycles removed, four samples at a time
        // while every x is small enough for the rounding trick below to be floor().
        const Vec2d start { state.startPpq, state.startPpq }, length { beats, beats };
        // A cycle of a power-of-two length divides exactly as a product with its inverse.
        int exponent = 0;
        const bool powerOfTwo = std::frexp (beats, &exponent) == 0.5;
        const double inverse = 1.0 / beats;
        const Vec2d perBeat { inverse, inverse };
        const Vec2d magic { 6755399441055744.0, 6755399441055744.0 }, one { 1.0, 1.0 }, zero { 0.0, 0.0 };
        const Vec2d limit { 2251799813685248.0, 2251799813685248.0 }; // 2^51
        for (; k + 4 <= n; k += 4)
        {
            Vec2d x0, x1;
            std::memcpy (&x0, syncClocks + k, sizeof x0);
            std::memcpy (&x1, syncClocks + k + 2, sizeof x1);
            if (powerOfTwo)
            {
                x0 = (x0 - start) * perBeat;
                x1 = (x1 - start) * perBeat;
            }
            else
            {
                x0 = (x0 - start) / length;
                x1 = (x1 - start) / length;
            }
            const Vec2d a0 = select (x0 < zero, -x0, x0), a1 = select (x1 < zero, -x1, x1);
            const Lanes2 ok = (a0 < limit) & (a1 < limit);
            if (! (ok[0] && ok[1]))
                break; // far positions (or none): the sample-by-sample way
            const auto floorOf = [&] (Vec2d x) BREVAKIN_INLINE
            {
                const Vec2d r = (x + magic) - magic; // nearest whole number
                const Vec2d f = select (r > x, r - one, r);
                return select (x == zero, x, f); // floor keeps the sign of a zero
            };
            const Vec2d p0 = x0 - floorOf (x0), p1 = x1 - floorOf (x1);
            const Vec4 p { (float) p0[0], (float) p0[1], (float) p1[0], (float) p1[1] };
            store4 (values + k, periodicShape (Shape, segments, p));
        }
    }

    if constexpr (! Synced)
    {
        // The free clock: its step worked out once, phase and cycle kept in locals.
        const double step = settings.rate / sampleRate;
        double phase = state.phase;
        int64_t cycle = state.cycle;
        for (; k < n; ++k)
        {
            values[k] = shapeValue<Shape> (segments, (float) phase, (uint32_t) (uint64_t) cycle, salt);
            stepFreeClock (phase, cycle, step);
        }
        state.phase = phase;
        state.cycle = cycle;
    }
    else
        for (; k < n; ++k)
        {
            double phase = 0.0;
            int64_t cycle = 0;
            lfoPhaseAndCycle (state, settings, syncClocks[k], phase, cycle);
            values[k] = shapeValue<Shape> (segments, (float) phase, (uint32_t) (uint64_t) cycle, salt);
        }
}

template <bool Synced>
BREVAKIN_INLINE inline void valuesForShape (LfoState& state, const LfoSettings& settings, uint32_t salt,
                                            const double* syncClocks, int n, double sampleRate, float* values) noexcept
{
    switch (settings.shape)
    {
        case LfoShape::sine:
            valuesLoop<LfoShape::sine, Synced> (state, settings, salt, syncClocks, n, sampleRate, values);
            break;
        case LfoShape::triangle:
            valuesLoop<LfoShape::triangle, Synced> (state, settings, salt, syncClocks, n, sampleRate, values);
            break;
        case LfoShape::ramp:
            valuesLoop<LfoShape::ramp, Synced> (state, settings, salt, syncClocks, n, sampleRate, values);
            break;
        case LfoShape::square:
            valuesLoop<LfoShape::square, Synced> (state, settings, salt, syncClocks, n, sampleRate, values);
            break;
        case LfoShape::sampleAndHold:
            valuesLoop<LfoShape::sampleAndHold, Synced> (state, settings, salt, syncClocks, n, sampleRate, values);
            break;
        default: valuesLoop<-1, Synced> (state, settings, salt, syncClocks, n, sampleRate, values); break;
    }
}

inline float depthTarget (const LfoSettings& settings, int destination) noexcept
{
    return settings.dest == destination ? settings.depth : 0.0f;
}
} // namespace

float lfoShapeValue (int shape, float phase, uint32_t cycle, uint32_t salt) noexcept
{
    return shape == LfoShape::sampleAndHold ? sampleAndHold (cycle, salt)
                                            : periodicShape (shape, sineSegments(), phase);
}

LfoSettings makeLfoSettings (float shape, float sync, float rate, float syncRate, float dest, float depth,
                             float retrig) noexcept
{
    LfoSettings s;
    // Shapes and destinations beyond the lists have no effect; keep them outside.
    s.shape = choiceIndex (shape, -1, numLfoShapes);
    s.sync = sync > 0.5f;
    s.rate = (double) rate;
    s.syncRate = choiceIndex (syncRate, 0, numLfoSyncRates - 1);
    s.dest = choiceIndex (dest, 0, numLfoDestinations + 1);
    s.depth = depth;
    s.retrig = retrig > 0.5f;
    return s;
}

void lfoPhaseAndCycle (const LfoState& state, const LfoSettings& settings, double syncClockPpq, double& phase,
                       int64_t& cycle) noexcept
{
    if (! settings.sync)
    {
        phase = state.phase;
        cycle = state.cycle;
        return;
    }

    const int rateIndex =
        settings.syncRate < 0 ? 0 : (settings.syncRate >= numLfoSyncRates ? numLfoSyncRates - 1 : settings.syncRate);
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

namespace
{
// The VoiceModulation sum each destination 1..10 adds to, with its scale.
struct Route
{
    float VoiceModulation::*sum;
    float scale;
};
// One per destination from "Pitch" to "Drive", in list order.
constexpr Route routes[LfoDest::drive - LfoDest::pitch + 1] = {
    { &VoiceModulation::pitch, lfoPitchRange },   { &VoiceModulation::fmIndex, lfoIndexRange },
    { &VoiceModulation::ratio, lfoRatioRange },   { &VoiceModulation::feedback, 1.0f },
    { &VoiceModulation::cutoff, lfoCutoffRange }, { &VoiceModulation::resonance, 1.0f },
    { &VoiceModulation::shapeA, 1.0f },           { &VoiceModulation::shapeB, 1.0f },
    { &VoiceModulation::oscMix, 1.0f },           { &VoiceModulation::drive, 1.0f },
};

// What destination `dest` ("Pitch" to "Pan") of an LFO with output o and routed depth d adds.
inline void addContribution (int dest, float d, float o, VoiceModulation& mod, float& pan) noexcept
{
    if (dest <= LfoDest::drive)
    {
        mod.*routes[dest - LfoDest::pitch].sum += routes[dest - LfoDest::pitch].scale * d * o;
    }
    else if (dest == LfoDest::amp)
    {
        const float sign = d >= 0.0f ? 1.0f : -1.0f;
        mod.amp *= 1.0f - 0.5f * std::fabs (d) * (1.0f - sign * o);
    }
    else
    {
        pan += d * o;
    }
}
} // namespace

void addLfoContributions (float o, const float (&d)[numLfoDestinations], VoiceModulation& mod, float& pan) noexcept
{
    for (int dest = 1; dest <= numLfoDestinations; ++dest)
        addContribution (dest, d[dest - 1], o, mod, pan);
}

void advanceLfoClock (LfoState& state, const LfoSettings& settings, double sampleRate) noexcept
{
    if (! settings.sync)
        stepFreeClock (state.phase, state.cycle, settings.rate / sampleRate);
}

BREVAKIN_HOT void lfoValues (LfoState& state, const LfoSettings& settings, int lfoIndex, const double* syncClocks,
                             int n, double sampleRate, float* values) noexcept
{
    const uint32_t salt = lfoSalt (lfoIndex);
    if (settings.sync)
        valuesForShape<true> (state, settings, salt, syncClocks, n, sampleRate, values);
    else
        valuesForShape<false> (state, settings, salt, syncClocks, n, sampleRate, values);
}

BREVAKIN_HOT void slewLfoOutputs (LfoState& first, LfoState& second, float outputCoef, float* values1, float* values2,
                                  int n) noexcept
{
    float o1 = first.output, o2 = second.output;
    for (int k = 0; k < n; ++k)
    {
        o1 += (values1[k] - o1) * outputCoef;
        o2 += (values2[k] - o2) * outputCoef;
        values1[k] = o1;
        values2[k] = o2;
    }
    first.output = o1;
    second.output = o2;
}

bool lfoIsSilent (const LfoState& state, const LfoSettings& settings) noexcept
{
    for (int k = 1; k <= numLfoDestinations; ++k)
        if (state.depth[k - 1] != 0.0f || depthTarget (settings, k) != 0.0f)
            return false;
    return true;
}

BREVAKIN_HOT void addLfoRun (LfoState& state, const LfoSettings& settings, const float* outputs, int n, float depthCoef,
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
        if (sameBits (d + (target - d) * depthCoef, d))
        {
            // Settled: every step leaves the depth as it is.
            for (int k = 0; k < n; ++k)
                addContribution (dest, d, outputs[k], mods[k], pan[k]);
            continue;
        }
        for (int k = 0; k < n; ++k)
        {
            d += (target - d) * depthCoef;
            addContribution (dest, d, outputs[k], mods[k], pan[k]);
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
        case ModLaneDest::fmIndex: mod.fmIndex += laneIndexRange * v; break;
        case ModLaneDest::cutoff: mod.cutoff += laneCutoffRange * v; break;
        case ModLaneDest::ratio:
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
        default: break;
    }
}
