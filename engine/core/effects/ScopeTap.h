#pragma once

#include <atomic>
#include <cstdint>

// The last stage of the chain: it reads the output and leaves it as it is. The
// scope's readouts, which the editor reads without locks: the mono output
// 0.5 x (left + right) into a ring, one entry per sample, and the minimum and
// maximum of each window of 64 of those samples into two more. A window may span
// runs and blocks.
class ScopeTap
{
public:
    static constexpr uint32_t scopeSize = 8192;  // entries of the sample ring
    static constexpr uint32_t minMaxSize = 4096; // entries of each window ring
    static constexpr uint32_t scopeWindow = 64;  // samples per window
    static constexpr int maxRun = 64;            // samples read at a time

    // The rings and their running positions (never wrapped: readers index with
    // `& (size - 1)` in unsigned arithmetic), owned by whoever shows them.
    ScopeTap (std::atomic<float>* ring, std::atomic<float>* minRing, std::atomic<float>* maxRing,
              std::atomic<uint32_t>& ringPos, std::atomic<uint32_t>& windowPos) noexcept
        : scopeRing (ring),
          scopeMinRing (minRing),
          scopeMaxRing (maxRing),
          scopeWritePos (ringPos),
          minMaxWritePos (windowPos)
    {
    }

    // numSamples of the output into the rings; the positions are stored once,
    // after the entries.
    void process (const float* left, const float* right, int numSamples) noexcept;

private:
    std::atomic<float>* const scopeRing;
    std::atomic<float>* const scopeMinRing;
    std::atomic<float>* const scopeMaxRing;
    std::atomic<uint32_t>& scopeWritePos;
    std::atomic<uint32_t>& minMaxWritePos;

    // The window being filled.
    uint32_t scopeCount = 0;
    uint32_t windowIndex = 0;
    float windowMin = 0.0f, windowMax = 0.0f;
    int32_t windowCount = 0;
};
