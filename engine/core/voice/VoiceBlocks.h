#pragma once

#include "engine/core/support/Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

// The voice's building blocks, each with its own state: the oscillator shape, the
// filter stage and its response, the drives, the two envelopes and the smoothing
// bank. The voice (Voice.h) is their composition; the editor draws the same
// oscillator shape.

//==============================================================================
// The last input and result of a costly function of one float: while the input
// holds still (a settled value, a resting envelope) it costs one comparison. The
// function is a plain function of that float, fixed with the type: it reads
// nothing but the input the result is kept for, so the result cannot go stale.
// The input is compared to the bit (-0 is not +0).
template <float (*Function) (float) noexcept>
class LastResult
{
public:
    float of (float x) noexcept
    {
        if (! (known && sameBits (x, input)))
        {
            input = x;
            output = Function (x);
            known = true;
        }
        return output;
    }

private:
    float input = 0.0f, output = 0.0f;
    bool known = false;
};

//==============================================================================
// Oscillator shape: sine (0) through triangle (0.5) to a sine saturated by tanh (1).
struct OscShape
{
    float sineWeight = 1.0f, triangleWeight = 0.0f, saturationWeight = 0.0f;
    float saturationDrive = 2.0f, saturationNorm = 1.0f; // tanh(drive sine) x norm peaks at 1
};

OscShape makeOscShape (float shape) noexcept; // shape already limited to 0..1

// One oscillator sample (or four) at a phase in cycles (any value): the weighted
// sine, triangle and saturated sine (the stages with weight 0 are skipped).
template <typename T>
BREVAKIN_INLINE inline T oscillatorWave (const OscShape& s, const SineSegment* segments, T phase) noexcept
{
    const T sine = tableSine (segments, phase);
    T v = s.sineWeight == 1.0f ? sine : sine * s.sineWeight; // a pure sine waits on no product
    if (s.triangleWeight > 0.0f)
        v = v + s.triangleWeight * triangleWave (phase);
    if (s.saturationWeight > 0.0f)
        v = v + s.saturationWeight * fastTanh (s.saturationDrive * sine) * s.saturationNorm;
    return v;
}

//==============================================================================
// A drive: x moves toward normalised tanh(gain x) by `mix`; nothing at mix 0.
struct Saturation
{
    float gain = 1.0f, norm = 1.0f, mix = 0.0f;

    template <typename T>
    BREVAKIN_INLINE T apply (T x) const noexcept
    {
        if (mix > 0.0f)
            x = x + (fastTanh (x * gain) * norm - x) * mix;
        return x;
    }
};

// The filter's drive for an amount of 0..1: up to 8x into tanh, fully wet from 1/8.
Saturation makeFilterDrive (float amount) noexcept;
// The output drive for an amount of 0..1: up to 16x, scaled back by its square root.
Saturation makeOutputDrive (float amount) noexcept;

//==============================================================================
// The weights of the low-pass, band-pass and high-pass responses (a type change
// cross-fades them).
struct FilterResponse
{
    float lowpass = 1.0f, bandpass = 0.0f, highpass = 0.0f;

    // The responses of a stage with damping k to two samples x, from their taps
    // (bp, lp) at the first and at the second: the band-pass taken as k bp (unity
    // gain at the cutoff), the high-pass as x - k bp - lp. On two lanes for one
    // stage, or four for two stages side by side (each stage's pair of samples).
    template <typename V>
    BREVAKIN_INLINE V mix (V x, V first, V second, V k) const noexcept
    {
        const V bp = firstOfPairs (first, second), lp = secondOfPairs (first, second);
        return lowpass * lp + (bandpass * k) * bp + highpass * (x - k * bp - lp);
    }
};

// A stage's map (below) as its pairs of coefficients, on two lanes, the two rows
// of the map, or on four, two stages side by side: (in0, in1) the input's, the
// first and the second column of Q and of P, and the damping in every lane.
template <typename V>
struct StageLanes
{
    V in, q0, q1, p0, p1, k;

