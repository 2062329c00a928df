#pragma once

#include <cstdint>

// The integer hash behind every repeatable "random" draw of the engine and the
// pattern tools: sample-and-hold, probability, mutation and random notes.
// Pure functions, safe on any thread.

// Mixes a seed with a number; the result is the input of hashToUnit.
constexpr uint32_t hashCombine (uint32_t a, uint32_t b) noexcept
{
    return (a * 0x9E3779B1u) ^ ((a << 6) + (a >> 2) + 0x7F4A7C15u + b);
}

// Maps a 32-bit value to [0, 1): the top 24 bits of a full avalanche, exact in a float.
constexpr float hashToUnit (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return static_cast<float> (x >> 8) * (1.0f / 16777216.0f);
}
