#include <gtest/gtest.h>

#include "engine/core/effects/Effects.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The core's reverb against the framework's own.

namespace
{
juce::Reverb::Parameters toFramework (const RoomReverb::Parameters& p)
{
    juce::Reverb::Parameters f;
    f.roomSize = p.roomSize;
    f.damping = p.damping;
    f.wetLevel = p.wetLevel;
    f.dryLevel = p.dryLevel;
    f.width = p.width;
    return f;
}

void prepareReverb (juce::Reverb& reverb, double rate)
{
    reverb.setParameters (toFramework (makeReverbParameters (0.6f, 0.3f)));
    reverb.setSampleRate (rate);
    reverb.reset();
}
} // namespace

// The core's parameters start where the framework's do.
TEST (ReverbStage, DefaultParametersAreTheFrameworks)
{
    const RoomReverb::Parameters core;
    const juce::Reverb::Parameters framework;
    EXPECT_EQ (core.roomSize, framework.roomSize);
    EXPECT_EQ (core.damping, framework.damping);
    EXPECT_EQ (core.wetLevel, framework.wetLevel);
    EXPECT_EQ (core.dryLevel, framework.dryLevel);
    EXPECT_EQ (core.width, framework.width);
}

// The engine's reverb is the framework's, rescheduled: for any input, run lengths,
// rates and parameter changes (gains and damping mid-ramp, a reset) it gives the
// framework's samples to within rounding. The one difference: the combs' damping
// memories go without the framework's add-and-remove-0.1 guard against denormals (the
// audio thread flushes them itself).
TEST (ReverbStage, FrameworkReverbToWithinRounding)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 22050.0, 11025.0 })
    {
        SCOPED_TRACE (rate);
        RoomReverb reverb;
        juce::Reverb reference;
        juce::Random random (5);
        std::vector<float> l (3000), r (3000), refL (3000), refR (3000);
        float worst = 0.0f, peak = 0.0f;

        for (int block = 0; block < 160; ++block)
        {
            if (block % 40 == 0)
            {
                reverb.setSampleRate (rate);
                reference.setSampleRate (rate);
            }
            if (block % 7 == 0)
            {
                RoomReverb::Parameters p;
                p.roomSize = random.nextFloat();
                p.damping = random.nextFloat();
                p.wetLevel = random.nextFloat();
                p.dryLevel = random.nextFloat();
                p.width = random.nextFloat();
                reverb.setParameters (p);
                reference.setParameters (toFramework (p));
            }
            if (block % 53 == 52)
            {
                reverb.reset();
                reference.reset();
            }

            const int n = block % 5 == 0 ? random.nextInt (3000) : random.nextInt (130);
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = refL[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                r[(size_t) i] = refR[(size_t) i] = random.nextInt (9) == 0 ? 0.0f : random.nextFloat() - 0.5f;
            }
            reverb.processStereo (l.data(), r.data(), n);
            reference.processStereo (refL.data(), refR.data(), n);
            for (int i = 0; i < n; ++i)
            {
                worst = std::max ({ worst, std::abs (l[(size_t) i] - refL[(size_t) i]),
                                    std::abs (r[(size_t) i] - refR[(size_t) i]) });
                peak = std::max ({ peak, std::abs (refL[(size_t) i]), std::abs (refR[(size_t) i]) });
            }
        }
        // Rounding only: a few steps of the last bit at the loudest samples (about 1e-6
        // at a peak of 3 here), some 130 dB below the signal.
        EXPECT_LE (worst, 2.0e-6f * peak);
        EXPECT_EQ (reverb.getParameters().roomSize, reference.getParameters().roomSize);
    }
}

// At full mix the dry signal keeps 0.65 and the reverb's wet output adds 0.55.
TEST (ReverbStage, FullMixLaw)
{
    ReverbStage stage;
    juce::Reverb reference;
    stage.setBlockSettings (0.6f, 0.3f, 1.0f);
    stage.prepare (48000.0);
    prepareReverb (reference, 48000.0);
    ASSERT_EQ (stage.reverb.getParameters().roomSize, reference.getParameters().roomSize);
    stage.reverbMixSmoothed = 1.0f;

    juce::Random random (3);
    for (int block = 0; block < 50; ++block)
    {
        float l[64], r[64], wetL[64], wetR[64];
        for (int i = 0; i < 64; ++i)
        {
            l[i] = wetL[i] = random.nextFloat() - 0.5f;
            r[i] = wetR[i] = random.nextFloat() - 0.5f;
        }
        const float dryL0 = l[0];
        reference.processStereo (wetL, wetR, 64);
        float expectL[64], expectR[64];
        for (int i = 0; i < 64; ++i)
        {
            expectL[i] = 0.65f * l[i] + 0.55f * wetL[i];
            expectR[i] = 0.65f * r[i] + 0.55f * wetR[i];
        }
        stage.process (l, r, 64);
        if (block == 0)
        {
            EXPECT_FLOAT_EQ (l[0], 0.65f * dryL0) << "the reverb's first output sample is silent";
        }
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_NEAR (l[i], expectL[i], 1.0e-6f);
            ASSERT_NEAR (r[i], expectR[i], 1.0e-6f);
        }
    }
}
