#include <gtest/gtest.h>

#include "engine/core/support/Ramp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Random targets, ramp lengths and runs of steps: the core's ramp and the
// framework's smoothed value give the same bits at every step.
template <RampShape Shape, typename FrameworkShape>
void compareWithFramework (int seed)
{
    Ramp<Shape> ramp;
    juce::SmoothedValue<float, FrameworkShape> reference;
    juce::Random random (seed);
    const bool gains = Shape == RampShape::multiplicative;
    auto value = [&]
    { return gains ? std::pow (10.0f, random.nextFloat() * 4.0f - 3.0f) : random.nextFloat() * 4.0f - 2.0f; };

    ASSERT_TRUE (sameBits (ramp.getCurrentValue(), reference.getCurrentValue()));
    for (int round = 0; round < 2000; ++round)
    {
        switch (random.nextInt (6))
        {
            case 0:
            {
                const double rate = 8000.0 + 184000.0 * random.nextDouble();
                const double seconds = 0.05 * random.nextDouble();
                ramp.reset (rate, seconds);
                reference.reset (rate, seconds);
                break;
            }
            case 1:
            {
                const float v = value();
                ramp.setCurrentAndTargetValue (v);
                reference.setCurrentAndTargetValue (v);
                break;
            }
            case 2:
            {
                // The same target again (no new ramp) or a new one.
                const float v = random.nextBool() ? ramp.getTargetValue() : value();
                ramp.setTargetValue (v);
                reference.setTargetValue (v);
                break;
            }
            default:
                for (int n = random.nextInt (400); --n >= 0;)
                    ASSERT_TRUE (sameBits (ramp.getNextValue(), reference.getNextValue())) << "round " << round;
        }
        ASSERT_EQ (ramp.isSmoothing(), reference.isSmoothing()) << "round " << round;
        ASSERT_TRUE (sameBits (ramp.getCurrentValue(), reference.getCurrentValue())) << "round " << round;
        ASSERT_TRUE (sameBits (ramp.getTargetValue(), reference.getTargetValue())) << "round " << round;
    }
}
} // namespace

TEST (Ramp, LinearIsTheFrameworksSmoothedValue)
{
    for (int seed : { 1, 2, 3 })
        compareWithFramework<RampShape::linear, juce::ValueSmoothingTypes::Linear> (seed);
}

TEST (Ramp, MultiplicativeIsTheFrameworksSmoothedValue)
{
    for (int seed : { 1, 2, 3 })
        compareWithFramework<RampShape::multiplicative, juce::ValueSmoothingTypes::Multiplicative> (seed);
}