    // Two samples through the map from the memories s, which it advances: x0 and
    // x1 hold each stage's input at the first and the second sample in both lanes
    // of its pair. Returns the responses, each stage's two samples in its pair.
    BREVAKIN_INLINE V advance (const FilterResponse& r, V& s, V x0, V x1) const noexcept
    {
        const V u = in * x0;
        const V w = (u + in * x1) + (q0 * evenLanes (u) + q1 * oddLanes (u));
        const V h = (s + u) + (q0 * evenLanes (s) + q1 * oddLanes (s));
        const V next = (s + w) + (p0 * evenLanes (s) + p1 * oddLanes (s));
        const V y = r.mix (firstOfPairs (x0, x1), (s + h) * 0.5f, (h + next) * 0.5f, k);
        s = next;
        return y;
    }
};

// One trapezoidal state-variable stage (cutoff g, damping k) as the linear map it
// is on its two memories s = (s0, s1). Per sample, with x the stage's input and
// u = (in0 x, in1 x):
//   s' = (s + u) + Q s,   Q = [d00 m01; m10 d11]
//   bp = (s0 + s0') / 2,  lp = (s1 + s1') / 2
// which is bp = a (g (x - s1) + s0), lp = s1 + g bp, s0' = 2 bp - s0, s1' = 2 lp - s1
// with a = 1 / ((k + g) g + 1). Q holds the map's departures from the identity
// (d00 = 2a - 2, d11 = -2 a g^2), which keep the low cutoffs' small values exact
// to a few roundings. The memories advance two samples at a time, so that they
// wait on one product and two sums per pair:
//   s'' = (s + w) + P s,  P = 2Q + Q^2,  w = (u + u+) + Q u  (u+ the next sample's)
// and s' = (s + u) + Q s, off that path, gives the taps of the first sample.
template <typename T>
struct FilterStageOf
{
    T in0 {}, in1 {};
    T d00 {}, m01 {}, m10 {}, d11 {};
    T p00 {}, p01 {}, p10 {}, p11 {};
    T k {}; // damping, for the responses

    StageLanes<Vec2> lanes() const noexcept
    {
        return { Vec2 { in0, in1 }, Vec2 { d00, m10 }, Vec2 { m01, d11 },
                 Vec2 { p00, p10 }, Vec2 { p01, p11 }, Vec2 { k, k } };
    }

    // n samples (n even) of input x through the stage, from its memories
    // state[0..1]: its response y, two samples at a time.
    BREVAKIN_INLINE void run (float* state, const FilterResponse& r, const float* x, float* y, int n) const noexcept
    {
        const StageLanes<Vec2> m = lanes();
        const FilterResponse weights = r; // a copy: the stores to y cannot touch it
        Vec2 s = load2 (state);
        for (int j = 0; j < n; j += 2)
            store2 (y + j, m.advance (weights, s, Vec2 { x[j], x[j] }, Vec2 { x[j + 1], x[j + 1] }));
        store2 (state, s);
    }
};
using FilterStage = FilterStageOf<float>;

// The stage with damping k at cutoff g (for one cutoff or four).
template <typename T>
inline FilterStageOf<T> makeFilterStage (T g, T k) noexcept
{
    // Closed forms of Q and of P = 2Q + Q^2, products only: nothing cancels
    // however low the cutoff (1 - g^2 only crosses 0 at a quarter of the rate).
    const T a = 1.0f / ((k + g) * g + 1.0f);
    FilterStageOf<T> c;
    const T ag = a * g;
    c.in0 = 2.0f * ag;
    c.in1 = c.in0 * g;
    c.d00 = -2.0f * a * ((k + g) * g); // 2a - 2
    c.m01 = -c.in0;
    c.m10 = c.in0;
    c.d11 = -c.in1;               // -2 a g^2
    const T four = 4.0f * a * ag; // 4 a^2 g
    c.p00 = -four * (2.0f * g + k);
    c.p01 = -four * (1.0f - g * g);
    c.p10 = -c.p01;
    c.p11 = -(four * g) * (k * g + 2.0f);
    c.k = k;
    return c;
}

