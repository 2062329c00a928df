#include <gtest/gtest.h>

#include "engine/core/effects/Effects.h"

#include "TestRandom.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int idx1_32 = 0, idx1_16T = 1, idx1_16 = 2, idx1_8 = 4, idx1_4 = 7, idx1_2 = 9;

struct DelaySetup
{
    int time = idx1_4;
    double bpm = 120.0;
    float feedback = 0.0f;
    float tone = 0.0f;
    float mix = 1.0f;
};

// A delay as the processor leaves it after a restart: feedback and mix already at
// the settings' values (prepare snaps them to the last block's targets).
void setUp (PingPongDelay& d, double rate, const DelaySetup& s)
{
    d.setBlockSettings ((float) s.time, s.bpm, s.feedback, s.tone, s.mix);
    d.prepare (rate);
    d.setBlockSettings ((float) s.time, s.bpm, s.feedback, s.tone, s.mix);
}

// Runs the delay over whole buffers in sub-blocks of at most 64 samples.
void runDelay (PingPongDelay& d, std::vector<float>& l, std::vector<float>& r, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int) l.size();
    for (int s = from; s < to; s += 64)
        d.process (l.data() + s, r.data() + s, std::min (64, to - s));
}

int argMaxAbs (const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

float maxAbs (const std::vector<float>& x, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (x[(size_t) i]));
    return m;
}
} // namespace

// Delay time ------------------------------------------------------------------

struct DelayTimeCase
{
    float time;
    double bpm;
    double rate;
    double expected;
};

TEST (PingPongDelay, TempoSyncedTimeIsClampedIntoTheLine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DelayTimeCase cases[] = {
        { (float) idx1_4, 120.0, 48000.0, 24000.0 },
        { (float) idx1_16T, 140.0, 44100.0, 3150.0 },
        { (float) idx1_32, 999.0, 48000.0, 0.125 * 60.0 / 999.0 * 48000.0 },
        { 8.7f, 120.0, 48000.0, 1.5 * 0.5 * 48000.0 },     // "3/8": the choice value is truncated
        { 25.0f, 120.0, 48000.0, 2.0 * 0.5 * 48000.0 },    // past the list: "1/2"
        { -3.0f, 120.0, 48000.0, 0.125 * 0.5 * 48000.0 },  // below: "1/32"
        { (float) idx1_2, 20.0, 48000.0, 240004.0 - 3.0 }, // 6 s shortened to the line's 5 s
        { (float) idx1_2, 20.0, 44100.0, 220504.0 - 3.0 },
        { (float) idx1_2, 0.0, 48000.0, 240004.0 - 3.0 }, // a zero tempo cannot leave the line
        { (float) idx1_4, nan, 48000.0, 1.0 },            // nor can a tempo that is not a number
        { (float) idx1_32, 1.0e9, 48000.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "time " << c.time << ", " << c.bpm << " BPM, " << c.rate << " Hz");
        PingPongDelay d;
        d.prepare (c.rate);
        d.setBlockSettings (c.time, c.bpm, 0.0f, 0.0f, 0.5f);
        EXPECT_NEAR (d.targetDelay, c.expected, 1.0e-2);
        EXPECT_EQ (d.currentDelay, (double) d.targetDelay) << "the first block after prepare starts at the target";
        EXPECT_FALSE (d.crossfading);
    }
}

TEST (PingPongDelay, PrepareSizesTheLinesForFiveSeconds)
{
    PingPongDelay d;
    for (double rate : { 44100.0, 96000.0, 22050.0, 48000.0 })
    {
        d.prepare (rate);
        EXPECT_EQ (d.lineLength, (int32_t) std::ceil (5.0 * rate) + 4);
        EXPECT_EQ ((int32_t) d.lineL.size(), d.lineLength);
        EXPECT_EQ ((int32_t) d.lineR.size(), d.lineLength);
        EXPECT_EQ (d.writePos, 0);
        EXPECT_LT (d.currentDelay, 0.0);
    }
}

// Ping-pong, feedback and tone ------------------------------------------------------

