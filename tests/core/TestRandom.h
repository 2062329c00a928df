#pragma once

#include <cstdint>
#include <limits>

// The framework's juce::Random sequence (a 48-bit linear congruential generator),
// so that the core's tests draw the same inputs as they did with it.
class TestRandom
{
public:
    explicit TestRandom (int64_t seedValue) noexcept : seed (seedValue) {}

    int nextInt() noexcept
    {
        seed = (int64_t) ((((uint64_t) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
        return (int) (seed >> 16);
    }

    // 0 .. maxValue - 1
    int nextInt (int maxValue) noexcept { return (int) ((((unsigned int) nextInt()) * (uint64_t) maxValue) >> 32); }

    // 0 .. 1 (1 excluded)
    float nextFloat() noexcept
    {
        const float result = (float) (uint32_t) nextInt() / ((float) std::numeric_limits<uint32_t>::max() + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

    double nextDouble() noexcept { return (uint32_t) nextInt() / (std::numeric_limits<uint32_t>::max() + 1.0); }

    bool nextBool() noexcept { return (nextInt() & 0x40000000) != 0; }

private:
    int64_t seed;
};