// Lane i of four stages.
inline FilterStage laneOf (const FilterStageOf<Vec4>& c, int i) noexcept
{
    return {
        c.in0[i], c.in1[i], c.d00[i], c.m01[i], c.m10[i], c.d11[i], c.p00[i], c.p01[i], c.p10[i], c.p11[i], c.k[i]
    };
}

// The filter: two stages in series sharing the cutoff and the response, the first
// with the resonance, the second a fixed Butterworth stage. Its memories are those
// of the first stage (0, 1) and of the second (2, 3).
struct FilterPair
{
    FilterStage stage1, stage2;

    // n samples (n even) of input x through both stages: the first's response y1,
    // which feeds the second, and the second's y2. Past a few samples the second
    // stage runs `lag` samples behind the first, the two side by side in one
    // register (lanes 0, 1 the first's memories, 2, 3 the second's): each lane does
    // what its stage does alone, so the results are those of one stage after the
    // other.
    BREVAKIN_INLINE void run (float* state, const FilterResponse& r, const float* x, float* y1, float* y2,
                              int n) const noexcept
    {
        // Far enough behind that the second stage's inputs were worked out pairs
        // before it takes them, not in the step just before (two samples behind
        // measured 10-15 % slower on a held note).
        constexpr int lag = 8;
        if (n <= lag)
        {
            stage1.run (state, r, x, y1, n);
            stage2.run (state + 2, r, y1, y2, n);
            return;
        }
        stage1.run (state, r, x, y1, lag);
        const StageLanes<Vec2> a = stage1.lanes(), b = stage2.lanes();
        const StageLanes<Vec4> m { join (a.in, b.in), join (a.q0, b.q0), join (a.q1, b.q1),
                                   join (a.p0, b.p0), join (a.p1, b.p1), join (a.k, b.k) };
        const FilterResponse weights = r;
        Vec4 s = join (load2 (state), load2 (state + 2));
        for (int j = lag; j < n; j += 2)
        {
            const int i = j - lag;
            const Vec4 y = m.advance (weights, s, Vec4 { x[j], x[j], y1[i], y1[i] },
                                      Vec4 { x[j + 1], x[j + 1], y1[i + 1], y1[i + 1] });
            store2 (y1 + j, lowHalf (y));
            store2 (y2 + i, highHalf (y));
        }
        store2 (state, lowHalf (s));
        store2 (state + 2, highHalf (s));
        stage2.run (state + 2, r, y1 + n - lag, y2 + n - lag, lag);
    }
};

//==============================================================================
// The sound of a call as the smoothed values set it: the oscillators' shapes, the
// mix, the feedback, the filter's damping, response and slope, the drives. Its
// per-sample steps take one sample or four.
struct VoiceTone
{
    OscShape shapeA, shapeB;
    float mix = 0.0f;
    float feedbackHalf = 0.0f;
    float k1 = 2.0f; // the first filter stage's damping (resonance)
    FilterResponse response;
    float slope = 0.0f; // 0 for 12 dB, 1 for 24 dB
    Saturation drive, outDrive;

    // The filter's input from A and B: their mix through the filter's drive.
    template <typename T>
    BREVAKIN_INLINE T filterInput (T a, T b) const noexcept
    {
        return drive.apply (a + (b - a) * mix);
    }

    // The output from the two stages' responses: the slope's blend of them, the
    // gain, the output drive.
    template <typename T>
    BREVAKIN_INLINE T output (T y1, T y2, T gain) const noexcept
    {
        return outDrive.apply ((y1 + (y2 - y1) * slope) * gain);
    }
};

//==============================================================================
// The amplitude envelope: stage 0 idle, 1 attack, 2 decay, 3 sustain, 4 release.
struct AmpEnvelope
{
    int32_t stage = 0;
    float level = 0.0f;
    float attackStep = 1.0f, decayFactor = 0.99f, releaseFactor = 0.99f;
    float sustainLevel = 1.0f, sustainCoef = 0.01f; // the 5 ms glide of a sustain change

