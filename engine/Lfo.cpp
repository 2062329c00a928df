/*
 * Computes LFO values either from a free phase advanced by rate / sampleRate or, when synced, from
 * how far a host clock in quarter notes is past startPpq, divided by the sync rate's length in
 * beats. For a block, lfoValues fills raw shape values, slewLfoOutputs smooths them in place, and
 * addLfoRun adds them into a run of VoiceModulation. For one sample, runLfoStep does the same
 * through lfoPhaseAndCycle, lfoShapeValue and addLfoContributions. Both paths share LfoState's
 * phase, cycle, startPpq, smoothed output and per-destination depths. Each destination's depth
 * glides toward the set depth or toward 0, so changing the destination crossfades.
 */
#include "engine/Lfo.h"

#include "engine/Dsp.h"

#include <cmath>
#include <cstring>

namespace
{
// A choice parameter as an index, truncated toward zero and kept within lo..hi
// (NaN counts as lo), so that the conversion is always defined.
inline int choiceIndex (float v, int lo, int hi) noexcept
{
    // The negated comparisons make NaN fail and return lo. For example, 2.7 within 0..5 gives 2.
    if (! (v > (float) lo))
        return lo;
    if (! (v < (float) hi))
        return hi;
    return (int) v;
}

// floor(x), without a library call where an integer conversion gives it exactly.
inline double wholePart (double x) noexcept
{
    // NaN, infinities and huge values go to std::floor. Zero goes there too, so a negative zero
    // keeps its sign.
    if (! (std::fabs (x) < 4.0e15) || x == 0.0)
        return std::floor (x);
    const auto t = (double) (int64_t) x; // toward zero
    // Truncation rounds a negative non-integer up, so it is stepped down: -2.5 truncates to -2 and
    // returns -3.
    return t > x ? t - 1.0 : t;
}

inline float sampleAndHold (uint32_t cycle, uint32_t salt) noexcept
{
    // The value depends only on the cycle number and the salt, so it holds for a whole cycle.
    return 2.0f * hashToUnit (hashCombine (cycle, salt)) - 1.0f;
}

// The shape's value at phase p (0..1) of cycle number `cycle`.
template <int Shape>
inline float shapeValue (const float* table, float p, uint32_t cycle, uint32_t salt) noexcept
{
    // Shape 1 is a triangle: 0 at 0, 1 at 0.25, -1 at 0.75. Shape 2 is a ramp from -1 to 1. Shape
    // 3 is a square, 1 for the first half.
    if constexpr (Shape == 0)
        return tableSine (table, p);
    else if constexpr (Shape == 1)
        return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
    else if constexpr (Shape == 2)
        return 2.0f * p - 1.0f;
    else if constexpr (Shape == 3)
        return p < 0.5f ? 1.0f : -1.0f;
    else if constexpr (Shape == 4)
        return sampleAndHold (cycle, salt);
    else
        return 0.0f;
}

// Four phases at once for the shapes that need no cycle number.
template <int Shape>
inline Vec4 shapeValues (const SineSegment* segments, Vec4 p) noexcept
{
    // The sine skips the fraction step when all four phases already lie in [0, 1). Sample-and-hold
    // has no case here, because the vector path never runs for it.
    if constexpr (Shape == 0)
        return inFirstCycle4 (p) ? tableSineInCycle4 (segments, p) : tableSine4 (segments, p);
    else if constexpr (Shape == 1)
        return select (p < splat (0.25f), splat (4.0f) * p,
                       select (p < splat (0.75f), splat (2.0f) - splat (4.0f) * p, splat (4.0f) * p - splat (4.0f)));
    else if constexpr (Shape == 2)
        return splat (2.0f) * p - splat (1.0f);
    else if constexpr (Shape == 3)
        return select (p < splat (0.5f), splat (1.0f), splat (-1.0f));
    else
        return splat (0.0f);
}

// The raw values of one shape and clock over n samples (the free clock advances).
template <int Shape, bool Synced>
BREVAKIN_INLINE inline void valuesLoop (LfoState& state, const LfoSettings& settings, uint32_t salt, const double* syncClocks,
                 int n, double freeIncrement, float* values) noexcept
{
    const float* const table = sineTable();
    const SineSegment* const segments = sineSegments();
    // The clamp keeps the table index valid whatever syncRate the settings hold.
    const double beats = lfoSyncBeats[settings.syncRate < 0 ? 0 : (settings.syncRate >= numLfoSyncRates ? numLfoSyncRates - 1 : settings.syncRate)];

    int k = 0;
    // Only synced shapes without a cycle number go four at a time. The free clock depends on the
    // previous sample, and sample-and-hold needs each cycle number.
    if constexpr (Synced && Shape != 4)
    {
        // x = (clock - start) / beats, its whole cycles removed, four samples at a time
        // while every x is small enough for the rounding trick below to be floor().
        const Vec2d start { state.startPpq, state.startPpq }, length { beats, beats };
        // A cycle of a power-of-two length divides exactly as a product with its inverse.
        int exponent = 0;
        // frexp returns exactly 0.5 only for powers of two. Their inverse is exact, so multiplying
        // by it equals dividing by beats. For example, 0.25 beats multiplies by 4.
        const bool powerOfTwo = std::frexp (beats, &exponent) == 0.5;
        const double inverse = 1.0 / beats;
        const Vec2d perBeat { inverse, inverse };
        // Adding and removing magic rounds a double to the nearest whole number, but only while
        // its magnitude stays under the limit.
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
            // k still points at this group of four, so the scalar loop below computes it and the
            // rest one at a time.
            if (! (ok[0] && ok[1]))
                break; // far positions (or none): the sample-by-sample way
            const auto floorOf = [&] (Vec2d x) BREVAKIN_INLINE
            {
                const Vec2d r = (x + magic) - magic; // nearest whole number
                // Nearest rounding can land above x, so one is taken off. For 2.7, r = 3 gives 2
                // and phase 0.7. For -0.3, r = 0 gives -1 and phase 0.7.
                const Vec2d f = select (r > x, r - one, r);
                return select (x == zero, x, f); // floor keeps the sign of a zero
            };
            const Vec2d p0 = x0 - floorOf (x0), p1 = x1 - floorOf (x1);
            // Phases are found in double, then narrowed to float for the shape.
            const Vec4 p { (float) p0[0], (float) p0[1], (float) p1[0], (float) p1[1] };
            store4 (values + k, shapeValues<Shape> (segments, p));
        }
    }