// A click at sample 0 ("1/4", 120 BPM, 48 kHz): the first echo on the left 24000
// samples later, the second on the right at 48000, the third on the left again.
TEST (PingPongDelay, ClickEchoesLeftThenRight)
{
    PingPongDelay d;
    setUp (d, 48000.0, { idx1_4, 120.0, 0.5f, 0.0f, 1.0f });

    const int length = 80000;
    std::vector<float> l ((size_t) length, 0.0f), r ((size_t) length, 0.0f);
    l[0] = r[0] = 0.01f;
    runDelay (d, l, r);

    EXPECT_EQ (argMaxAbs (l, 1, length), 24000);
    EXPECT_EQ (argMaxAbs (r, 1, length), 48000);
    EXPECT_EQ (maxAbs (r, 1, 48000), 0.0f) << "nothing on the right before the second echo";
    EXPECT_EQ (maxAbs (l, 1, 24000), 0.0f);
    EXPECT_EQ (argMaxAbs (l, 30000, length), 72000);
    EXPECT_LT (maxAbs (l, 47000, 49000), 1.0e-6f * maxAbs (l, 23990, 24010)) << "the second echo is not on the left";
}

// Each pass through the loop scales the echo by the feedback (0.95 at most).
TEST (PingPongDelay, FeedbackScalesEachRepeat)
{
    struct Case
    {
        float feedback;
        float effective;
    };
    const Case cases[] = { { 0.25f, 0.25f }, { 0.5f, 0.5f }, { 0.95f, 0.95f }, { 3.0f, 0.95f } };
    double perUnit = -1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        PingPongDelay d;
        setUp (d, 48000.0, { idx1_16, 120.0, c.feedback, 0.0f, 1.0f }); // 6000 samples
        std::vector<float> l (20000, 0.0f), r (20000, 0.0f);
        l[0] = r[0] = 0.001f;
        runDelay (d, l, r);
        const double first = maxAbs (l, 5990, 6010);
        const double second = maxAbs (r, 11990, 12010);
        const double ratio = second / first / c.effective;
        if (perUnit < 0.0)
            perUnit = ratio;
        EXPECT_NEAR (ratio, perUnit, 1.0e-3 * perUnit) << "the repeat grows with the feedback, capped at 0.95";
        EXPECT_GT (ratio, 0.7);
        EXPECT_LT (ratio, 1.0);
    }

    PingPongDelay dry;
    setUp (dry, 48000.0, { idx1_16, 120.0, 0.0f, 0.0f, 1.0f });
    std::vector<float> l (20000, 0.0f), r (20000, 0.0f);
    l[0] = r[0] = 0.001f;
    runDelay (dry, l, r);
    EXPECT_GT (maxAbs (l, 5990, 6010), 0.0f);
    EXPECT_EQ (maxAbs (r, 1, 20000), 0.0f) << "no feedback: one echo only";
}

// Wet gain of a steady sine through the delay, relative to the input.
double wetGain (float tone, double frequency)
{
    const double rate = 48000.0;
    PingPongDelay d;
    setUp (d, rate, { idx1_32, 120.0, 0.0f, tone, 1.0f }); // 3000 samples
    const int length = 12000;
    std::vector<float> l ((size_t) length), r ((size_t) length), in ((size_t) length);
    for (int i = 0; i < length; ++i)
        in[(size_t) i] = l[(size_t) i] = r[(size_t) i] =
            0.02f * (float) std::sin ((2.0 * 3.141592653589793) * frequency * i / rate);
    runDelay (d, l, r);
    double wet = 0.0, dry = 0.0;
    for (int i = 6000; i < length; ++i)
    {
        const double w = l[(size_t) i] - in[(size_t) i];
        wet += w * w;
        dry += (double) in[(size_t) i] * in[(size_t) i];
    }
    return std::sqrt (wet / dry);
}

// "delayTone" -1 darkens the echoes (720 Hz low-pass), +1 thins them (2400 Hz
// high-pass), 0 leaves 40 Hz .. 16 kHz.
TEST (PingPongDelay, ToneDarkensOrThinsTheEchoes)
{
    struct Case
    {
        float tone;
        double hz;
        double minGain;
        double maxGain;
    };
    const Case cases[] = {
        { 0.0f, 1000.0, 0.97, 1.01 },  { 0.0f, 200.0, 0.95, 1.01 },  { -1.0f, 200.0, 0.94, 1.01 },
        { -1.0f, 720.0, 0.62, 0.80 }, // about -3 dB at the corner
        { -1.0f, 6000.0, 0.0, 0.15 },  { 1.0f, 100.0, 0.0, 0.06 },   { 1.0f, 2400.0, 0.55, 0.80 },
        { 1.0f, 12000.0, 0.60, 1.01 }, { -0.5f, 6000.0, 0.3, 0.75 }, // 3.4 kHz low-pass
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone << " at " << c.hz << " Hz");
        const double g = wetGain (c.tone, c.hz);
        EXPECT_GE (g, c.minGain);
        EXPECT_LE (g, c.maxGain);
    }
}

