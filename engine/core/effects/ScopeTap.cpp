/*
 * Writes the mono mix into a sample ring and each 64-sample window's minimum and maximum into two
 * window rings. process walks the input in runs of at most maxRun samples, keeping the counters
 * and the partial window's extremes in locals, then stores them back to the members so a window
 * carries over into the next call. Both positions are published after that call's ring entries.
 */
#include "engine/core/effects/ScopeTap.h"

#include "engine/core/support/Simd.h"

#include <algorithm>

BREVAKIN_HOT void ScopeTap::process (const float* left, const float* right, int numSamples) noexcept
{
    // Kept in locals: the ring's stores could otherwise alias them.
    uint32_t count = scopeCount, window = windowIndex;
    float low = windowMin, high = windowMax;
    int32_t filled = windowCount;

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int n = std::min (maxRun, numSamples - start);
        float mono[maxRun];
        for (int i = 0; i < n; ++i)
            mono[i] = 0.5f * (left[start + i] + right[start + i]);

        // Masking needs scopeSize to be a power of two; because 8192 divides 2^32, count wrapping
        // past UINT32_MAX keeps the slots continuous.
        for (int i = 0; i < n; ++i)
            scopeRing[(count + (uint32_t) i) & (scopeSize - 1)].store (mono[i], std::memory_order_relaxed);
        count += (uint32_t) n;

        // Window by window: a window's first sample starts its extremes, the rest
        // of it (as far as this run goes) only moves them.
        for (int i = 0; i < n;)
        {
            if (filled == 0)
            {
                low = high = mono[i++];
                filled = 1;
            }
            // Example: 10 samples carried over, n = 64: end = 54, which completes the window, and
            // the other 10 start the next one.
            const int end = std::min (n, i + (int32_t) scopeWindow - filled);
            for (int k = i; k < end; ++k)
            {
                low = std::min (low, mono[k]);
                high = std::max (high, mono[k]);
            }
            filled += end - i;
            i = end;

            if (filled == (int32_t) scopeWindow)
            {
                scopeMinRing[window & (minMaxSize - 1)].store (low, std::memory_order_relaxed);
                scopeMaxRing[window & (minMaxSize - 1)].store (high, std::memory_order_relaxed);
                ++window;
                filled = 0;
            }
        }
    }

    scopeCount = count;
    windowIndex = window;
    windowMin = low;
    windowMax = high;
    windowCount = filled;
    scopeWritePos.store (scopeCount, std::memory_order_relaxed);
    minMaxWritePos.store (windowIndex, std::memory_order_relaxed);
}
