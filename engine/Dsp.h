#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Simd.h"

// Small DSP primitives shared by the voice, the LFOs and the editor's curves.

constexpr int sineTableSize = 2048;

// sin(2 pi i / 2048) for i = 0..2048; the last entry repeats the first so that
// interpolation never wraps. Built once, on first use, thread-safely.
const float* sineTable() noexcept;

// One-pole smoothing coefficient: y += (x - y) * c reaches 63 % of a step after timeMs.
// 1 when timeMs is 0 or less.
float onePoleCoefficient (float timeMs, double sampleRate) noexcept;

// Rational approximation of tanh, exact to the curve the engine was tuned with.
inline float fastTanh (float x) noexcept
{
    if (x > 4.97f)
        return 1.0f;
    if (x < -4.97f)
        return -1.0f;
    const float a = x * x;
    const float r = x * (((a + 378.0f) * a + 17325.0f) * a + 135135.0f)
                  / (((28.0f * a + 3150.0f) * a + 62370.0f) * a + 135135.0f);
    return r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
}

// 2 to the power x (x limited to -126..126). A NaN argument gives NaN: it is never
// turned into an integer exponent.
inline float fastExp2 (float x) noexcept
{
    if (x != x)
        return x;
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
    int i = (int) x;
    if ((float) i > x)
        --i; // floor
    const float f = x - (float) i;
    const float p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * (0.0096181f + f * 0.0013334f))));
    // 2^i as an exact float (i is -126..126, always a normal number); p * 2^i is exact.
    const uint32_t bits = (uint32_t) (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// Fractional part p - floor(p), always in [0, 1): a tiny negative phase whose
// fraction rounds up to 1 wraps to 0, and a phase without a fraction (NaN,
// infinities) counts as 0, so a phase can always be used to index a table.
inline float phaseFraction (float p) noexcept
{
    // The usual case, a phase already inside (0, 1), is its own fraction. A branch
    // rather than arithmetic: a phase that feeds back into the next one (FM
    // feedback) then waits for no rounding it does not need.
    if (__builtin_expect (p > 0.0f && p < 1.0f, 1))
        return p;
    // Floats of magnitude 2^23 or more are whole numbers; NaN fails the test too.
    if (! (std::fabs (p) < 8388608.0f))
        return 0.0f;
    float f = p - (float) (int32_t) p; // exact, in (-1, 1)
    f += f < 0.0f ? 1.0f : 0.0f;
    return f < 1.0f ? f : 0.0f;
}

// Drops the whole cycles of an oscillator phase (truncation toward zero); a phase
// that is not finite restarts at 0.
inline float dropWholeCycles (float p) noexcept
{
    if (__builtin_expect (p >= 0.0f && p < 1.0f, 1))
        return p; // no whole cycle to drop
    if (! (std::fabs (p) < 8388608.0f))
        return 0.0f;
    return p - (float) (int32_t) p;
}

// Interpolated table sine at phase p in cycles (any value).
inline float tableSine (const float* table, float p) noexcept
{
    const float q = phaseFraction (p) * (float) sineTableSize; // below 2048
    const int i = (int) q;
    const float a = table[i];
    return a + (table[i + 1] - a) * (q - (float) i);
}

// The table as segments: entry i holds T[i] and T[i + 1] - T[i], the value and the
// rise of the segment that tableSine interpolates for q in [i, i + 1), so that
// value + rise x (q - i) is tableSine's result bit for bit.
struct SineSegment
{
    float value;
    float rise;
};
const SineSegment* sineSegments() noexcept;

// Triangle in phase with the sine: 0 at 0, 1 at 0.25, 0 at 0.5, -1 at 0.75.
inline float triangleWave (float p) noexcept
{
    return 1.0f - 4.0f * std::fabs (phaseFraction (p + 0.25f) - 0.5f);
}

// True for infinities and NaN (all exponent bits set), whatever the compiler's float mode.
inline bool isNonFinite (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// Four lanes of phaseFraction, tableSine (from sineSegments) and triangleWave, each
// lane bit for bit the scalar function's result.
BREVAKIN_INLINE inline Vec4 phaseFraction4 (Vec4 p) noexcept
{
    const Lanes4 wild = ! (abs4 (p) < splat (8388608.0f)); // too large to have a fraction, or NaN
    const Vec4 tame = select (wild, splat (0.0f), p);
    Vec4 f = tame - toFloats (truncateToLanes (tame));
    f = f + select (f < splat (0.0f), splat (1.0f), splat (0.0f));
    f = select (f < splat (1.0f), f, splat (0.0f));
    return select (wild, splat (0.0f), f);
}

// The segments that four table positions q (0 <= q < 2048) fall in, interpolated:
// two segments per register, then the values and the rises apart.
BREVAKIN_INLINE inline Vec4 interpolateSegments4 (const SineSegment* segments, Vec4 q) noexcept
{
    typedef float Vec2 __attribute__ ((vector_size (8)));
    const Lanes4 i = truncateToLanes (q);
    const Vec4 frac = q - toFloats (i);
    Vec2 s0, s1, s2, s3;
    std::memcpy (&s0, segments + i[0], sizeof s0);
    std::memcpy (&s1, segments + i[1], sizeof s1);
    std::memcpy (&s2, segments + i[2], sizeof s2);
    std::memcpy (&s3, segments + i[3], sizeof s3);
    const Vec4 low = __builtin_shufflevector (s0, s1, 0, 1, 2, 3);  // value, rise, value, rise
    const Vec4 high = __builtin_shufflevector (s2, s3, 0, 1, 2, 3);
    const Vec4 value = __builtin_shufflevector (low, high, 0, 2, 4, 6);
    const Vec4 rise = __builtin_shufflevector (low, high, 1, 3, 5, 7);
    return value + rise * frac;
}

BREVAKIN_INLINE inline Vec4 tableSine4 (const SineSegment* segments, Vec4 p) noexcept
{
    return interpolateSegments4 (segments, phaseFraction4 (p) * splat ((float) sineTableSize));
}

// The same for phases already in [0, 1), which are their own fractions.
BREVAKIN_INLINE inline Vec4 tableSineInCycle4 (const SineSegment* segments, Vec4 p) noexcept
{
    return interpolateSegments4 (segments, p * splat ((float) sineTableSize));
}

// True when all four phases lie in [0, 1).
BREVAKIN_INLINE inline bool inFirstCycle4 (Vec4 p) noexcept
{
    const Lanes4 in = (p >= splat (0.0f)) & (p < splat (1.0f));
    return (in[0] & in[1] & in[2] & in[3]) != 0;
}

inline Vec4 triangleWave4 (Vec4 p) noexcept
{
    return splat (1.0f) - splat (4.0f) * abs4 (phaseFraction4 (p + splat (0.25f)) - splat (0.5f));
}
