#include <gtest/gtest.h>

#include "engine/core/support/Dsp.h"
#include "engine/core/voice/Voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// A prepared voice with a fast, full-level envelope, playing from the block
// fields as the processor would set them.
struct VoiceRig
{
    Voice v;
    VoiceModulation mod;
    std::vector<float> out;

    explicit VoiceRig (int factor = 2, double rate = 44100.0)
    {
        v.prepare (rate, factor);
        v.ampAttack = 0.1f;
        v.ampSustain = 1.0f;
        v.velSens = 0.0f;
        v.updateBlockFields();
    }

    void play (int note = 69) { v.startNote (note, 1.0f, false, false, qnan, qnan); }

    // Renders `calls` base-rate samples; returns the oversampled output.
    const std::vector<float>& run (int calls)
    {
        out.assign ((size_t) (calls * v.oversampleFactor), 0.0f);
        for (int i = 0; i < calls; ++i)
            v.render (mod, out.data() + i * v.oversampleFactor);
        return out;
    }
};

// Amplitude of the component at frequency f (Hann window, amplitude-corrected).
double amplitudeAt (const std::vector<float>& x, double f, double rate)
{
    const double n = (double) x.size();
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / n);
        const double ph = 2.0 * M_PI * f * (double) i / rate;
        re += w * x[i] * std::cos (ph);
        im -= w * x[i] * std::sin (ph);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

double toDb (double a)
{
    return 20.0 * std::log10 (std::max (a, 1.0e-12));
}

// One second of a steady note 69 at the oversampled rate, after the envelope and
// the smoothing have settled.
std::vector<float> steadyTone (float index, int fmMode, float shapeA = 0.0f)
{
    VoiceRig rig;
    rig.v.fmIndex = index;
    rig.v.fmMode = fmMode;
    rig.v.oscAShape = shapeA;
    rig.v.updateBlockFields();
    rig.play (69);
    rig.run (11025);
    return rig.run (44100);
}

// Harmonics 1..count of 440 Hz in a steady tone.
std::vector<double> harmonics (const std::vector<float>& x, int count)
{
    std::vector<double> a;
    for (int k = 1; k <= count; ++k)
        a.push_back (amplitudeAt (x, 440.0 * k, 88200.0));
    return a;
}
} // namespace

//==============================================================================
TEST (DspPrimitives, SineTableHoldsOneCycleWithAClosingEntry)
{
    const float* t = sineTable();
    EXPECT_EQ (t[0], 0.0f);
    EXPECT_EQ (t[512], 1.0f);
    EXPECT_EQ (t[1536], -1.0f);
    EXPECT_NEAR (t[1024], 0.0f, 1e-7f);
    EXPECT_EQ (t[2048], t[0]);
    EXPECT_EQ (sineTable(), t);
}

TEST (DspPrimitives, TableSineFollowsTheSineForAnyPhase)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> phase (-20.0f, 20.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const float p = phase (rng);
        const double exact = std::sin (2.0 * M_PI * (double) p);
        ASSERT_NEAR (tableSine (sineSegments(), p), exact, 5e-6) << p;
    }
}

TEST (DspPrimitives, EveryPhaseReadsInsideTheTable)
{
    // Phases whose fraction rounds to 1, huge phases and non-finite ones: each
    // must give a value of the sine (0 where no fraction exists) without reading
    // beyond the table.
    struct Case
    {
        float phase;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        { -1.0e-9f, 0.0f, 1e-6f },
        { -1.0e-30f, 0.0f, 1e-6f },
        { -std::numeric_limits<float>::denorm_min(), 0.0f, 1e-6f },
        { -0.0f, 0.0f, 0.0f },
        { -1.0f, 0.0f, 0.0f },
        { -0.75f, 1.0f, 1e-6f },
        { 0.99999994f, 0.0f, 1e-5f },
        { 8388607.5f, 0.0f, 1e-6f },
        { 1.0e7f, 0.0f, 0.0f },
        { -3.0e38f, 0.0f, 0.0f },
        { qnan, 0.0f, 0.0f },
        { infinity, 0.0f, 0.0f },
        { -infinity, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const float f = phaseFraction (c.phase);
        EXPECT_GE (f, 0.0f) << c.phase;
        EXPECT_LT (f, 1.0f) << c.phase;
        EXPECT_NEAR (tableSine (sineSegments(), c.phase), c.expected, c.tolerance) << c.phase;
        EXPECT_TRUE (std::isfinite (triangleWave (c.phase))) << c.phase;
    }
}

TEST (DspPrimitives, FastTanhMatchesTanhAndSaturates)
{
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (5.0f), 1.0f);
    EXPECT_EQ (fastTanh (-5.0f), -1.0f);
    EXPECT_EQ (fastTanh (1.0e30f), 1.0f);
    for (float x = -6.0f; x <= 6.0f; x += 0.01f)
    {
        const float y = fastTanh (x);
        ASSERT_LE (std::fabs (y), 1.0f);
        ASSERT_NEAR (y, std::tanh (x), 2e-4f) << x;
    }
}

TEST (DspPrimitives, FastExp2IsExactOnIntegersAndCloseBetween)
{
    EXPECT_EQ (fastExp2 (0.0f), 1.0f);
    EXPECT_EQ (fastExp2 (3.0f), 8.0f);
    EXPECT_EQ (fastExp2 (-2.0f), 0.25f);
    EXPECT_EQ (fastExp2 (500.0f), fastExp2 (126.0f));
    EXPECT_EQ (fastExp2 (-500.0f), fastExp2 (-126.0f));
    EXPECT_GT (fastExp2 (-126.0f), 0.0f);
    EXPECT_TRUE (std::isnan (fastExp2 (qnan)));
    for (float x = -20.0f; x <= 20.0f; x += 0.013f)
        ASSERT_NEAR (fastExp2 (x) / std::exp2 (x), 1.0f, 2e-4f) << x;
}

TEST (DspPrimitives, OnePoleCoefficientReachesTwoThirdsAfterItsTime)
{
    EXPECT_EQ (onePoleCoefficient (0.0f, 48000.0), 1.0f);
    EXPECT_EQ (onePoleCoefficient (-3.0f, 48000.0), 1.0f);
    EXPECT_FLOAT_EQ (onePoleCoefficient (10.0f, 48000.0), (float) (1.0 - std::exp (-1.0 / 480.0)));

    const float c = onePoleCoefficient (10.0f, 48000.0);
    float y = 0.0f;
    for (int i = 0; i < 480; ++i)
        y += (1.0f - y) * c;
    EXPECT_NEAR (y, 1.0f - std::exp (-1.0f), 1e-3f);
}

//==============================================================================
TEST (Voice, Note69WithoutDetuneIsA440Carrier)
{
    VoiceRig rig;
    rig.v.fmIndex = 0.0f;
    rig.v.updateBlockFields();
    rig.play (69);
    const auto& out = rig.run (44100);
    EXPECT_EQ (rig.v.carrierHz, 440.0f);

    int crossings = 0;
    for (size_t i = 44100; i < out.size(); ++i) // the second half second
        crossings += (out[i - 1] < 0.0f && out[i] >= 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings, 220, 1);
}

