#include <gtest/gtest.h>

#include "engine/core/effects/ScopeTap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace
{
struct Readouts
{
    std::array<std::atomic<float>, ScopeTap::scopeSize> ring {};
    std::array<std::atomic<float>, ScopeTap::minMaxSize> minRing {}, maxRing {};
    std::atomic<uint32_t> ringPos { 0 }, windowPos { 0 };
    ScopeTap tap { ring.data(), minRing.data(), maxRing.data(), ringPos, windowPos };
};
} // namespace

// Whatever the lengths of the runs it is given (a single sample, less or more
// than a window, runs that end inside a window and start the next one), the tap
// keeps every sample and the extremes of every whole window of 64, the windows
// running on across runs, and its positions count past the rings' ends.
TEST (ScopeTap, WindowsSpanRunsOfAnyLength)
{
    const int total = 3 * (int) ScopeTap::scopeSize + 37; // the sample ring wraps three times
    std::vector<float> left ((size_t) total), right ((size_t) total), mono ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] = std::sin (0.013f * (float) i) + 0.001f * (float) (i % 97);
        right[(size_t) i] = (i % 611 == 5) ? -3.0f : 0.5f * std::cos (0.029f * (float) i); // a lone spike
        mono[(size_t) i] = 0.5f * (left[(size_t) i] + right[(size_t) i]);
    }

    const std::vector<std::vector<int>> schedules = {
        { 64 }, { 1 }, { 63, 1, 65 }, { 200, 0, 17, 64, 130 }, { (int) total },
    };
    for (const auto& lengths : schedules)
    {
        SCOPED_TRACE (testing::Message() << "first run " << lengths[0] << ", " << lengths.size() << " lengths");
        Readouts r;
        for (int i = 0, k = 0; i < total; ++k)
        {
            const int n = std::min (lengths[(size_t) k % lengths.size()], total - i);
            r.tap.process (left.data() + i, right.data() + i, n);
            i += n;
        }

        ASSERT_EQ (r.ringPos.load(), (uint32_t) total);
        const uint32_t windows = (uint32_t) total / ScopeTap::scopeWindow;
        ASSERT_EQ (r.windowPos.load(), windows);
        for (uint32_t i = (uint32_t) total - ScopeTap::scopeSize; i < (uint32_t) total; ++i)
            ASSERT_EQ (r.ring[i & (ScopeTap::scopeSize - 1)].load(), mono[i]) << i;
        for (uint32_t w = windows - ScopeTap::minMaxSize; w < windows; ++w)
        {
            const auto first = mono.begin() + (std::ptrdiff_t) (w * ScopeTap::scopeWindow);
            const auto [low, high] = std::minmax_element (first, first + ScopeTap::scopeWindow);
            ASSERT_EQ (r.minRing[w & (ScopeTap::minMaxSize - 1)].load(), *low) << "window " << w;
            ASSERT_EQ (r.maxRing[w & (ScopeTap::minMaxSize - 1)].load(), *high) << "window " << w;
        }
    }
}