// The saturation in the loop keeps the lines within +-1 and the wet signal within
// +-2, even at maximum feedback with a loud input.
TEST (PingPongDelay, LoudInputAtMaximumFeedbackStaysBounded)
{
    for (float tone : { -1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (tone);
        PingPongDelay d;
        setUp (d, 48000.0, { idx1_32, 120.0, 0.95f, tone, 1.0f });
        TestRandom random (7);
        const int length = 5 * 48000;
        std::vector<float> l ((size_t) length), r ((size_t) length), in ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const float x = i < 2 * 48000 ? 20.0f * (random.nextFloat() - 0.5f) : 0.0f;
            in[(size_t) i] = l[(size_t) i] = r[(size_t) i] = x;
        }
        runDelay (d, l, r);
        float wetPeak = 0.0f;
        bool finite = true;
        for (int i = 0; i < length; ++i)
        {
            finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
            wetPeak = std::max (
                { wetPeak, std::abs (l[(size_t) i] - in[(size_t) i]), std::abs (r[(size_t) i] - in[(size_t) i]) });
        }
        EXPECT_TRUE (finite);
        EXPECT_LE (wetPeak, 2.0f);
        EXPECT_GT (wetPeak, 0.5f);
        for (size_t i = 0; i < d.lineL.size(); ++i)
            ASSERT_LE (std::max (std::abs (d.lineL[i]), std::abs (d.lineR[i])), 1.0f);
    }
}

// Mix off: the wet level fades out, then the delay stops touching anything; the
// lines keep what they held and play it when the mix comes back.
TEST (PingPongDelay, MixOffFadesOutStopsAndKeepsTheLines)
{
    PingPongDelay d;
    setUp (d, 48000.0, { idx1_16, 120.0, 0.9f, 0.0f, 1.0f });
    std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
    l[0] = r[0] = 0.1f;
    runDelay (d, l, r, 0, 100);

    d.setBlockSettings ((float) idx1_16, 120.0, 0.9f, 0.0f, 0.0f);
    // 15 ms: after 720 samples the wet level has lost 63 %.
    runDelay (d, l, r, 100, 100 + 720);
    EXPECT_NEAR (d.mixCurrent, std::exp (-1.0f), 2.0e-3f);
    runDelay (d, l, r, 820, 48000);
    ASSERT_FALSE (d.isActive());

    const auto heldL = d.lineL;
    const auto heldPos = d.writePos;
    std::vector<float> quietL (6000, 0.0f), quietR (6000, 0.0f);
    quietL[10] = 0.5f;
    runDelay (d, quietL, quietR);
    EXPECT_EQ (d.writePos, heldPos);
    EXPECT_EQ (d.lineL, heldL);
    EXPECT_EQ (quietL[10], 0.5f);
    EXPECT_EQ (maxAbs (quietR, 0, 6000), 0.0f);

    d.setBlockSettings ((float) idx1_16, 120.0, 0.9f, 0.0f, 1.0f);
    std::vector<float> backL (6000, 0.0f), backR (6000, 0.0f);
    runDelay (d, backL, backR);
    EXPECT_GT (maxAbs (backL, 0, 6000) + maxAbs (backR, 0, 6000), 1.0e-4f) << "the held echoes play again";
}

// Crossfade and glide ---------------------------------------------------------

