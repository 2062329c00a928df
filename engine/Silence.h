#pragma once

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
