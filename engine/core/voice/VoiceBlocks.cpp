#include "engine/core/voice/VoiceBlocks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

OscShape makeOscShape (float s) noexcept
{
    OscShape o;
    if (s < 0.5f)
    {
        o.sineWeight = 1.0f - 2.0f * s;
        o.triangleWeight = 2.0f * s;
        o.saturationWeight = 0.0f;
        o.saturationDrive = 2.0f;
    }
    else
    {
        const float w = 2.0f * s - 1.0f;
        o.saturationWeight = w;
        o.sineWeight = 0.0f;
        o.triangleWeight = 1.0f - w;
        o.saturationDrive = 10.0f * w + 2.0f;
    }
    o.saturationNorm = 1.0f / fastTanh (o.saturationDrive);
    return o;
}

Saturation makeFilterDrive (float d) noexcept
{
    const float gain = 7.0f * d + 1.0f;
    return { gain, 1.0f / fastTanh (gain), std::min (8.0f * d, 1.0f) };
}

Saturation makeOutputDrive (float o) noexcept
{
    const float gain = 15.0f * o * o + 1.0f;
    return { gain, 1.0f / std::sqrt (gain), std::min (10.0f * o, 1.0f) };
}

//==============================================================================
bool AmpEnvelope::resting() const noexcept
{
    if (stage == 3)
        return sameBits (level + (sustainLevel - level) * sustainCoef, level)
               && ! (sustainLevel <= 0.0f && level < 0.00001f);
    return (stage < 1 || stage > 4) && sameBits (level, 0.0f);
}

float ModEnvelope::decayCurve (float rest) noexcept
{
    if (! (decayStep == cacheStep && curveExponent == cacheExponent))
    {
        // A new step or exponent: a new table, filled from the next decay's start (a
        // decay under way is beyond what the table holds: it works its values out).
        cacheStep = decayStep;
        cacheExponent = curveExponent;
        cached = 0;
    }
    const int k = decayCalls;
    if (k < cached)
    {
        ++decayCalls;
        return curveCache[k];
    }
    const float value = std::pow (rest, curveExponent);
    if (k == cached && k < curveCacheSize) // the next value of this decay
    {
        curveCache[k] = value;
        ++cached;
        ++decayCalls;
    }
    return value;
}

//==============================================================================
void SmoothingBank::setCoefficients (float fast, float slow) noexcept
{
    for (int i = 0; i < numSmoothedValues; ++i)
        coef[i] = i < endOfFastValues ? fast : slow;
}

namespace
{
// Bit i set for the lanes of a and b that differ, to the bit.
inline uint32_t differingLanes (Vec4 a, Vec4 b) noexcept
{
    Lanes4 x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    const Lanes4 bits = (x != y) & Lanes4 { 1, 2, 4, 8 };
    return (uint32_t) (bits[0] | bits[1] | bits[2] | bits[3]);
}
} // namespace

void SmoothingBank::takeTargets() noexcept
{
    std::copy (std::begin (nextTarget), std::end (nextTarget), std::begin (target));
}

void SmoothingBank::snapToTargets() noexcept
{
    std::copy (std::begin (target), std::end (target), std::begin (value));
}

// The values one step on into `next` (which may be `value` itself), and a mask of
// those that moved (bit i for value i), four values at a time.
uint32_t SmoothingBank::nextValues (float* next) const noexcept
{
    static_assert (numSmoothedValues % 4 == 0, "whole groups of four");
    uint32_t moved = 0;
    for (int i = 0; i < numSmoothedValues; i += 4)
    {
        const Vec4 now = load4 (value + i);
        const Vec4 then = now + (load4 (target + i) - now) * load4 (coef + i);
        store4 (next + i, then);
        moved |= differingLanes (now, then) << i;
    }
    return moved;
}

uint32_t SmoothingBank::step() noexcept
{
    return nextValues (value);
}

uint32_t SmoothingBank::takeTargetsAndStep() noexcept
{
    uint32_t moved = 0;
    for (int i = 0; i < numSmoothedValues; i += 4)
    {
        const Vec4 t = load4 (nextTarget + i);
        store4 (target + i, t);
        const Vec4 now = load4 (value + i);
        const Vec4 then = now + (t - now) * load4 (coef + i);
        store4 (value + i, then);
        moved |= differingLanes (now, then) << i;
    }
    return moved;
}

bool SmoothingBank::settled() const noexcept
{
    float next[numSmoothedValues];
    return nextValues (next) == 0;
}
