#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Tests of a run of samples for silence, for the stages that skip their work on
// silence. Both look at eight samples at a time and stop at the first eight that
// decide, so that a sounding run costs next to nothing.

// True when all n samples are +0 (a -0 or anything else gives false).
inline bool allZeroBits (const float* x, int n) noexcept
{
    for (int i = 0; i < n; i += 8)
    {
        uint32_t bits = 0;
        const int end = i + 8 < n ? i + 8 : n;
        for (int k = i; k < end; ++k)
        {
            uint32_t b;
            std::memcpy (&b, x + k, sizeof b);
            bits |= b;
        }
        if (bits != 0)
            return false;
    }
    return true;
}

// True when some sample's magnitude is above `floor`, or is not a number.
inline bool anyAbove (const float* x, int n, float floor) noexcept
{
    for (int i = 0; i < n; i += 8)
    {
        bool above = false;
        const int end = i + 8 < n ? i + 8 : n;
        for (int k = i; k < end; ++k)
            above |= ! (x[k] <= floor && x[k] >= -floor);
        if (above)
            return true;
    }
    return false;
}

// Ending a tail in exact zeros: a ring of `size` cells that has just taken n of
// them (n at most size) behind its write index `index`.
struct RingCells
{
    float* data;
    int size, index;

    // f (cells, count) over the n cells just taken, in up to two stretches.
    template <typename Function>
    void forJustWritten (int n, Function f) const noexcept
    {
        const int first = std::min (n, index);
        f (data + index - first, first);
        f (data + size - (n - first), n - first);
    }
};

// When none of the n cells each ring has just taken is above `floor`, writes them
// as exact zeros and returns true; otherwise changes nothing.
inline bool settleJustWritten (const RingCells* rings, int numRings, int n, float floor) noexcept
{
    bool above = false;
    for (int i = 0; i < numRings; ++i)
        rings[i].forJustWritten (n, [&above, floor] (const float* x, int count)
                                 { above = above || anyAbove (x, count, floor); });
    if (above)
        return false;
    for (int i = 0; i < numRings; ++i)
        rings[i].forJustWritten (n, [] (float* x, int count) { std::fill (x, x + count, 0.0f); });
    return true;
}

// A filter memory within `floor` of 0 becomes exact 0.
inline void snapBelow (float& x, float floor) noexcept
{
    if (std::abs (x) <= floor)
        x = 0.0f;
}