    // One sample; returns the new level.
    float step() noexcept;
    // True when the next step leaves the level and the stage as they are.
    bool resting() const noexcept;
};

// The modulation envelope: an attack, then a curved decay to 0; it ignores the gate.
struct ModEnvelope
{
    float level = 0.0f, decayPhase = 1.0f;
    float attackStep = 1.0f, decayStep = 0.001f, curveExponent = 1.0f;
    bool attacking = false;

    float step() noexcept;
    bool resting() const noexcept { return ! attacking && decayPhase >= 1.0f; }

private:
    // Every decay starts at phase 0 and takes the same steps, so its k-th value is
    // the same in every note: the curve's powers are worked out once per decay step
    // and exponent and read back in the notes after (a sequencer retriggers the
    // same decay step after step).
    float decayCurve (float rest) noexcept;

    static constexpr int curveCacheSize = 8192;
    float curveCache[curveCacheSize];
    float cacheStep = -1.0f, cacheExponent = -1.0f; // the table's decay step and exponent
    int cached = 0;                                 // values in the table
    int decayCalls = 0;                             // this decay's values taken from or added to the table
};

// The envelopes' steps, inline: each call of the voice takes one of each.
inline float AmpEnvelope::step() noexcept
{
    switch (stage)
    {
        case 1:
            level += attackStep;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = 2;
            }
            break;
        case 2:
            level = (level - sustainLevel) * decayFactor + sustainLevel;
            if (std::fabs (level - sustainLevel) < 0.0001f)
            {
                level = sustainLevel;
                stage = 3;
            }
            break;
        case 3:
            level += (sustainLevel - level) * sustainCoef;
            if (sustainLevel <= 0.0f && level < 0.00001f)
            {
                stage = 0;
                level = 0.0f;
            }
            break;
        case 4:
            level *= releaseFactor;
            if (level < 0.00001f)
            {
                stage = 0;
                level = 0.0f;
            }
            break;
        default: level = 0.0f; break;
    }
    return level;
}

inline float ModEnvelope::step() noexcept
{
    if (attacking)
    {
        level += attackStep;
        if (level >= 1.0f)
        {
            level = 1.0f;
            decayPhase = 0.0f;
            attacking = false;
            decayCalls = 0;
        }
    }
    else if (decayPhase < 1.0f)
    {
        decayPhase = std::min (decayPhase + decayStep, 1.0f);
        const float rest = 1.0f - decayPhase;
        if (decayPhase >= 1.0f)
            level = 0.0f;
        else
            level = curveExponent == 1.0f ? rest : decayCurve (rest);
    }
    else
    {
        level = 0.0f;
    }
    return level;
}

//==============================================================================
// The values that glide toward their targets, one sample at a time, each with its
// own coefficient. A new smoothed value is a new name here and a row in
// smoothingGroups below, which gives its speed and who reads it.
enum SmoothedValue
{
    // fast (1.5 ms), read by each call's frequencies
    svRatio,   // log2 of B's ratio to A
    svPitch,   // semitones added to A
    svRouting, // "A <> B" blend
    // slow (8 ms), the ones each call combines with the envelopes
    svIndex,
    svCutoff, // the cutoff as a note number
    svFilterEnv,
    svModToIndex,
    svModToCutoff,
    svModToPitch,
    // slow, the tone (VoiceTone)
    svFeedback,
    svShapeA,
    svShapeB,
    svMix,
    svResonance,
    svDrive,
    svFxDrive,
    svLowpass,
    svBandpass,
    svHighpass,
    svSlope,
    numSmoothedValues
};

// Who reads a smoothed value, and so its speed. The groups follow one another in
// the enum: each is a range of it, and the bounds below are worked out from the
// table, so that a new value cannot fall into another group's speed or readers.
enum class SmoothingGroup
{
    fast,      // 1.5 ms; each call's frequencies read them
    callInput, // 8 ms; each call's frequencies read them with the envelopes
    tone       // 8 ms; the voice's tone (VoiceTone) is built from them
};