TEST (Voice, RatioFromTheTableTheFreeRatioAndTheSteps)
{
    struct Case
    {
        bool free;
        float freeRatio;
        int ratioIndex;
        int step;
        float fineCents;
        float expected;
    };
    std::vector<Case> cases;
    for (int i = 0; i < numRatios; ++i)
        cases.push_back ({ false, 1.41f, i, 0, 0.0f, ratioTable[i] });
    cases.push_back ({ true, 2.5f, 3, 0, 0.0f, 2.5f });
    cases.push_back ({ true, 0.25f, 3, 5, 0.0f, 0.25f });       // steps move fixed ratios only
    cases.push_back ({ true, 1.0f, 0, 0, 100.0f, 1.0594631f }); // fine: a semitone up
    cases.push_back ({ false, 1.0f, 10, 5, 0.0f, 8.0f });       // index clamped to 11
    cases.push_back ({ false, 1.0f, 1, -7, 0.0f, 0.5f });       // and to 0
    cases.push_back ({ false, 1.0f, 4, 2, -100.0f, 3.5f / 1.0594631f });

    const float expectedTable[numRatios] = { 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 5, 6, 7, 8 };
    for (int i = 0; i < numRatios; ++i)
        EXPECT_EQ (ratioTable[i], expectedTable[i]);

    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.v.oscBFree = c.free;
        rig.v.oscBFreeRatio = c.freeRatio;
        rig.v.oscBRatio = c.ratioIndex;
        rig.v.oscBFine = c.fineCents;
        rig.mod.ratioStep = c.step;
        rig.play (57);
        rig.run (2000);
        EXPECT_NEAR (fastExp2 (rig.v.smooth.value[svRatio]), c.expected, 2e-4f * c.expected)
            << c.ratioIndex << " " << c.step;
        const auto cv = rig.v.callValues (1.0f, 0.0f, 1.0f);
        EXPECT_NEAR (cv.incB / cv.incA, c.expected, 2e-4f * c.expected);
    }
}

TEST (Voice, OscillatorShapesMorphFromSineThroughTriangleToSaturatedSine)
{
    const auto sine = makeOscShape (0.0f);
    const auto triangle = makeOscShape (0.5f);
    const auto square = makeOscShape (1.0f);
    EXPECT_EQ (triangle.sineWeight, 0.0f);
    EXPECT_EQ (triangle.triangleWeight, 1.0f);
    EXPECT_EQ (triangle.saturationWeight, 0.0f);

    for (float p = -1.0f; p < 2.0f; p += 0.0137f)
    {
        const float s = tableSine (sineSegments(), p);
        ASSERT_EQ (oscillatorWave (sine, sineSegments(), p), s);
        ASSERT_EQ (oscillatorWave (triangle, sineSegments(), p), triangleWave (p));
        ASSERT_NEAR (oscillatorWave (square, sineSegments(), p), fastTanh (12.0f * s) / fastTanh (12.0f), 1e-6f);
    }
    EXPECT_FLOAT_EQ (triangleWave (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (triangleWave (0.25f), 1.0f);
    EXPECT_FLOAT_EQ (triangleWave (0.5f), 0.0f);
    EXPECT_FLOAT_EQ (triangleWave (0.75f), -1.0f);

    // Heard through the voice: shape 0.5 on A, no FM, is a triangle (odd
    // harmonics falling as 1/n^2, no even ones).
    const auto h = harmonics (steadyTone (0.0f, 0, 0.5f), 5);
    EXPECT_NEAR (h[0], 8.0 / (M_PI * M_PI), 0.01);
    EXPECT_LT (toDb (h[1] / h[0]), -60.0);
    EXPECT_NEAR (toDb (h[2] / h[0]), toDb (1.0 / 9.0), 0.3);
    EXPECT_NEAR (toDb (h[4] / h[0]), toDb (1.0 / 25.0), 0.3);
}

TEST (Voice, FmIndexIsLimitedToZeroToTwelve)
{
    struct Case
    {
        float index;
        float modToIndex;
        float lock;
        float expected;
    };
    const Case cases[] = {
        { 10.0f, 10.0f, qnan, 12.0f },
        { 0.0f, -10.0f, qnan, 0.0f },
        { 8.0f, 0.0f, 3.0f, 3.0f }, // a step lock replaces the parameter
        { 2.0f, 1.5f, qnan, 3.5f },
    };
    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.v.fmIndex = c.index;
        rig.v.modToIndex = c.modToIndex;
        rig.v.modAttack = 0.0f; // the mod envelope is full on the first call
        rig.v.updateBlockFields();
        rig.v.startNote (60, 1.0f, false, false, c.lock, qnan);
        rig.run (1);
        EXPECT_EQ (rig.v.modEnv.level, 1.0f);
        EXPECT_FLOAT_EQ (rig.v.effectiveIndex, c.expected) << c.index << " " << c.modToIndex;
    }
}

TEST (Voice, OscillatorFrequenciesAreHeldAtTheLimit)
{
    struct Case
    {
        int factor;
        int note;
        float coarse;
        int ratioIndex;
        bool carrierLimited;
        bool modulatorLimited;
    };
    const Case cases[] = {
        { 2, 127, 24.0f, 1, true, true },
        { 2, 112, 0.0f, 11, false, true },
        { 4, 127, 24.0f, 11, false, true },
        { 2, 60, 0.0f, 1, false, false },
    };
    for (const auto& c : cases)
    {
        VoiceRig rig (c.factor);
        rig.v.oscACoarse = c.coarse;
        rig.v.oscBRatio = c.ratioIndex;
        rig.play (c.note);
        rig.run (10);

        const float R = (float) rig.v.renderRate;
        const float nyq = (float) (0.45 * rig.v.renderRate);
        const float unlimited = 440.0f * fastExp2 ((float) (c.note + c.coarse - 69) / 12.0f);
        EXPECT_NEAR (rig.v.carrierHz, unlimited, unlimited * 1e-5f); // reported unlimited

        const auto cv = rig.v.callValues (1.0f, 0.0f, 1.0f);
        EXPECT_EQ (cv.incA == nyq / R, c.carrierLimited);
        EXPECT_EQ (cv.incB == nyq / R, c.modulatorLimited);
        EXPECT_LE (cv.incA, 0.45f);
        EXPECT_LE (cv.incB, 0.45f);
    }
}

TEST (Voice, CutoffIsHeldBetween16HzAndTheLimit)
{
    struct Case
    {
        float cutoff;
        float filterEnv;
        float modCutoff;
        float lock;
        float expectedHz;
    };
    const Case cases[] = {
        { 20.0f, -60.0f, 0.0f, qnan, 16.0f },
        { 20000.0f, 0.0f, 60.0f, qnan, 39690.0f },
        { 20000.0f, 0.0f, 0.0f, 400.0f, 400.0f }, // a lock replaces the parameter
        { 1000.0f, 12.0f, 0.0f, qnan, 2000.0f },  // the env follows the amp envelope
    };
    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.v.cutoff = c.cutoff;
        rig.v.filterEnv = c.filterEnv;
        rig.mod.cutoff = c.modCutoff;
        rig.v.startNote (60, 1.0f, false, false, qnan, c.lock);
        rig.run (4000);
        ASSERT_EQ (rig.v.amp.level, 1.0f);
        EXPECT_NEAR (rig.v.callValues (1.0f, 0.0f, 1.0f).cutoffHz, c.expectedHz, c.expectedHz * 2e-3f) << c.cutoff;
    }
}

