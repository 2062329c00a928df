#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/support/Simd.h"

// Small DSP primitives shared by the voice, the LFOs and the editor's curves.

constexpr int sineTableSize = 2048;

// sin(2 pi i / 2048) for i = 0..2048; the last entry repeats the first so that
// interpolation never wraps. Built once, on first use, thread-safely.
const float* sineTable() noexcept;

// One-pole smoothing coefficient: y += (x - y) * c reaches 63 % of a step after timeMs.
// 1 when timeMs is 0 or less.
float onePoleCoefficient (float timeMs, double sampleRate) noexcept;

// Rational approximation of tanh, exact to the curve the engine was tuned with,
// on one float or four.
template <typename T>
BREVAKIN_INLINE inline T fastTanh (T x) noexcept
{
    const T a = x * x;
    T r =
        x * (((a + 378.0f) * a + 17325.0f) * a + 135135.0f) / (((28.0f * a + 3150.0f) * a + 62370.0f) * a + 135135.0f);
    const T one = broadcast<T> (1.0f), minusOne = broadcast<T> (-1.0f);
    r = select (r > 1.0f, one, r);
    r = select (r < -1.0f, minusOne, r);
    r = select (x < -4.97f, minusOne, r);
    return select (x > 4.97f, one, r);
}

// 2 to the power x (x limited to -126..126), of one float or four. A NaN argument
// gives NaN: it is never turned into an integer exponent.
template <typename T>
inline T fastExp2 (T x) noexcept
{
    const T zero = broadcast<T> (0.0f);
    const auto nan = x != x;
    T c = select (nan, zero, x);
    c = select (c < -126.0f, broadcast<T> (-126.0f), select (c > 126.0f, broadcast<T> (126.0f), c));
    T whole = toFloats (truncateToLanes (c));
    whole = whole - select (whole > c, broadcast<T> (1.0f), zero); // floor
    const T f = c - whole;
    const T p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * (0.0096181f + f * 0.0013334f))));
    // 2^whole as an exact float (whole is -126..126, always a normal number); p * 2^whole is exact.
    const auto bits = (truncateToLanes (whole) + 127) << 23;
    T scale;
    static_assert (sizeof bits == sizeof scale, "one exponent per lane");
    std::memcpy (&scale, &bits, sizeof scale);
    return select (nan, x, p * scale);
}

// Fractional part p - floor(p), always in [0, 1): a tiny negative phase whose
// fraction rounds up to 1 wraps to 0, and a phase without a fraction (NaN,
// infinities) counts as 0, so a phase can always be used to index a table.
template <typename T>
BREVAKIN_INLINE inline T phaseFraction (T p) noexcept
{
    // The usual case, a phase already inside (0, 1), is its own fraction: a phase
    // that feeds back into the next one (FM feedback) then waits for no rounding.
    if constexpr (sizeof (T) == sizeof (float))
        if (p > 0.0f && p < 1.0f)
            return p;
    const T zero = broadcast<T> (0.0f);
    const auto wild = ! (absOf (p) < 8388608.0f); // a whole number (2^23 or more), or NaN
    const T tame = select (wild, zero, p);
    T f = tame - toFloats (truncateToLanes (tame)); // exact, in (-1, 1)
    f = f + select (f < 0.0f, broadcast<T> (1.0f), zero);
    f = select (f < 1.0f, f, zero);
    return select (wild, zero, f);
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

// The table as segments: entry i holds T[i] and T[i + 1] - T[i], the value and the
// rise of the segment that the sine interpolates for q in [i, i + 1).
struct SineSegment
{
    float value;
    float rise;
};
const SineSegment* sineSegments() noexcept;

// The segments at table positions q (0 <= q < 2048), interpolated.
BREVAKIN_INLINE inline float interpolateSegments (const SineSegment* segments, float q) noexcept
{
    const int i = (int) q;
    const SineSegment s = segments[i];
    return s.value + s.rise * (q - (float) i);
}

// Four at once: each segment loaded whole (value and rise), two to a register.
BREVAKIN_INLINE inline Vec4 interpolateSegments (const SineSegment* segments, Vec4 q) noexcept
{
    const Lanes4 i = truncateToLanes (q);
    Vec2 s[4];
    for (int j = 0; j < 4; ++j)
        std::memcpy (&s[j], segments + i[j], sizeof s[j]);
    const Vec4 low = __builtin_shufflevector (s[0], s[1], 0, 1, 2, 3); // value, rise, value, rise
    const Vec4 high = __builtin_shufflevector (s[2], s[3], 0, 1, 2, 3);
    const Vec4 value = __builtin_shufflevector (low, high, 0, 2, 4, 6);
    const Vec4 rise = __builtin_shufflevector (low, high, 1, 3, 5, 7);
    return value + rise * (q - toFloats (i));
}

// Interpolated table sine at phase p in cycles (any value).
template <typename T>
BREVAKIN_INLINE inline T tableSine (const SineSegment* segments, T p) noexcept
{
    return interpolateSegments (segments, phaseFraction (p) * (float) sineTableSize);
}

// Triangle in phase with the sine: 0 at 0, 1 at 0.25, 0 at 0.5, -1 at 0.75.
template <typename T>
BREVAKIN_INLINE inline T triangleWave (T p) noexcept
{
    return 1.0f - 4.0f * absOf (phaseFraction (p + 0.25f) - 0.5f);
}

// True for infinities and NaN (all exponent bits set), whatever the compiler's float mode.
inline bool isNonFinite (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// True when a and b are the same float to the bit (+0 and -0 differ, a NaN can match).
inline bool sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}