    // The free clock runs on local copies and is written back after the loop. In synced mode these
    // values pass through unchanged.
    double freePhase = state.phase;
    int64_t freeCycle = state.cycle;
    for (; k < n; ++k)
    {
        double phase;
        int64_t cycle;
        if constexpr (Synced)
        {
            const double x = (syncClocks[k] - state.startPpq) / beats;
            const double whole = wholePart (x);
            // A whole part outside the int64 range, or NaN, runs as cycle 0 at phase 0.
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
            freePhase += freeIncrement;
            if (freePhase >= 1.0)
            {
                freePhase -= std::floor (freePhase);
                freeCycle += 1;
            }
        }
        // Casting through uint64_t keeps the low 32 bits of a negative cycle, with defined
        // behaviour.
        values[k] = shapeValue<Shape> (table, (float) phase, (uint32_t) (uint64_t) cycle, salt);
    }
    state.phase = freePhase;
    state.cycle = freeCycle;
}

template <bool Synced>
BREVAKIN_INLINE inline void valuesForShape (LfoState& state, const LfoSettings& settings, uint32_t salt, const double* syncClocks,
                     int n, double freeIncrement, float* values) noexcept
{
    // makeLfoSettings lets shape be -1 or 5. Both take the default case and give zeros.
    switch (settings.shape)
    {
        case 0:  valuesLoop<0, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
        case 1:  valuesLoop<1, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
        case 2:  valuesLoop<2, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
        case 3:  valuesLoop<3, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
        case 4:  valuesLoop<4, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
        default: valuesLoop<-1, Synced> (state, settings, salt, syncClocks, n, freeIncrement, values); break;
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
    // For example, startPpq 4, clock 5.5 and a one-beat rate give x = 1.5, which is cycle 1 at
    // phase 0.5.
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
    // Each entry of d is the depth of destination index + 1, so d[0] is pitch and d[11] is pan.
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
    // A positive depth leaves amp unchanged at o = 1 and cuts it most at o = -1. Depth 0.5 with o
    // = -1 gives a factor of 0.5. A negative depth mirrors this.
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
    // One-pole smoothing of the raw shape value, which softens the steps of the square and
    // sample-and-hold.
    state.output += (value - state.output) * outputCoef;

    for (int k = 1; k <= numLfoDestinations; ++k)
    {
        float& d = state.depth[k - 1];
        // The selected destination's depth glides toward settings.depth, and every other depth
        // glides toward 0.
        d += ((settings.dest == k ? settings.depth : 0.0f) - d) * depthCoef;
    }

    addLfoContributions (state.output, state.depth, mod, pan);
}

void advanceLfoClock (LfoState& state, const LfoSettings& settings, double sampleRate) noexcept
{
    // A synced phase comes from the host clock, so there is nothing to advance.
    if (settings.sync)
        return;
    state.phase += settings.rate / sampleRate;
    if (state.phase >= 1.0)
    {
        state.phase -= std::floor (state.phase);
        state.cycle += 1;
    }
}

BREVAKIN_HOT void lfoValues (LfoState& state, const LfoSettings& settings, int lfoIndex, const double* syncClocks,
                int n, double sampleRate, float* values) noexcept
{
    // A synced run gets no free increment; its phase comes from syncClocks.
    const uint32_t salt = lfoSalt (lfoIndex);
    if (settings.sync)
        valuesForShape<true> (state, settings, salt, syncClocks, n, 0.0, values);
    else
        valuesForShape<false> (state, settings, salt, syncClocks, n, settings.rate / sampleRate, values);
}

BREVAKIN_HOT void slewLfoOutputs (LfoState& first, LfoState& second, float outputCoef, float* values1, float* values2, int n) noexcept
{
    // Two LFOs are smoothed in one pass. Each array is overwritten with its smoothed outputs,
    // which addLfoRun then reads.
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
    // The LFO is silent only when every depth and every target is exactly zero, so the caller can
    // skip it.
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
        const auto each = [&] (auto&& add) BREVAKIN_INLINE
        {
            for (int k = 0; k < n; ++k)
            {
                // Depth glides one step per sample before it scales that sample's output, in the
                // same order as runLfoStep.
                d += (target - d) * depthCoef;
                add (k, d, outputs[k]);
            }
        };
        // The switch sits outside the sample loop, so each destination's loop has a single fixed
        // add.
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
            // Any destination above 11 adds to pan.
            default: each ([pan] (int k, float dd, float o) { pan[k] += dd * o; }); break;
        }
        // The depth reached at the end of the run carries over to the next call.
        depth = d;
    }
}

void retriggerLfo (LfoState& state, double syncClockPpq) noexcept
{
    // The free phase restarts, and the synced phase counts from the current clock. The cycle
    // number is kept.
    state.phase = 0.0;
    state.startPpq = syncClockPpq;
}

void applyModulationLane (int laneDest, float laneDepth, float laneValue, bool oscBFree, VoiceModulation& mod) noexcept
{
    // The lane value is scaled by its depth, then by a range per destination.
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
            // With oscillator B free, the ratio moves continuously. Otherwise the value becomes a
            // whole ratio step, which replaces ratioStep rather than adding to it: 2.5 gives 2 and
            // 3.5 gives 4.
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
