/*
 * Checks the core's half-band decimators against the JUCE oversampler, requiring exactly equal
 * floats rather than close ones. frameworkDesign reads the coefficients of the framework's
 * polyphase allpass design in the order the core stores them. makeFrameworkOversampler builds a
 * reference with each engine quality's stage settings. In each block the reference's upsampled
 * buffer is overwritten with the same random samples given to the decimator. That way only the two
 * downsampling paths are compared.
 */
#include <gtest/gtest.h>

#include "engine/core/effects/Decimator.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace
{
// The framework's half-band design, in the order the decimator takes it.
std::vector<float> frameworkDesign (float transitionWidth, float stopbandDb)
{
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;
    // Each allpass stage has a single coefficient, coefficients[0]. The direct path's coefficients
    // come first.
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at index 1, so the delayed path's first stage gives no coefficient.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

// The framework's oversampler as the engine's qualities are built: one half-band
// stage for "Eco 2x", two for "HQ 4x".
std::unique_ptr<juce::dsp::Oversampling<float>> makeFrameworkOversampler (int factor)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (1);
    // Factor 4 adds two stages and factor 2 adds one. The down settings, 0.06 and -75 dB for the
    // first stage and 0.12 and -65 dB for the second, are the ones the design test pairs with
    // halfBandTo1x and halfBandTo2x.
    for (int n = 0; n < (factor == 4 ? 2 : 1); ++n)
        os->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, n == 0 ? 0.05f : 0.10f,
                                  -90.0f + 10.0f * (float) n, n == 0 ? 0.06f : 0.12f, -75.0f + 10.0f * (float) n);
    os->setUsingIntegerLatency (false);
    // Sized for the decimator's largest block, the longest any test below sends.
    os->initProcessing (VoiceDecimator::maxBlock);
    return os;
}
} // namespace

// The core's two designs, written out, are the framework's to the bit.
TEST (HalfBandDecimator, DesignsAreTheFrameworks)
{
    struct Case
    {
        const HalfBandDesign& design;
        float transition, stopband;
    };
    for (const auto& c : { Case { halfBandTo1x, 0.06f, -75.0f }, Case { halfBandTo2x, 0.12f, -65.0f } })
    {
        const auto expected = frameworkDesign (c.transition, c.stopband);
        // A fatal check, so the loop below never indexes past the framework's coefficient list.
        ASSERT_EQ (c.design.count, (int) expected.size());
        for (int i = 0; i < c.design.count; ++i)
            EXPECT_EQ (c.design.coefficients[i], expected[(size_t) i]) << c.transition << ", coefficient " << i;
    }
}

// The way back to the host rate gives the framework's samples exactly, block after
// block, for any block length up to 64 and across a reset.
TEST (VoiceDecimator, SameSamplesAsTheFrameworkOversampler)
{
    for (const int factor : { 2, 4 })
    {
        SCOPED_TRACE (factor);
        auto reference = makeFrameworkOversampler (factor);
        VoiceDecimator decimator (factor);
        EXPECT_EQ (decimator.factor(), factor);
        juce::AudioBuffer<float> silence (1, VoiceDecimator::maxBlock);
        silence.clear();
        juce::Random random (17);

        for (int block = 0; block < 400; ++block)
        {
            // Resetting both midway checks that they restart from the same cleared state.
            if (block == 250)
            {
                reference->reset();
                decimator.reset();
            }
            // Every third block is maxBlock long. The others are a random length from 1 to
            // maxBlock.
            const int n = block % 3 == 0 ? VoiceDecimator::maxBlock : 1 + random.nextInt (VoiceDecimator::maxBlock);
            const juce::dsp::AudioBlock<const float> in (silence.getArrayOfReadPointers(), 1, (size_t) n);
            // Upsampling silence only provides the reference's buffer of n*factor samples. The
            // loop below overwrites it, so the upsampling filter's output never matters.
            float* up = reference->processSamplesUp (in).getChannelPointer (0);
            for (int i = 0; i < n * factor; ++i)
                up[i] = decimator.input()[i] = (random.nextFloat() * 2.0f - 1.0f) * (block % 50 == 49 ? 1.0e-9f : 1.0f);

            // maxBlock is large enough for any n drawn above.
            float expected[VoiceDecimator::maxBlock], actual[VoiceDecimator::maxBlock];
            float* channel = expected;
            juce::dsp::AudioBlock<float> out (&channel, 1, (size_t) n);
            reference->processSamplesDown (out);
            decimator.process (actual, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (actual[i], expected[i]) << "block " << block << ", sample " << i;
        }
    }
}

// A steeper design than the engine's (more stages than either of its own) takes the
// general path, and still gives the framework's samples exactly.
TEST (HalfBandDecimator, OtherDesignsGiveTheFrameworkSamples)
{
    juce::dsp::Oversampling<float> reference (1);
    reference.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.02f,
                                    -110.0f);
    reference.setUsingIntegerLatency (false);
    reference.initProcessing (64);
    // The same design the reference stage builds from 0.02 and -110 dB. It has more stages than
    // either built-in design, which sends the decimator down its general path.
    const auto coefficients = frameworkDesign (0.02f, -110.0f);
    HalfBandDecimator decimator;
    decimator.design ({ coefficients.data(), (int) coefficients.size() });

    juce::AudioBuffer<float> silence (1, 64);
    silence.clear();
    juce::Random random (29);
    for (int block = 0; block < 50; ++block)
    {
        const int n = 1 + random.nextInt (64);
        const juce::dsp::AudioBlock<const float> in (silence.getArrayOfReadPointers(), 1, (size_t) n);
        float* up = reference.processSamplesUp (in).getChannelPointer (0);
        // Holds the 2*n input samples for the longest block, 64.
        float input[128];
        for (int i = 0; i < 2 * n; ++i)
            up[i] = input[i] = random.nextFloat() * 2.0f - 1.0f;

        float expected[64], actual[64];
        float* channel = expected;
        juce::dsp::AudioBlock<float> out (&channel, 1, (size_t) n);
        reference.processSamplesDown (out);
        // This form takes its input through a pointer rather than an internal input buffer.
        decimator.process (input, actual, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (actual[i], expected[i]) << "block " << block << ", sample " << i;
    }
}