// A new "delayTime" while echoes sound: the old and the new tap are crossfaded in
// 30 ms; the tap never sweeps through the positions in between.
TEST (PingPongDelay, NewTimeCrossfadesTheTapsIn30ms)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PingPongDelay d;
        setUp (d, rate, { idx1_4, 120.0, 0.5f, 0.0f, 1.0f });
        const double oldDelay = d.currentDelay;
        std::vector<float> l (1, 0.0f), r (1, 0.0f);
        for (int i = 0; i < 1000; ++i)
        {
            l[0] = r[0] = 0.1f * (float) std::sin (0.01 * i);
            d.process (l.data(), r.data(), 1);
        }

        d.setBlockSettings ((float) idx1_8, 120.0, 0.5f, 0.0f, 1.0f);
        const double newDelay = d.targetDelay;
        int fadeSamples = 0;
        for (int i = 0; i < (int) rate; ++i)
        {
            d.process (l.data(), r.data(), 1);
            if (d.crossfading)
            {
                ++fadeSamples;
                ASSERT_EQ (d.currentDelay, oldDelay) << "the old tap holds still";
                ASSERT_EQ (d.nextDelay, (float) newDelay);
            }
            else
            {
                break;
            }
        }
        ++fadeSamples; // the sample on which the fade completed
        EXPECT_NEAR (fadeSamples, 0.03 * rate, 1.0);
        EXPECT_EQ (d.currentDelay, newDelay);
    }
}

// Tempo drift within 2 samples glides the tap with a 60 ms time constant; a larger
// gap crossfades.
TEST (PingPongDelay, SmallChangesGlideLargeOnesCrossfade)
{
    struct Case
    {
        double bpm;
        bool crossfades;
    };
    const Case cases[] = {
        { 120.005, false },  // 1 sample shorter
        { 120.0099, false }, // just under 2 samples
        { 120.02, true },    // 4 samples
        { 121.0, true },     { 60.0, true },
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        PingPongDelay d;
        setUp (d, rate, { idx1_4, 120.0, 0.3f, 0.0f, 1.0f });
        std::vector<float> l (2880, 0.0f), r (2880, 0.0f);
        runDelay (d, l, r, 0, 64);
        ASSERT_EQ (d.currentDelay, 24000.0);

        d.setBlockSettings ((float) idx1_4, c.bpm, 0.3f, 0.0f, 1.0f);
        const double gap = d.targetDelay - d.currentDelay;
        d.process (l.data(), r.data(), 1);
        EXPECT_EQ (d.crossfading, c.crossfades);
        if (! c.crossfades)
        {
            runDelay (d, l, r, 1, 2880); // 60 ms in all
            const double moved = (d.currentDelay - 24000.0) / gap;
            EXPECT_NEAR (moved, 1.0 - std::exp (-1.0), 1.0e-3);
        }
    }
}

// Read position ---------------------------------------------------------------

// writePos - d just below zero: in single precision, adding the line length rounds
// the position up to exactly lineLength, one past the last sample. Both indices
// must wrap to the start of the line. Run under AddressSanitizer, the unmended
// read overflows the line here.
TEST (PingPongDelay, ReadJustBelowTheWrapStaysInTheLine)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PingPongDelay d;
        d.prepare (rate);
        const int32_t length = d.lineLength;
        d.writePos = 1000;
        const float delay = 1000.004f;
        ASSERT_EQ ((float) d.writePos - delay + (float) length, (float) length) << "the fixture must hit the rounding";

        d.lineL[0] = 0.5f;
        d.lineL[1] = 0.25f;
        d.lineL[(size_t) length - 1] = -0.5f;
        EXPECT_NEAR (d.read (d.lineL, delay), 0.5f, 0.01f);

        // The same position through the processing path.
        d.lineR[0] = -0.5f;
        d.setBlockSettings ((float) idx1_4, 120.0, 0.5f, 0.0f, 1.0f);
        d.targetDelay = delay;
        d.currentDelay = delay;
        d.mixCurrent = 1.0f;
        float l = 0.0f, r = 0.0f;
        d.process (&l, &r, 1);
        EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
        EXPECT_GT (l, 0.2f);
        EXPECT_LT (r, -0.2f);
    }
}

TEST (PingPongDelay, ReadInterpolatesBehindTheWritePosition)
{
    PingPongDelay d;
    d.prepare (48000.0);
    for (size_t i = 0; i < d.lineL.size(); ++i)
        d.lineL[i] = (float) (i % 1000);
    d.writePos = 500;
    EXPECT_FLOAT_EQ (d.read (d.lineL, 1.0f), 499.0f);
    EXPECT_FLOAT_EQ (d.read (d.lineL, 100.25f), 399.75f);
    d.writePos = 2;
    // Behind the start: the end of the line, then across the wrap between its last
    // sample and index 0.
    const auto last = (float) ((d.lineL.size() - 1) % 1000);
    EXPECT_FLOAT_EQ (d.read (d.lineL, 3.0f), last);
    EXPECT_NEAR (d.read (d.lineL, 2.5f), last + (0.0f - last) * 0.5f, 0.02f);
}

