#pragma once

#include <cstdint>
#include <cstring>

// Four floats in one register (SSE on x86, NEON on ARM), through the compiler's
// vector extensions. +, -, *, / and comparisons act lane by lane with the same IEEE
// rounding as the scalar operations, so a loop written with them gives the same
// bits as the scalar loop it replaces.

typedef float Vec4 __attribute__ ((vector_size (16)));

// On a function whose serial chains (filter memories, phases) must stay scalar:
// keeps the compiler from packing neighbouring scalars into vectors there.
#if defined(__GNUC__) && ! defined(__clang__)
 #define BREVAKIN_SCALAR_CHAINS __attribute__ ((optimize ("no-tree-slp-vectorize")))
#else
 #define BREVAKIN_SCALAR_CHAINS
#endif
typedef int32_t Lanes4 __attribute__ ((vector_size (16)));

// On the engine's hot loops (x86-64 with GCC): the function is built twice, for
// the baseline and for AVX2, and the library picks the one the CPU runs when it
// loads. AVX2 brings the three-operand forms (no register copies) and nothing
// that rounds differently: without FMA every operation stays the one written,
// so both builds give the same bits. BREVAKIN_NO_CLONES builds the baseline alone,
// as does any target that is not ELF (Windows DLLs): the pick at load time is an
// ELF indirect function.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__)                               \
    && ! defined(BREVAKIN_NO_CLONES)
 #define BREVAKIN_HOT __attribute__ ((target_clones ("avx2", "default")))
#else
 #define BREVAKIN_HOT
#endif

// On the helpers (lambdas included) of such a function: inlined into each build of
// it, so that they take its instruction set too.
#if defined(__GNUC__)
 #define BREVAKIN_INLINE __attribute__ ((always_inline))
#else
 #define BREVAKIN_INLINE
#endif

// Two floats, for the pairs of a serial chain (a filter stage's two memories).
typedef float Vec2 __attribute__ ((vector_size (8)));

// A vector of floats from memory (any alignment), and back.
template <typename V>
inline V loadLanes (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
inline void storeLanes (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

inline Vec4 load4 (const float* p) noexcept
{
    return loadLanes<Vec4> (p);
}
inline void store4 (float* p, Vec4 v) noexcept
{
    storeLanes (p, v);
}
inline Vec2 load2 (const float* p) noexcept
{
    return loadLanes<Vec2> (p);
}
inline void store2 (float* p, Vec2 v) noexcept
{
    storeLanes (p, v);
}

// Two pairs side by side, and the halves of four.
inline Vec4 join (Vec2 low, Vec2 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3);
}

inline Vec2 lowHalf (Vec4 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1);
}

inline Vec2 highHalf (Vec4 v) noexcept
{
    return __builtin_shufflevector (v, v, 2, 3);
}

// The first (second) lane of each pair taken twice: lanes 0, 0 (1, 1) of two,
// lanes 0, 0, 2, 2 (1, 1, 3, 3) of four.
inline Vec2 evenLanes (Vec2 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 0);
}

inline Vec4 evenLanes (Vec4 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 0, 2, 2);
}

inline Vec2 oddLanes (Vec2 v) noexcept
{
    return __builtin_shufflevector (v, v, 1, 1);
}

inline Vec4 oddLanes (Vec4 v) noexcept
{
    return __builtin_shufflevector (v, v, 1, 1, 3, 3);
}

// The first lanes of the pairs of a and b side by side, (a0, b0) or (a0, b0, a2,
// b2); and the second lanes, (a1, b1) or (a1, b1, a3, b3).
inline Vec2 firstOfPairs (Vec2 a, Vec2 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 2);
}

inline Vec4 firstOfPairs (Vec4 a, Vec4 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 4, 2, 6);
}

inline Vec2 secondOfPairs (Vec2 a, Vec2 b) noexcept
{
    return __builtin_shufflevector (a, b, 1, 3);
}

inline Vec4 secondOfPairs (Vec4 a, Vec4 b) noexcept
{
    return __builtin_shufflevector (a, b, 1, 5, 3, 7);
}

inline Vec4 splat (float x) noexcept
{
    return Vec4 { x, x, x, x };
}

// Two doubles in one register, with their lane masks.
typedef double Vec2d __attribute__ ((vector_size (16)));
typedef int64_t Lanes2 __attribute__ ((vector_size (16)));

// Lane-wise choice: where the mask lane is set (all bits), a; elsewhere b.
template <typename Vec, typename Lanes>
BREVAKIN_INLINE inline Vec selectBits (Lanes mask, Vec a, Vec b) noexcept
{
    static_assert (sizeof (Vec) == sizeof (Lanes), "one mask lane per value lane");
    Lanes ai, bi;
    std::memcpy (&ai, &a, sizeof ai);
    std::memcpy (&bi, &b, sizeof bi);
    const Lanes r = (ai & mask) | (bi & ~mask);
    Vec out;
    std::memcpy (&out, &r, sizeof out);
    return out;
}

BREVAKIN_INLINE inline Vec4 select (Lanes4 mask, Vec4 a, Vec4 b) noexcept
{
    return selectBits (mask, a, b);
}

BREVAKIN_INLINE inline Vec2d select (Lanes2 mask, Vec2d a, Vec2d b) noexcept
{
    return selectBits (mask, a, b);
}

inline Lanes4 truncateToLanes (Vec4 v) noexcept
{
    return __builtin_convertvector(v, Lanes4); // toward zero
}

inline Vec4 toFloats (Lanes4 v) noexcept
{
    return __builtin_convertvector(v, Vec4);
}

inline Vec4 abs4 (Vec4 v) noexcept
{
    Lanes4 bits;
    std::memcpy (&bits, &v, sizeof bits);
    bits &= Lanes4 { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

// The same operations on one float, so that a block written over its sample type
// (float or Vec4) reads the same for both.
inline float select (bool condition, float a, float b) noexcept
{
    return condition ? a : b;
}

template <typename T>
inline T broadcast (float x) noexcept
{
    if constexpr (sizeof (T) == sizeof (float))
        return x;
    else
        return splat (x);
}

inline float absOf (float v) noexcept
{
    return __builtin_fabsf (v);
}
inline Vec4 absOf (Vec4 v) noexcept
{
    return abs4 (v);
}
inline int32_t truncateToLanes (float v) noexcept
{
    return (int32_t) v;
}
inline float toFloats (int32_t v) noexcept
{
    return (float) v;
}