TEST (Voice, SustainZeroGoesIdleInExactZeros)
{
    VoiceRig rig;
    rig.v.ampSustain = 0.0f;
    rig.v.ampDecay = 20.0f;
    rig.v.updateBlockFields();
    rig.play (60);

    int calls = 0;
    while (rig.v.amp.stage != 0 && calls < 44100)
    {
        rig.run (1);
        ++calls;
    }
    ASSERT_EQ (rig.v.amp.stage, 0);
    EXPECT_EQ (rig.v.amp.level, 0.0f);
    EXPECT_TRUE (rig.v.gate); // ended by itself, the key still held

    rig.run (1); // the last gain ramp reaches 0
    for (float s : rig.run (4410))
        ASSERT_EQ (s, 0.0f);
}

TEST (Voice, SmoothingAndCrossFadeTimes)
{
    // Each value reaches 63 % of a change after its time constant.
    struct Case
    {
        const char* what;
        double ms;
        void (*change) (Voice&);
        float (*read) (const Voice&);
        float from, to;
    };
    const Case cases[] = {
        { "filter type", 8.0, [] (Voice& v) { v.filterType = 1; }, [] (const Voice& v) { return v.smooth.value[svBandpass]; }, 0.0f, 1.0f },
        { "filter slope", 8.0, [] (Voice& v) { v.filterSlope = 1; }, [] (const Voice& v) { return v.smooth.value[svSlope]; }, 0.0f, 1.0f },
        { "fm mode", 1.5, [] (Voice& v) { v.fmMode = 1; }, [] (const Voice& v) { return v.smooth.value[svRouting]; }, 0.0f, 1.0f },
        { "fm index", 8.0, [] (Voice& v) { v.fmIndex = 5.5f; }, [] (const Voice& v) { return v.smooth.value[svIndex]; }, 1.5f, 5.5f },
        { "coarse", 1.5, [] (Voice& v) { v.oscACoarse = 12.0f; }, [] (const Voice& v) { return v.smooth.value[svPitch]; }, 0.0f, 12.0f },
        { "sustain", 5.0, [] (Voice& v) { v.ampSustain = 0.5f; v.updateBlockFields(); }, [] (const Voice& v) { return v.amp.level; }, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        VoiceRig rig (2, 48000.0);
        rig.play (60);
        rig.run (4800);
        ASSERT_EQ (rig.v.amp.stage, 3);
        ASSERT_NEAR (c.read (rig.v), c.from, 1e-4f) << c.what;
        c.change (rig.v);
        rig.run ((int) std::lround (c.ms * 48.0));
        const float reached = (c.read (rig.v) - c.from) / (c.to - c.from);
        EXPECT_NEAR (reached, 1.0f - std::exp (-1.0f), 0.01f) << c.what;
    }
}

TEST (Voice, ModCurveBendsTheDecay)
{
    struct Case
    {
        float curve;
        float exponent;
    };
    const Case cases[] = {
        { -1.0f, 8.0f }, { 0.0f, 1.0f }, { 1.0f, 0.125f }, { -3.0f, 8.0f }, { -0.4f, std::exp2 (1.2f) }
    };
    for (const auto& c : cases)
    {
        VoiceRig rig;
        rig.v.modCurve = c.curve;
        rig.v.modAttack = 0.0f;
        rig.v.modDecay = 100.0f;
        rig.v.updateBlockFields();
        EXPECT_FLOAT_EQ (rig.v.modEnv.curveExponent, c.exponent);
        rig.play();
        rig.run (1 + 2205); // full level, then half the decay
        EXPECT_NEAR (rig.v.modEnv.level, std::pow (0.5f, c.exponent), 1e-3f) << c.curve;
        rig.v.releaseNote(); // the mod envelope ignores the gate
        rig.run (2300);
        EXPECT_EQ (rig.v.modEnv.level, 0.0f);
        EXPECT_EQ (rig.v.modEnv.decayPhase, 1.0f);
    }
}

// The decay's powers are kept from one note to the next: every value must still be
// the power the curve gives at that phase, through retriggers in the decay, a decay
// step or an exponent changed mid-decay or between notes, and decays longer than
// the kept table.
TEST (Voice, ModDecayCurveIsThePowerAtEveryStepWhateverChanges)
{
    struct Change
    {
        int atStep;
        float decayStep;
        float exponent;
        bool retrigger;
    };
    struct Case
    {
        const char* what;
        float decayStep;
        float exponent;
        std::vector<Change> changes;
        int steps;
    };
    const Case cases[] = {
        { "notes one after another",
          1.0f / 4410.0f,
          8.0f,
          { { 3000, 0, 0, true }, { 6000, 0, 0, true }, { 12000, 0, 0, true } },
          16000 },
        { "retrigger mid-decay",
          1.0f / 2000.0f,
          0.3f,
          { { 700, 0, 0, true }, { 1500, 0, 0, true }, { 1600, 0, 0, true } },
          4000 },
        { "step changed mid-decay",
          1.0f / 3000.0f,
          2.5f,
          { { 900, 1.0f / 1000.0f, 0, false }, { 2500, 0, 0, true }, { 4000, 1.0f / 3000.0f, 0, true } },
          8000 },
        { "exponent changed mid-decay and back",
          1.0f / 3000.0f,
          2.5f,
          { { 400, 0, 0.5f, false }, { 1200, 0, 0, true }, { 2000, 0, 2.5f, false }, { 2100, 0, 0, true } },
          6000 },
        { "longer than the table", 1.0f / 40000.0f, 4.0f, { { 20000, 0, 0, true }, { 30000, 0, 0, true } }, 90000 },
    };
    for (const auto& c : cases)
    {
        ModEnvelope env;
        env.attackStep = 1.0f;
        env.decayStep = c.decayStep;
        env.curveExponent = c.exponent;
        env.attacking = true;
        float phase = 1.0f; // the reference: the decay worked out plainly
        bool attacking = true;
        size_t next = 0;
        for (int k = 0; k < c.steps; ++k)
        {
            if (next < c.changes.size() && c.changes[next].atStep == k)
            {
                const Change& ch = c.changes[next++];
                if (ch.decayStep > 0.0f)
                    env.decayStep = ch.decayStep;
                if (ch.exponent > 0.0f)
                    env.curveExponent = ch.exponent;
                if (ch.retrigger)
                    env.attacking = attacking = true;
            }
            float expected = 0.0f;
            if (attacking)
            {
                expected = 1.0f;
                phase = 0.0f;
                attacking = false;
            }
            else if (phase < 1.0f)
            {
                phase = std::min (phase + env.decayStep, 1.0f);
                expected = phase >= 1.0f ? 0.0f : std::pow (1.0f - phase, env.curveExponent);
            }
            ASSERT_EQ (env.step(), expected) << c.what << " at step " << k;
        }
    }
}

TEST (Voice, NotesTieGlideAndRetrigger)
{
    // Fresh notes jump and retrigger; tied notes glide; legato and slides keep
    // the envelopes.
    VoiceRig rig;
    rig.v.glide = 100.0f;
    rig.v.legato = true;
    EXPECT_TRUE (rig.v.startNote (60, 0.5f, false, true, qnan, qnan)); // first note: fresh even when sliding
    EXPECT_FALSE (rig.v.tied);
    EXPECT_EQ (rig.v.currentPitch, 60.0f);
    rig.run (100);

    EXPECT_FALSE (rig.v.startNote (72, 1.0f, false, false, 4.0f, 300.0f)); // tied, legato: LFOs keep running
    EXPECT_TRUE (rig.v.tied);
    EXPECT_EQ (rig.v.velocityGain, 1.0f); // velSens 0 in the rig
    EXPECT_EQ (rig.v.lkIdx, 4.0f);
    EXPECT_EQ (rig.v.lkCut, 300.0f);
    EXPECT_FLOAT_EQ (rig.v.glideFactor, onePoleCoefficient (25.0f, 44100.0));
    rig.run (1);
    EXPECT_GT (rig.v.currentPitch, 60.0f);
    EXPECT_LT (rig.v.currentPitch, 61.0f);
    rig.run ((int) (0.025 * 44100));
    EXPECT_NEAR ((rig.v.currentPitch - 60.0f) / 12.0f, 1.0f - std::exp (-1.0f), 0.01f);

    // A slide with glide below 1 ms glides with a 15 ms time constant.
    rig.v.glide = 0.0f;
    rig.v.startNote (48, 1.0f, false, true, qnan, qnan);
    EXPECT_FLOAT_EQ (rig.v.glideFactor, onePoleCoefficient (15.0f, 44100.0));
    EXPECT_TRUE (std::isnan (rig.v.lkIdx));

    // Legato off: a tied note restarts the envelopes (not a slide).
    rig.v.legato = false;
    rig.v.velSens = 0.5f;
    rig.v.accent = 0.5f;
    rig.run (4000);
    ASSERT_EQ (rig.v.amp.stage, 3);
    EXPECT_TRUE (rig.v.startNote (50, 0.6f, true, false, qnan, qnan));
    EXPECT_EQ (rig.v.amp.stage, 1);
    EXPECT_TRUE (rig.v.modEnv.attacking);
    EXPECT_NEAR (rig.v.velocityGain, 0.92f, 1e-6f);
    EXPECT_TRUE (rig.v.accentOn);

    // Note-off: release from the present level; an idle voice stays idle.
    rig.v.releaseNote();
    EXPECT_EQ (rig.v.amp.stage, 4);
    EXPECT_FALSE (rig.v.gate);
    rig.v.amp.stage = 0;
    rig.v.releaseNote();
    EXPECT_EQ (rig.v.amp.stage, 0);
}

TEST (Voice, PrepareReturnsToRestAndKeepsPitchAndLocks)
{
    VoiceRig rig;
    rig.v.startNote (64, 1.0f, false, false, 2.0f, 500.0f);
    rig.run (500);
    rig.v.prepare (96000.0, 4);
    EXPECT_EQ (rig.v.renderRate, 384000.0);
    EXPECT_EQ (rig.v.oversampleFactor, 4);
    EXPECT_EQ (rig.v.amp.stage, 0);
    EXPECT_EQ (rig.v.modEnv.decayPhase, 1.0f);
    EXPECT_FALSE (rig.v.noteActive);
    EXPECT_FALSE (rig.v.smoothingReady);
    EXPECT_EQ (rig.v.currentPitch, 64.0f);
    EXPECT_EQ (rig.v.lkIdx, 2.0f);
    EXPECT_FLOAT_EQ (rig.v.smooth.coef[svIndex], (float) (1.0 - std::exp (-1.0 / (96000.0 * 0.008))));

    rig.v.setOversampleFactor (2);
    EXPECT_EQ (rig.v.renderRate, 192000.0);
}

// Switching the factor on a held, steady note (no prepare) must work its calls'
// frequencies out anew for the new rate, or the note would jump an octave.
TEST (Voice, SwitchingTheFactorOnAHeldNoteKeepsItsPitch)
{
    for (const int from : { 2, 4 })
    {
        SCOPED_TRACE (from);
        VoiceRig rig (from);
        rig.v.fmIndex = 0.0f;
        rig.play (69);
        rig.run (22050); // settled
        rig.v.setOversampleFactor (from == 2 ? 4 : 2);
        const auto& out = rig.run (22050);
        int crossings = 0;
        for (size_t i = 1; i < out.size(); ++i)
            crossings += (out[i - 1] < 0.0f && out[i] >= 0.0f) ? 1 : 0;
        EXPECT_NEAR (crossings, 220, 1);
        EXPECT_EQ (rig.v.carrierHz, 440.0f);
    }
}

// A settled value must move again when its target or its coefficient changes,
// however little, and stay where it is otherwise.
TEST (SmoothingBank, ASettledValueMovesAgainOnANewTargetOrCoefficient)
{
    struct Case
    {
        const char* what;
        void (*change) (SmoothingBank&);
        bool moves;
    };
    const Case cases[] = {
        { "nothing", [] (SmoothingBank&) {}, false },
        { "the same targets", [] (SmoothingBank& b) { std::copy (b.target, b.target + numSmoothedValues, b.nextTarget); b.takeTargets(); }, false },
        // Too close for a step to reach the value: it stays, and says so.
        { "a target one step of a float away",
          [] (SmoothingBank& b)
          {
              std::copy (b.target, b.target + numSmoothedValues, b.nextTarget);
              b.nextTarget[svMix] = std::nextafter (b.nextTarget[svMix], 2.0f);
              b.takeTargets();
          },
          false },
        { "a near target",
          [] (SmoothingBank& b)
          {
              std::copy (b.target, b.target + numSmoothedValues, b.nextTarget);
              b.nextTarget[svRatio] += 0.001f;
              b.takeTargets();
          },
          true },
        { "a far target", [] (SmoothingBank& b) { std::copy (b.target, b.target + numSmoothedValues, b.nextTarget); b.nextTarget[svSlope] = 1.0f; b.takeTargets(); }, true },
        { "new coefficients", [] (SmoothingBank& b) { b.setCoefficients (0.5f, 0.5f); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SmoothingBank b;
        b.setCoefficients (0.3f, 0.05f);
        for (int i = 0; i < numSmoothedValues; ++i)
            b.nextTarget[i] = 0.25f + 0.01f * (float) i;
        b.takeTargets();
        b.snapToTargets();
        for (int i = 0; i < numSmoothedValues; ++i)
            b.nextTarget[i] = 0.5f - 0.02f * (float) i;
        b.takeTargets();
        int steps = 0;
        while (b.step() != 0)
            ASSERT_LT (++steps, 100000);
        ASSERT_TRUE (b.settled());
        float before[numSmoothedValues];
        std::copy (b.value, b.value + numSmoothedValues, before);
        if (c.what == std::string ("new coefficients"))
            b.value[svMix] = 0.0f; // off its target: new coefficients move it
        c.change (b);
        EXPECT_EQ (! b.settled(), c.moves);
        EXPECT_EQ (b.step() != 0, c.moves);
        if (! c.moves)
            EXPECT_EQ (0, std::memcmp (before, b.value, sizeof before));
    }
}

namespace
{
int reciprocalsWorkedOut = 0;

float countedReciprocal (float x) noexcept
{
    ++reciprocalsWorkedOut;
    return 1.0f / x;
}
} // namespace

// A kept result is the function's at the input, to the bit, whatever came before:
// worked out again exactly when the input's bits change (-0 after +0 too, which
// 1/x tells apart), and not when the same bits come again (a NaN too).
TEST (LastResult, IsTheFunctionOfTheInputWorkedOutAgainOnlyWhenItsBitsChange)
{
    struct Step
    {
        float x;
        bool worksOut;
    };
    const Step steps[] = {
        { 2.0f, true }, // the first
        { 2.0f, false },  { std::nextafter (2.0f, 3.0f), true },
        { 0.0f, true },   { -0.0f, true }, // equal to +0, but not its bits
        { -0.0f, false }, { qnan, true },
        { qnan, false },  { 2.0f, true },
    };
    LastResult<countedReciprocal> last;
    reciprocalsWorkedOut = 0;
    int expected = 0;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (testing::Message() << "step " << i << ", input " << steps[i].x);
        expected += steps[i].worksOut ? 1 : 0;
        const float y = last.of (steps[i].x);
        EXPECT_TRUE (sameBits (y, 1.0f / steps[i].x)) << y;
        EXPECT_EQ (reciprocalsWorkedOut, expected);
    }
}

TEST (Voice, ANonFiniteResultSilencesTheCallAndTheNextOneStartsClean)
{
    VoiceRig rig;
    rig.play (60);
    rig.run (200);
    rig.v.filterState[1] = qnan;
    rig.v.lastB = infinity;
    for (float s : rig.run (1))
        EXPECT_EQ (s, 0.0f);
    for (float s : rig.v.filterState)
        EXPECT_EQ (s, 0.0f);
    EXPECT_EQ (rig.v.lastB, 0.0f);

    bool sound = false;
    for (float s : rig.run (20))
    {
        ASSERT_TRUE (std::isfinite (s));
        sound = sound || s != 0.0f;
    }
    EXPECT_TRUE (sound);

    // The same inside a run of calls taken as one stretch (a held note at rest).
    for (int factor : { 2, 4 })
    {
        VoiceRig held (factor);
        held.play (60);
        std::vector<float> out ((size_t) (64 * factor));
        for (int i = 0; i < 200; ++i)
            held.v.renderBlock (nullptr, 64, out.data());
        held.v.filterState[2] = qnan;
        held.v.renderBlock (nullptr, 64, out.data());
        for (int j = 0; j < factor; ++j)
            EXPECT_EQ (out[(size_t) j], 0.0f) << factor;
        bool later = false;
        for (size_t j = (size_t) factor; j < out.size(); ++j)
        {
            ASSERT_TRUE (std::isfinite (out[j])) << factor << " " << j;
            later = later || out[j] != 0.0f;
        }
        EXPECT_TRUE (later);
        for (float s : held.v.filterState)
            EXPECT_TRUE (std::isfinite (s));
    }
}

TEST (Voice, SilentIdleVoiceKeepsItsReadouts)
{
    VoiceRig rig;
    rig.run (100);
    EXPECT_EQ (rig.v.carrierHz, 130.8f);
    EXPECT_EQ (rig.v.effectiveIndex, 0.0f);
    for (float s : rig.out)
        EXPECT_EQ (s, 0.0f);
}

//==============================================================================
TEST (VoiceSpectrum, RatioOneSidebandsFollowTheBesselFunctions)
{
    // A 440 Hz carrier phase-modulated by a 440 Hz sine at index b: the component
    // at k x 440 Hz is J(k-1, b) + (-1)^k J(k+1, b) (the lower sidebands fold
    // over onto the upper ones), and there is nothing in between.
    for (const float index : { 1.5f, 3.0f })
    {
        const auto x = steadyTone (index, 0);
        double power = 0.0;
        for (float s : x)
            power += (double) s * s;
        power /= (double) x.size();

        double harmonicPower = 0.0;
        for (int k = 1; k <= 24; ++k)
        {
            const double measured = amplitudeAt (x, 440.0 * k, 88200.0);
            harmonicPower += 0.5 * measured * measured;
            const double expected =
                std::fabs (std::cyl_bessel_j (k - 1.0, (double) index)
                           + ((k % 2) == 0 ? 1.0 : -1.0) * std::cyl_bessel_j (k + 1.0, (double) index));
            if (expected > 0.01)
            {
                EXPECT_NEAR (toDb (measured), toDb (expected), 1.0) << "index " << index << ", harmonic " << k;
            }
        }
        EXPECT_GT (harmonicPower / power, 0.999) << index;
        EXPECT_LT (toDb (amplitudeAt (x, 660.0, 88200.0)), -80.0);
    }
}

TEST (VoiceSpectrum, IndexZeroIsACleanSine)
{
    const auto h = harmonics (steadyTone (0.0f, 0), 10);
    EXPECT_NEAR (h[0], 1.0, 0.01);
    for (size_t k = 1; k < h.size(); ++k)
        EXPECT_LT (toDb (h[k] / h[0]), -60.0) << "harmonic " << k + 1;
}

TEST (VoiceSpectrum, CrossModulationChangesTheSpectrum)
{
    const auto oneWay = harmonics (steadyTone (3.0f, 0), 8);
    const auto bothWays = harmonics (steadyTone (3.0f, 1), 8);
    double largest = 0.0;
    for (size_t k = 0; k < oneWay.size(); ++k)
        largest = std::max (largest, std::fabs (toDb (oneWay[k]) - toDb (bothWays[k])));
    EXPECT_GT (largest, 3.0);

    // With index 0 the cross term vanishes: both routings give the same samples.
    EXPECT_EQ (steadyTone (0.0f, 0), steadyTone (0.0f, 1));
}

//==============================================================================
TEST (VoiceSweep, EverySampleIsFiniteUnderRandomParametersAndModulation)
{
    std::mt19937 rng (20240611);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // A value in lo..hi, at one of the ends a fifth of the time.
    const auto pick = [&] (float lo, float hi)
    {
        const float r = unit (rng);
        if (r < 0.1f)
            return lo;
        if (r < 0.2f)
            return hi;
        return lo + (hi - lo) * unit (rng);
    };
    const auto pickInt = [&] (int lo, int hi) { return (int) std::lround (pick ((float) lo, (float) hi)); };
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const float nearZero[] = { -1.0e-9f,     -1.0e-30f, -std::numeric_limits<float>::denorm_min(),
                               -0.0f,        1.0e-9f,   0.99999994f,
                               -0.99999994f, -2.5f,     1.0e7f };

    Voice v;
    std::vector<float> out (4);
    for (int trial = 0; trial < 400; ++trial)
    {
        if (trial % 7 == 0)
            v.prepare (rates[(size_t) pickInt (0, 4)], unit (rng) < 0.5f ? 2 : 4);
        else if (trial % 5 == 0)
            v.setOversampleFactor (unit (rng) < 0.5f ? 2 : 4);

        v.legato = unit (rng) < 0.5f;
        v.glide = pick (0.0f, 2000.0f);
        v.velSens = pick (0.0f, 1.0f);
        v.oscAShape = pick (0.0f, 1.0f);
        v.oscBShape = pick (0.0f, 1.0f);
        v.oscACoarse = (float) pickInt (-24, 24);
        v.oscAFine = pick (-100.0f, 100.0f);
        v.oscBFine = pick (-100.0f, 100.0f);
        v.oscMix = pick (0.0f, 1.0f);
        v.oscBRatio = pickInt (0, 11);
        v.oscBFree = unit (rng) < 0.3f;
        v.oscBFreeRatio = pick (0.25f, 16.0f);
        v.fmIndex = pick (0.0f, 10.0f);
        v.fmFeedback = pick (0.0f, 1.0f);
        v.fmMode = pickInt (0, 1);
        v.modAttack = pick (0.1f, 2000.0f);
        v.modDecay = pick (5.0f, 5000.0f);
        v.modCurve = pick (-1.0f, 1.0f);
        v.modToIndex = pick (-10.0f, 10.0f);
        v.modToCutoff = pick (-60.0f, 60.0f);
        v.modToPitch = pick (-48.0f, 48.0f);
        v.filterType = pickInt (0, 2);
        v.filterSlope = pickInt (0, 1);
        v.cutoff = pick (20.0f, 20000.0f);
        v.resonance = pick (0.0f, 1.0f);
        v.filterEnv = pick (-60.0f, 60.0f);
        v.filterDrive = pick (0.0f, 1.0f);
        v.keyTrack = pick (0.0f, 1.0f);
        v.ampAttack = pick (0.1f, 5000.0f);
        v.ampDecay = pick (1.0f, 5000.0f);
        v.ampSustain = pick (0.0f, 1.0f);
        v.ampRelease = pick (1.0f, 8000.0f);
        v.fxDrive = pick (0.0f, 1.0f);
        v.accent = pick (0.0f, 1.0f);
        v.updateBlockFields();

        if (unit (rng) < 0.5f)
        {
            v.phaseA = nearZero[(size_t) pickInt (0, 8)];
            v.phaseB = nearZero[(size_t) pickInt (0, 8)];
        }

        for (int call = 0; call < 1500; ++call)
        {
            if (call % 300 == 0)
            {
                const float r = unit (rng);
                if (r < 0.5f)
                    v.startNote (pickInt (0, 127), pick (0.0f, 1.0f), unit (rng) < 0.3f, unit (rng) < 0.3f,
                                 unit (rng) < 0.5f ? qnan : pick (0.0f, 10.0f),
                                 unit (rng) < 0.5f ? qnan : pick (20.0f, 20000.0f));
                else if (r < 0.7f)
                    v.releaseNote();
            }

            // Two LFOs at full depth and the lane, at their extremes.
            VoiceModulation mod;
            mod.pitch = pick (-48.0f, 48.0f);
            mod.fmIndex = pick (-30.0f, 30.0f);
            mod.ratio = pick (-6.0f, 6.0f);
            mod.ratioStep = pickInt (-11, 11);
            mod.feedback = pick (-2.0f, 2.0f);
            mod.cutoff = pick (-168.0f, 168.0f);
            mod.resonance = pick (-2.0f, 2.0f);
            mod.shapeA = pick (-2.0f, 2.0f);
            mod.shapeB = pick (-2.0f, 2.0f);
            mod.oscMix = pick (-2.0f, 2.0f);
            mod.drive = pick (-2.0f, 2.0f);
            mod.amp = pick (0.0f, 1.0f);

            v.render (mod, out.data());
            for (int j = 0; j < v.oversampleFactor; ++j)
                ASSERT_TRUE (std::isfinite (out[(size_t) j])) << "trial " << trial << ", call " << call;
            ASSERT_TRUE (std::isfinite (v.phaseA) && std::isfinite (v.phaseB));
        }
    }
}

// A run of calls renders exactly what the same calls give one at a time, whichever
// way the run is taken (held notes at rest run as stretches).
TEST (Voice, ARunOfCallsIsTheCallsOneByOne)
{
    struct Case
    {
        int factor;
        float feedback;
        int fmMode;
        float shapeA, shapeB, drive, fxDrive;
        int type, slope;
    };
    const Case cases[] = {
        { 2, 0.12f, 0, 0.08f, 0.0f, 0.0f, 0.0f, 0, 0 }, // feedback, a touch of triangle
        { 4, 0.12f, 0, 0.08f, 0.0f, 0.0f, 0.0f, 0, 0 },
        { 2, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1 }, // plain sines, 24 dB
        { 2, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0 }, // plain sines, low pass alone (12 dB)
        { 4, 0.0f, 0, 0.3f, 0.6f, 0.0f, 0.2f, 0, 0 }, // no feedback, B shaped, output drive
        { 4, 0.0f, 0, 0.0f, 0.2f, 0.5f, 0.0f, 1, 0 }, // no feedback, band pass, filter drive
        { 4, 0.9f, 0, 0.7f, 0.3f, 0.4f, 0.3f, 1, 1 }, // strong feedback, saturation, both drives
        { 2, 0.5f, 1, 0.5f, 0.8f, 0.0f, 0.2f, 2, 0 }, // "A <> B"
        { 4, 0.0f, 0, 0.95f, 1.0f, 0.9f, 1.0f, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.factor << " " << c.feedback << " " << c.fmMode << " " << c.shapeA);
        Voice a, b;
        for (Voice* v : { &a, &b })
        {
            v->prepare (48000.0, c.factor);
            v->fmFeedback = c.feedback;
            v->fmMode = c.fmMode;
            v->oscAShape = c.shapeA;
            v->oscBShape = c.shapeB;
            v->filterDrive = c.drive;
            v->fxDrive = c.fxDrive;
            v->filterType = c.type;
            v->filterSlope = c.slope;
            v->oscBRatio = 6;
            v->fmIndex = 0.8f;
            v->cutoff = 3200.0f;
            v->resonance = 0.3f;
            v->ampSustain = 0.9f;
            v->ampDecay = 2.0f; // short envelopes: the note is at rest within the first runs
            v->modDecay = 2.0f;
            v->updateBlockFields();
        }

        const VoiceModulation none;
        std::vector<float> blockOut, oneByOne;
        const int runs[] = { 1, 64, 3, 64, 64, 17, 64, 64, 2, 64, 64, 64, 64 };
        for (int round = 0; round < 3; ++round)
        {
            for (Voice* v : { &a, &b })
                v->startNote (50 + 7 * round, 0.9f, round == 1, false, qnan, qnan);
            for (const int n : runs)
            {
                const size_t at = blockOut.size();
                blockOut.resize (at + (size_t) (n * c.factor));
                oneByOne.resize (at + (size_t) (n * c.factor));
                a.renderBlock (nullptr, n, blockOut.data() + at);
                for (int i = 0; i < n; ++i)
                    b.render (none, oneByOne.data() + at + (size_t) (i * c.factor));
            }
        }
        ASSERT_EQ (blockOut.size(), oneByOne.size());
        for (size_t i = 0; i < blockOut.size(); ++i)
            ASSERT_EQ (0, std::memcmp (&blockOut[i], &oneByOne[i], sizeof (float)))
                << i << ": " << blockOut[i] << " " << oneByOne[i];
        EXPECT_EQ (a.phaseA, b.phaseA);
        EXPECT_EQ (a.phaseB, b.phaseB);
        EXPECT_EQ (a.lastA, b.lastA);
        EXPECT_EQ (a.lastB, b.lastB);
        EXPECT_EQ (a.prevB, b.prevB);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (a.filterState[k], b.filterState[k]);
        EXPECT_EQ (a.lastGain, b.lastGain);
    }
}

// The filter as the voice runs it against the same equations in double precision,
// taken step by step: bp = a2 (x - s1) + a1 s0, lp = s1 + g bp, s0 = 2 bp - s0,
// s1 = 2 lp - s1, then the second stage on y1 and the response weights. The input
// is the voice's own oscillator output (rebuilt here in single precision, as the
// voice computes it), the per-call values those of the settled voice. Both start
// from empty filter memories, so the start of the response is compared too.
// The voice differs from the reference by float rounding alone: at most 1.5e-5 of
// the peak in these cases (about 1e-6 for most); the bound leaves room above that.
// (Run in single precision as written, the equations themselves stray up to 5e-4
// at the low resonant cutoffs: the bound also holds the voice to that accuracy.)
TEST (Voice, FilterFollowsTheTrapezoidalEquationsInDoublePrecision)
{
    struct Case
    {
        double hostRate;
        int factor, note;
        float cutoff, filterEnv, resonance;
        int type, slope;
        float drive, shapeA, mix;
    };
    const Case cases[] = {
        { 96000.0, 2, 24, 20.0f, -60.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.0f }, // 16 Hz at 192 kHz
        { 96000.0, 2, 24, 20.0f, -60.0f, 1.0f, 0, 1, 0.0f, 0.0f, 0.0f },
        { 48000.0, 4, 28, 20.0f, -60.0f, 1.0f, 1, 0, 0.0f, 0.5f, 0.0f },
        { 48000.0, 4, 30, 20.0f, -60.0f, 0.0f, 2, 1, 0.6f, 0.0f, 0.3f },
        { 48000.0, 4, 24, 20.0f, -60.0f, 1.0f, 2, 0, 0.0f, 0.0f, 0.0f },
        { 48000.0, 2, 69, 20000.0f, 60.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.0f }, // at 0.45 x the render rate
        { 48000.0, 2, 81, 20000.0f, 60.0f, 1.0f, 2, 1, 0.5f, 0.8f, 0.2f },
        { 44100.0, 4, 93, 20000.0f, 60.0f, 1.0f, 1, 1, 0.0f, 0.0f, 0.5f },
        { 44100.0, 2, 100, 20000.0f, 60.0f, 0.0f, 1, 0, 1.0f, 0.3f, 0.0f },
        { 48000.0, 2, 45, 1000.0f, 0.0f, 0.5f, 0, 1, 0.5f, 0.0f, 0.0f },
        { 48000.0, 4, 57, 3000.0f, 0.0f, 1.0f, 0, 0, 0.0f, 1.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hostRate << " x" << c.factor << ", cutoff " << c.cutoff << " env "
                                         << c.filterEnv << ", resonance " << c.resonance << ", type " << c.type
                                         << " slope " << c.slope << ", drive " << c.drive);
        Voice v;
        v.prepare (c.hostRate, c.factor);
        v.ampAttack = 0.1f;
        v.ampSustain = 1.0f;
        v.velSens = 0.0f;
        v.cutoff = c.cutoff;
        v.filterEnv = c.filterEnv;
        v.resonance = c.resonance;
        v.filterType = c.type;
        v.filterSlope = c.slope;
        v.filterDrive = c.drive;
        v.oscAShape = c.shapeA;
        v.oscMix = c.mix;
        v.updateBlockFields();
        v.startNote (c.note, 1.0f, false, false, qnan, qnan);

        // Settled envelopes, smoothing and gain; then empty filter memories.
        const int factor = c.factor;
        std::vector<float> out ((size_t) (64 * factor));
        for (int i = 0; i < (int) c.hostRate / 32; ++i)
            v.renderBlock (nullptr, 64, out.data());
        const VoiceCallValues cv = v.callValues (v.amp.level, 0.0f, 1.0f);
        const float gain = v.lastGain;
        ASSERT_EQ (gain, v.amp.level * v.velocityGain);
        std::fill (std::begin (v.filterState), std::end (v.filterState), 0.0f);

        float pa = v.phaseA, pb = v.phaseB;
        // The coefficients themselves, from the cutoff and resonance: the cutoff at its
        // limits for these cases, g = tan(pi fc / R), the dampings from the resonance.
        const double renderRate = c.hostRate * c.factor;
        if (c.cutoff == 20.0f)
        {
            EXPECT_FLOAT_EQ (cv.cutoffHz, 16.0f);
        }
        if (c.cutoff == 20000.0f)
        {
            EXPECT_FLOAT_EQ (cv.cutoffHz, (float) (0.45 * renderRate));
        }
        EXPECT_NEAR (cv.g, std::tan (3.141592653589793 * cv.cutoffHz / renderRate), 1e-6 * cv.g + 1e-9);
        EXPECT_NEAR (cv.tone.k1, 2.0 * (1.0 - 0.985 * c.resonance), 1e-6);
        EXPECT_NEAR (cv.stage2.k, std::sqrt (2.0), 1e-6);

        const double g = cv.g, k1 = cv.tone.k1, k2 = cv.stage2.k;
        const double a1 = 1.0 / ((k1 + g) * g + 1.0), a2 = a1 * g;
        const double b1 = 1.0 / ((k2 + g) * g + 1.0), b2 = b1 * g;
        const double lpW = v.smooth.value[svLowpass], bpW = v.smooth.value[svBandpass],
                     hpW = v.smooth.value[svHighpass], slope = v.smooth.value[svSlope];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;

        double peak = 0.0, worst = 0.0;
        const int calls = 8192;
        for (int done = 0; done < calls; done += 64)
        {
            v.renderBlock (nullptr, 64, out.data());
            for (int j = 0; j < 64 * factor; ++j)
            {
                const float B = oscillatorWave (cv.tone.shapeB, sineSegments(), pb);
                const float A = oscillatorWave (cv.tone.shapeA, sineSegments(), pa + B * cv.indexCycles);
                pa = dropWholeCycles (pa + cv.incA);
                pb = dropWholeCycles (pb + cv.incB);
                float xf = A + (B - A) * cv.tone.mix;
                if (cv.tone.drive.mix > 0.0f)
                    xf += (fastTanh (xf * cv.tone.drive.gain) * cv.tone.drive.norm - xf) * cv.tone.drive.mix;
                const double x = xf;

                const double bp = a2 * (x - s1) + a1 * s0;
                const double lp = s1 + g * bp;
                s0 = 2.0 * bp - s0;
                s1 = 2.0 * lp - s1;
                const double y1 = lpW * lp + bpW * k1 * bp + hpW * (x - k1 * bp - lp);
                const double bp2 = b2 * (y1 - s3) + b1 * s2;
                const double lp2 = s3 + g * bp2;
                s2 = 2.0 * bp2 - s2;
                s3 = 2.0 * lp2 - s3;
                const double y2 = lpW * lp2 + bpW * k2 * bp2 + hpW * (y1 - k2 * bp2 - lp2);
                const double y = (y1 + (y2 - y1) * slope) * gain;

                peak = std::max (peak, std::fabs (y));
                worst = std::max (worst, std::fabs (y - (double) out[(size_t) j]));
            }
        }
        EXPECT_EQ (v.lastGain, gain);
        EXPECT_EQ (v.callValues (v.amp.level, 0.0f, 1.0f).g, cv.g);
        ASSERT_GT (peak, 1.0e-3);
        EXPECT_LT (worst / peak, 1.0e-4) << worst << " of " << peak;
    }
}

// The filter takes a run that shares one filter with both stages side by side, the
// second a few samples behind the first. Whatever the length (shorter than that
// lag, just past it, long) and the response, it must give the bits of the first
// stage over the run and then the second: the responses of both and the memories.
TEST (Voice, FilterStagesSideBySideGiveTheStagesOneAfterTheOther)
{
    struct Case
    {
        float g, k1;
        FilterResponse response;
    };
    const Case cases[] = {
        { 0.0003f, 0.03f, { 1.0f, 0.0f, 0.0f } }, // low and resonant
        { 0.2f, 1.2f, { 0.0f, 1.0f, 0.0f } },
        { 1.7f, 2.0f, { 0.0f, 0.0f, 1.0f } },  // near the top of the range
        { 0.05f, 0.6f, { 0.3f, 0.5f, 0.2f } }, // a type cross-fade
    };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> wave (-1.5f, 1.5f);
    std::vector<float> x (256);
    for (float& v : x)
        v = wave (random);

    for (const auto& c : cases)
        for (const int n : { 2, 6, 8, 10, 12, 64, 256 })
        {
            SCOPED_TRACE (testing::Message() << "g " << c.g << ", " << n << " samples");
            const FilterPair f { makeFilterStage (c.g, c.k1), makeFilterStage (c.g, 1.4142135f) };
            float together[4] = { 0.1f, -0.2f, 0.05f, 0.3f }, apart[4];
            std::copy (std::begin (together), std::end (together), apart);
            std::vector<float> y1 ((size_t) n), y2 ((size_t) n), z1 ((size_t) n), z2 ((size_t) n);
            f.run (together, c.response, x.data(), y1.data(), y2.data(), n);
            f.stage1.run (apart, c.response, x.data(), z1.data(), n);
            f.stage2.run (apart + 2, c.response, z1.data(), z2.data(), n);
            EXPECT_EQ (0, std::memcmp (y1.data(), z1.data(), (size_t) n * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (y2.data(), z2.data(), (size_t) n * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (together, apart, sizeof together));
        }
}

// A held note at rest renders its calls as one stretch. A knob moved between two
// blocks, or a modulated stretch inside one, must bring every smoothed value (and
// the envelope and glide) back into play: the stretch may only start again once all
// of them have settled. Each case moves one parameter of a held note, renders it in
// runs as the processor does, and compares with the same calls made one at a time.
TEST (Voice, HeldNotesFollowEveryKnobMovedBetweenAndInsideBlocks)
{
    struct Case
    {
        const char* what;
        void (*move) (Voice&);
    };
    const Case cases[] = {
        { "oscBFine (ratio)", [] (Voice& v) { v.oscBFine = 40.0f; } },
        { "oscBRatio (ratio)", [] (Voice& v) { v.oscBRatio = 3; } },
        { "oscACoarse (pitch)", [] (Voice& v) { v.oscACoarse = -7.0f; } },
        { "fmMode (routing)", [] (Voice& v) { v.fmMode = 1; } },
        { "fmIndex", [] (Voice& v) { v.fmIndex = 4.0f; } },
        { "cutoff", [] (Voice& v) { v.cutoff = 700.0f; } },
        { "keyTrack (cutoff)", [] (Voice& v) { v.keyTrack = 1.0f; } },
        { "filterEnv", [] (Voice& v) { v.filterEnv = -24.0f; } },
        { "modToIndex", [] (Voice& v) { v.modToIndex = 5.0f; } },
        { "modToCutoff", [] (Voice& v) { v.modToCutoff = 30.0f; } },
        { "modToPitch", [] (Voice& v) { v.modToPitch = 12.0f; } },
        { "fmFeedback", [] (Voice& v) { v.fmFeedback = 0.4f; } },
        { "oscAShape", [] (Voice& v) { v.oscAShape = 0.7f; } },
        { "oscBShape", [] (Voice& v) { v.oscBShape = 0.4f; } },
        { "oscMix", [] (Voice& v) { v.oscMix = 0.6f; } },
        { "resonance", [] (Voice& v) { v.resonance = 0.9f; } },
        { "filterDrive", [] (Voice& v) { v.filterDrive = 0.7f; } },
        { "fxDrive", [] (Voice& v) { v.fxDrive = 0.5f; } },
        { "filterType (band pass)", [] (Voice& v) { v.filterType = 1; } },
        { "filterType (high pass)", [] (Voice& v) { v.filterType = 2; } },
        { "filterSlope", [] (Voice& v) { v.filterSlope = 1; } },
        { "ampSustain", [] (Voice& v) { v.ampSustain = 0.4f; } },
        { "glide to a new note", [] (Voice& v) { v.glide = 30.0f; v.startNote (52, 0.9f, false, true, qnan, qnan); } },
        { "index lock", [] (Voice& v) { v.startNote (57, 0.9f, false, false, 7.0f, 300.0f); } },
    };
    // The modulation of a stretch inside a block: every sum at once (pitch, index,
    // ratio, ratio step, feedback, cutoff, resonance, shapes, mix, drive, amp).
    const VoiceModulation modulated { 0.5f, 1.0f, 0.1f, 0, 0.2f, -5.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.4f, 0.7f };
    const std::vector<VoiceModulation> mods (64, modulated);
    const VoiceModulation none;

    for (const int factor : { 2, 4 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", " << factor << "x");
            Voice a, b;
            for (Voice* v : { &a, &b })
            {
                v->prepare (48000.0, factor);
                v->ampSustain = 0.9f;
                v->ampDecay = 5.0f;
                v->ampRelease = 5.0f; // idle within the blocks after the release
                v->modDecay = 5.0f;
                v->cutoff = 2500.0f;
                // Modulated values return to targets away from 0, which they reach to
                // the bit within the blocks below (a decay to 0 takes far longer).
                v->fmFeedback = 0.05f;
                v->oscAShape = 0.1f;
                v->oscBShape = 0.1f;
                v->oscMix = 0.1f;
                v->filterDrive = 0.05f;
                v->startNote (57, 0.9f, false, false, qnan, qnan);
                v->updateBlockFields();
            }
            std::vector<float> runs, oneByOne;
            // Runs of n calls of a (unmodulated unless mod is set), the same calls one
            // at a time on b.
            const auto play = [&] (int n, const VoiceModulation* mod)
            {
                const size_t at = runs.size();
                runs.resize (at + (size_t) (n * factor));
                oneByOne.resize (runs.size());
                a.renderBlock (mod, n, runs.data() + at);
                for (int i = 0; i < n; ++i)
                    b.render (mod != nullptr ? mod[i] : none, oneByOne.data() + at + (size_t) (i * factor));
            };
            // Enough blocks for the slow values to settle to the bit (several thousand
            // calls), so that the stretches run again before the next change.
            const auto blocks = [&] (int count)
            {
                for (int i = 0; i < count; ++i)
                    play (64, nullptr);
            };

            blocks (40); // at rest: the stretches run
            for (Voice* v : { &a, &b })
                v->releaseNote(); // to idle, where the silent calls keep the phases
            blocks (40);
            for (Voice* v : { &a, &b })
                v->startNote (57, 0.9f, false, false, qnan, qnan);
            blocks (40);
            for (Voice* v : { &a, &b })
            {
                c.move (*v); // between two blocks
                v->updateBlockFields();
            }
            blocks (150);
            play (23, nullptr); // inside a block: a modulated stretch between two plain ones
            play (17, mods.data());
            play (24, nullptr);
            blocks (150);

            for (size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ (0, std::memcmp (&runs[i], &oneByOne[i], sizeof (float)))
                    << "sample " << i << ": " << runs[i] << " " << oneByOne[i];
            EXPECT_EQ (0, std::memcmp (a.smooth.value, b.smooth.value, sizeof a.smooth.value));
            EXPECT_EQ (a.amp.level, b.amp.level);
            EXPECT_EQ (a.currentPitch, b.currentPitch);
            EXPECT_EQ (a.phaseA, b.phaseA);
            EXPECT_EQ (a.filterState[0], b.filterState[0]);
        }
}