struct SmoothingRow
{
    SmoothedValue value;
    SmoothingGroup group;
};

inline constexpr SmoothingRow smoothingGroups[] = {
    { svRatio, SmoothingGroup::fast },
    { svPitch, SmoothingGroup::fast },
    { svRouting, SmoothingGroup::fast },
    { svIndex, SmoothingGroup::callInput },
    { svCutoff, SmoothingGroup::callInput },
    { svFilterEnv, SmoothingGroup::callInput },
    { svModToIndex, SmoothingGroup::callInput },
    { svModToCutoff, SmoothingGroup::callInput },
    { svModToPitch, SmoothingGroup::callInput },
    { svFeedback, SmoothingGroup::tone },
    { svShapeA, SmoothingGroup::tone },
    { svShapeB, SmoothingGroup::tone },
    { svMix, SmoothingGroup::tone },
    { svResonance, SmoothingGroup::tone },
    { svDrive, SmoothingGroup::tone },
    { svFxDrive, SmoothingGroup::tone },
    { svLowpass, SmoothingGroup::tone },
    { svBandpass, SmoothingGroup::tone },
    { svHighpass, SmoothingGroup::tone },
    { svSlope, SmoothingGroup::tone },
};

namespace smoothing_detail
{
constexpr bool rowsInEnumOrderAndGrouped() noexcept
{
    for (int i = 0; i < (int) std::size (smoothingGroups); ++i)
        if ((int) smoothingGroups[i].value != i || (i > 0 && smoothingGroups[i].group < smoothingGroups[i - 1].group))
            return false;
    return true;
}

// One past the last value of group g and the groups before it.
constexpr int endOfGroup (SmoothingGroup g) noexcept
{
    int i = 0;
    while (i < (int) std::size (smoothingGroups) && smoothingGroups[i].group <= g)
        ++i;
    return i;
}
} // namespace smoothing_detail

static_assert (std::size (smoothingGroups) == numSmoothedValues, "every smoothed value has a row in smoothingGroups");
static_assert (smoothing_detail::rowsInEnumOrderAndGrouped(),
               "smoothingGroups lists the values in enum order, each group's values together, fast first, tone last");
static_assert (numSmoothedValues <= 32, "a step's mask of moved values has one bit per value");

// Values below this take the fast coefficient, the rest the slow one.
inline constexpr int endOfFastValues = smoothing_detail::endOfGroup (SmoothingGroup::fast);
// Values below this are a call's inputs (with the envelopes): copied for each call.
inline constexpr int numCallInputValues = smoothing_detail::endOfGroup (SmoothingGroup::callInput);
// The tone's values: from numCallInputValues to the end, as bits of a step's mask.
inline constexpr uint32_t toneValueMask =
    ((numSmoothedValues == 32 ? 0u : (1u << numSmoothedValues)) - 1u) & ~((1u << numCallInputValues) - 1u);
static_assert (smoothing_detail::endOfGroup (SmoothingGroup::tone) == numSmoothedValues);

struct SmoothingBank
{
    alignas (16) float value[numSmoothedValues] {};
    alignas (16) float target[numSmoothedValues] {}; // written through takeTargets
    alignas (16) float coef[numSmoothedValues] {};
    // The next targets, written one at a time and taken four at a time (a while
    // after their writing, so that the reads need not wait on the writes).
    alignas (16) float nextTarget[numSmoothedValues] {};

    // The fast coefficient for the values below endOfFastValues, the slow one for the rest.
    void setCoefficients (float fast, float slow) noexcept;
    // nextTarget as the new targets.
    void takeTargets() noexcept;
    void snapToTargets() noexcept;
    // One step of every value; bit i of the result is set when value i moved.
    uint32_t step() noexcept;
    // takeTargets and step in one pass.
    uint32_t takeTargetsAndStep() noexcept;
    // True when the next step leaves every value where it is, to the bit.
    bool settled() const noexcept;

private:
    uint32_t nextValues (float* next) const noexcept;
};