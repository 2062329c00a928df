#pragma once

#include <cmath>

// A value that moves to its target in a fixed number of samples: in equal steps
// (linear) or by an equal factor per sample (multiplicative, for gains). The same
// arithmetic in the same order as the framework's juce::SmoothedValue, so that the
// reverb and the output stage give the same samples as with it.
enum class RampShape
{
    linear,
    multiplicative
};

template <RampShape Shape>
class Ramp
{
public:
    // A linear ramp starts at 0, a multiplicative one at 1 (it never holds 0).
    Ramp() noexcept = default;
    explicit Ramp (float initialValue) noexcept : current (initialValue), target (initialValue) {}

    // A ramp length of floor(seconds x rate) samples; the value stops where it is headed.
    void reset (double sampleRate, double rampLengthInSeconds) noexcept
    {
        reset ((int) std::floor (rampLengthInSeconds * sampleRate));
    }

    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    // A new target starts a ramp from the current value; the same target changes nothing.
    void setTargetValue (float value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        if constexpr (Shape == RampShape::linear)
            step = (target - current) / (float) countdown;
        else
            step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) countdown);
    }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return target;
        --countdown;
        if (isSmoothing())
        {
            if constexpr (Shape == RampShape::linear)
                current += step;
            else
                current *= step;
        }
        else
        {
            current = target;
        }
        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = Shape == RampShape::linear ? 0.0f : 1.0f;
    float target = current;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};

using LinearRamp = Ramp<RampShape::linear>;
using GainRamp = Ramp<RampShape::multiplicative>;