// Whatever shortcut it takes while mix, feedback and tap hold still, the delay
// gives the samples of its sample-by-sample processing; at the low rate the write
// position and the taps go round the line several times.
TEST (PingPongDelay, ShortcutsGiveTheSameSamples)
{
    for (const double rate : { 48000.0, 3000.0 })
    {
        SCOPED_TRACE (rate);
        PingPongDelay fast, each;
        for (auto* d : { &fast, &each })
        {
            d->setBlockSettings ((float) idx1_16, 120.0, 0.5f, 0.3f, 0.4f);
            d->prepare (rate);
        }
        TestRandom random (9);
        std::vector<float> l (4096), r (4096), l2 (4096), r2 (4096);
        for (int block = 0; block < 300; ++block)
        {
            if (block % 40 == 0)
            {
                const float time = (float) random.nextInt (10);
                const double bpm = block % 80 == 0 ? 60.0 + random.nextDouble() * 200.0 : 120.0;
                const float feedback = random.nextFloat(), tone = random.nextFloat() * 2.0f - 1.0f;
                const float mix = random.nextInt (4) == 0 ? 0.0f : random.nextFloat();
                fast.setBlockSettings (time, bpm, feedback, tone, mix);
                each.setBlockSettings (time, bpm, feedback, tone, mix);
            }
            const int n = block % 7 == 0 ? random.nextInt (4097) : random.nextInt (65);
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = l2[(size_t) i] = random.nextInt (30) == 0 ? random.nextFloat() - 0.5f : 0.0f;
                r[(size_t) i] = r2[(size_t) i] = random.nextFloat() * 0.1f;
            }
            fast.process (l.data(), r.data(), n);
            each.processEachSample (l2.data(), r2.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (l[(size_t) i], l2[(size_t) i]) << block << " " << i;
                ASSERT_EQ (r[(size_t) i], r2[(size_t) i]) << block << " " << i;
            }
        }
    }
}

// Reverb ----------------------------------------------------------------------

TEST (ReverbStage, ParametersFollowSizeAndDamping)
{
    struct Case
    {
        float size;
        float damp;
        float room;
        float damping;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.3f, 0.0f },   { 1.0f, 1.0f, 0.95f, 1.0f }, { 0.5f, 0.25f, 0.625f, 0.25f },
        { -2.0f, -1.0f, 0.3f, 0.0f }, { 3.0f, 2.0f, 0.95f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto p = makeReverbParameters (c.size, c.damp);
        EXPECT_FLOAT_EQ (p.roomSize, c.room);
        EXPECT_FLOAT_EQ (p.damping, c.damping);
        EXPECT_EQ (p.wetLevel, 1.0f);
        EXPECT_EQ (p.dryLevel, 0.0f);
        EXPECT_EQ (p.width, 1.0f);
    }
}

// Parameters go to the reverb on the first block and then only when the room size
// or the damping moves by more than 0.0001; the mix never causes a hand-over.
TEST (ReverbStage, HandsOverOnlyRealChanges)
{
    ReverbStage stage;
    const RoomReverb& reverb = stage.reverb;
    const RoomReverb::Parameters& last = stage.reverbParams;

    struct Step
    {
        float size;
        float damp;
        bool handsOver;
    };
    const Step steps[] = {
        { 0.4f, 0.5f, true },                                 // first block
        { 0.4f, 0.5f, false },     { 0.40015f, 0.5f, false }, // room size moves by about 0.0001
        { 0.4f, 0.50005f, false }, { 0.4f, 0.5002f, true },   { 0.401f, 0.5002f, true },
        { 1.5f, 0.5002f, true },   { 1.0f, 0.5002f, false }, // the same room size once clamped
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.size << ", " << s.damp);
        EXPECT_EQ (stage.setBlockSettings (s.size, s.damp, 0.5f), s.handsOver);
        EXPECT_EQ (reverb.getParameters().roomSize, last.roomSize);
        EXPECT_EQ (reverb.getParameters().damping, last.damping);
        EXPECT_EQ (reverb.getParameters().dryLevel, 0.0f);
    }
}

// The mix moves with a 15 ms time constant; while it is off and faded out the
// reverb is not run at all, so its state does not change.
TEST (ReverbStage, MixSmoothingAndBypass)
{
    const double rate = 48000.0;
    ReverbStage stage;
    stage.setBlockSettings (0.6f, 0.3f, 0.0f);
    stage.prepare (rate);
    float& mix = stage.reverbMixSmoothed;

    std::vector<float> l (720, 1.0f), r (720, 1.0f);
    stage.process (l.data(), r.data(), 720);
    EXPECT_EQ (l, std::vector<float> (720, 1.0f)) << "off: the samples pass untouched";
    EXPECT_EQ (mix, 0.0f);

    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    mix = 1.0f;
    stage.setBlockSettings (0.6f, 0.3f, 1.0f);
    stage.process (l.data(), r.data(), 720);
    EXPECT_EQ (maxAbs (l, 0, 720) + maxAbs (r, 0, 720), 0.0f) << "the bypassed input never reached the reverb";

    mix = 0.0f;
    stage.process (l.data(), r.data(), 720); // 15 ms, in one call
    EXPECT_NEAR (mix, 1.0f - std::exp (-1.0f), 1.0e-3f);

    // Past the reverb's shortest comb (about 1200 samples at 48 kHz), the input
    // it was given comes back. One call of 4000 samples runs in scratch-sized chunks.
    mix = 1.0f;
    std::vector<float> clickL (4000, 0.0f), clickR (4000, 0.0f);
    clickL[0] = 1.0f;
    stage.process (clickL.data(), clickR.data(), 4000);
    EXPECT_EQ (maxAbs (clickR, 1, 1000), 0.0f);
    EXPECT_GT (maxAbs (clickR, 1000, 4000), 0.0f) << "running, the reverb answers";
}

// Output stage ----------------------------------------------------------------

// Identity up to 0.8, then a tanh knee toward 0.98. A full-scale sample (1.0)
// comes out at 0.8 + 0.18 tanh(1.11) = 0.9448; 0.98 itself is reached from about
// 1.695 on (2.0 comes out at exactly 0.98).
TEST (OutputStage, SoftClipCurve)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 0.5f },
        { -0.5f, -0.5f },
        { 0.8f, 0.8f },
        { -0.8f, -0.8f },
        { 1.0f, 0.8f + 0.18f * (float) std::tanh (0.2 / 0.18) },
        { -1.0f, -(0.8f + 0.18f * (float) std::tanh (0.2 / 0.18)) },
        { 2.0f, 0.98f },
        { -2.0f, -0.98f },
        { 1.7f, 0.98f },
        { 1000.0f, 0.98f },
        { inf, 0.98f },
        { -inf, -0.98f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (softClip (c.in), c.out, 2.0e-6f) << c.in;
    EXPECT_NEAR (softClip (1.0f), 0.9448f, 1.0e-4f);

    float previous = softClip (-10.0f);
    for (float x = -10.0f; x <= 10.0f; x += 0.001f)
    {
        const float y = softClip (x);
        ASSERT_LE (std::abs (y), 0.98f);
        ASSERT_GE (y, previous) << "monotonic at " << x;
        previous = y;
    }
    EXPECT_NEAR ((softClip (0.801f) - softClip (0.8f)) / 0.001f, 1.0f, 0.01f) << "slope 1 through the knee";
}

// "outGain" from -36 dB to +6 dB: a constant ratio per sample, exactly at the
// target after floor(30 ms x rate) samples.
TEST (OutputStage, GainRampTakes30ms)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        OutputStage stage;
        stage.prepare (rate);
        stage.startAt (-36.0f);
        const int rampLength = (int) std::floor (0.03 * rate);
        const int length = rampLength + 200;
        std::vector<float> l ((size_t) length, 0.01f), r ((size_t) length, 0.01f);
        const float& peak = stage.blockPeak;
        {
            float first = 0.01f;
            stage.process (&first, &first, 1);
            EXPECT_FLOAT_EQ (first, 0.01f * std::pow (10.0f, -36.0f / 20.0f)) << "prepared at the target, no ramp";
        }

        stage.setOutputGain (6.0f);
        for (int s = 0; s < length; s += 64)
            stage.process (l.data() + s, r.data() + s, std::min (64, length - s));

        const float target = 0.01f * std::pow (10.0f, 6.0f / 20.0f);
        const double ratio = std::pow (std::pow (10.0, 42.0 / 20.0), 1.0 / rampLength);
        for (int i = 1; i < rampLength - 1; ++i)
            ASSERT_NEAR (l[(size_t) i] / l[(size_t) i - 1], ratio, 1.0e-4) << i;
        EXPECT_LT (l[(size_t) rampLength - 2], target);
        EXPECT_FLOAT_EQ (l[(size_t) rampLength - 1], target) << "arrives on the last sample of the ramp";
        for (int i = rampLength; i < length; ++i)
            ASSERT_EQ (l[(size_t) i], target);
        EXPECT_EQ (l, r);
        EXPECT_FLOAT_EQ (peak, target);

        stage.setOutputGain (6.0f);
        EXPECT_FALSE (stage.outputGain.isSmoothing()) << "the same value starts no ramp";
    }
}

TEST (OutputStage, BlockPeakTakesBothChannelsAfterTheClip)
{
    OutputStage stage;
    stage.prepare (48000.0);
    stage.startAt (0.0f);
    float l[3] = { 0.1f, -0.3f, 0.2f };
    float r[3] = { -0.5f, 0.05f, 4.0f };
    stage.process (l, r, 3);
    EXPECT_FLOAT_EQ (stage.blockPeak, 0.98f);
    float quiet[2] = { 0.1f, -0.4f };
    stage.blockPeak = 0.25f;
    stage.process (quiet, quiet + 1, 1);
    EXPECT_FLOAT_EQ (stage.blockPeak, 0.4f);
}

// The whole chain --------------------------------------------------------------

// Random settings every block, loud and odd input, host blocks cut into sub-blocks
// of up to 64 samples: every output sample is finite and within the clip's 0.98.
TEST (EffectsChain, EveryOutputIsFiniteAndBounded)
{
    const double rate = 44100.0;
    PingPongDelay delay;
    ReverbStage reverb;
    OutputStage output;

    delay.prepare (rate);
    reverb.prepare (rate);
    output.prepare (rate);
    output.startAt (0.0f);

    TestRandom random (11);
    std::vector<float> l (4096), r (4096);
    bool allFinite = true;
    float worst = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        const float delayTime = random.nextFloat() * 10.0f;
        const double bpm = 20.0 + random.nextDouble() * 979.0;
        delay.setBlockSettings (delayTime, bpm, random.nextFloat(), random.nextFloat() * 2.0f - 1.0f,
                                random.nextBool() ? random.nextFloat() : 0.0f);
        const float size = random.nextFloat(), damp = random.nextFloat();
        reverb.setBlockSettings (size, damp, random.nextBool() ? random.nextFloat() : 0.0f);
        output.setOutputGain (-36.0f + 42.0f * random.nextFloat());
        output.blockPeak = 0.0f;

        const int n = random.nextInt (4097);
        for (int i = 0; i < n; ++i)
        {
            const float loud = random.nextInt (50) == 0 ? 50.0f : 1.5f;
            l[(size_t) i] = loud * (random.nextFloat() * 2.0f - 1.0f);
            r[(size_t) i] = loud * (random.nextFloat() * 2.0f - 1.0f);
        }
        for (int start = 0; start < n; start += 64)
        {
            const int count = std::min (64, n - start);
            delay.process (l.data() + start, r.data() + start, count);
            reverb.process (l.data() + start, r.data() + start, count);
            output.process (l.data() + start, r.data() + start, count);
        }
        const float peak = output.blockPeak;
        for (int i = 0; i < n; ++i)
        {
            allFinite = allFinite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
            worst = std::max ({ worst, std::abs (l[(size_t) i]), std::abs (r[(size_t) i]) });
        }
        ASSERT_TRUE (allFinite) << "block " << block;
        ASSERT_LE (peak, 0.98f);
        if (n == 0)
        {
            ASSERT_EQ (peak, 0.0f);
        }
    }
    EXPECT_LE (worst, 0.98f);
}
