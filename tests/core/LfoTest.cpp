/*
 * Checks the LFO pieces one at a time: the hash and its mapping into [0, 1), each waveform at
 * known phases, reading settings from raw parameter floats, the synced and free clocks, the
 * per-destination scaling into VoiceModulation and pan, and the modulation lane. It then checks
 * that the block path (lfoValues, slewLfoOutputs, addLfoRun) reproduces a per-sample reference bit
 * for bit. That reference is referenceStep, with the free clock advanced separately after each
 * step.
 */
#include <gtest/gtest.h>

#include "engine/core/support/Dsp.h"
#include "engine/core/modulation/Lfo.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Settings for a free-running LFO at rateHz. Because referenceStep routes only destinations 1 and
// up, the default dest 0 routes nowhere.
LfoSettings freeLfo (int shape, double rateHz, int dest = 0, float depth = 0.0f)
{
    LfoSettings s;
    s.shape = shape;
    s.sync = false;
    s.rate = rateHz;
    s.dest = dest;
    s.depth = depth;
    return s;
}

// One sample of an LFO, the plain way (waveform, 1 ms output slew, 10 ms depth
// cross-fade, the twelve contributions): what the runs are checked against.
void referenceStep (LfoState& state, const LfoSettings& settings, int lfoIndex, double syncClockPpq, float outputCoef,
                    float depthCoef, VoiceModulation& mod, float& pan)
{
    double phase = 0.0;
    int64_t cycle = 0;
    lfoPhaseAndCycle (state, settings, syncClockPpq, phase, cycle);
    // Going through uint64_t wraps a negative cycle into unsigned range, so cycle -1 becomes
    // 0xFFFFFFFF and still gets its own sample-and-hold value.
    const float value = lfoShapeValue (settings.shape, (float) phase, (uint32_t) (uint64_t) cycle, lfoSalt (lfoIndex));
    // One-pole glide toward the new value. With the 1 ms coefficient at 48 kHz, the output covers
    // about 63% of a jump in 48 samples.
    state.output += (value - state.output) * outputCoef;

    // Destinations are numbered from 1, with slot k-1 holding destination k. Each slot glides
    // toward the depth when it is the routed one and toward 0 otherwise, so changing the
    // destination cross-fades, and dest 0 fades every slot out.
    for (int k = 1; k <= numLfoDestinations; ++k)
    {
        float& d = state.depth[k - 1];
        d += ((settings.dest == k ? settings.depth : 0.0f) - d) * depthCoef;
    }
    addLfoContributions (state.output, state.depth, mod, pan);
}

// Settings for a host-synced LFO. syncRate indexes lfoSyncBeats, so 7 means one beat per cycle.
LfoSettings syncedLfo (int shape, int syncRate)
{
    LfoSettings s;
    s.shape = shape;
    s.sync = true;
    s.syncRate = syncRate;
    return s;
}
} // namespace

TEST (Hash, ValuesAndRange)
{
    // Exact known outputs pin the hash, so any change to hashCombine or hashToUnit fails here as
    // well as in the sample-and-hold values.
    EXPECT_EQ (hashToUnit (0u), 0.0f);
    EXPECT_EQ (hashCombine (0u, 0u), 0x7F4A7C15u);
    EXPECT_EQ (hashCombine (1u, 2u), 0xE17D05E6u);
    EXPECT_EQ (hashCombine (0x12345678u, 977u), 0xE63BB37Cu);
    EXPECT_FLOAT_EQ (hashToUnit (1u), 0.40834903717041016f);
    EXPECT_FLOAT_EQ (hashToUnit (12345u), 0.5671231746673584f);

    float lowest = 1.0f, highest = 0.0f;
    // Multiplying by an odd constant is a bijection modulo 2^32, so the 200000 inputs are distinct
    // and spread over the whole 32-bit range. Every result must stay in [0, 1).
    for (uint32_t x = 0; x < 200000; ++x)
    {
        const float u = hashToUnit (x * 2654435761u);
        lowest = std::min (lowest, u);
        highest = std::max (highest, u);
    }
    EXPECT_GE (lowest, 0.0f);
    EXPECT_LT (highest, 1.0f);
    EXPECT_LT (hashToUnit (0xFFFFFFFFu), 1.0f);
}

TEST (LfoShape, ValuesAtKnownPhases)
{
    struct Case
    {
        int shape;
        float phase;
        float expected;
    };
    // The cases fit ramp = 2·phase − 1 and a triangle that reaches ±1 at the quarter phases, with
    // 0.125 giving 0.5. The square is +1 up to just below 0.5 and −1 from 0.5 on. Both
    // numLfoShapes and -1 give 0.
    const Case cases[] = {
        { LfoShape::sine, 0.0f, 0.0f },       { LfoShape::sine, 0.25f, 1.0f },
        { LfoShape::sine, 0.75f, -1.0f },     { LfoShape::triangle, 0.0f, 0.0f },
        { LfoShape::triangle, 0.25f, 1.0f },  { LfoShape::triangle, 0.5f, 0.0f },
        { LfoShape::triangle, 0.75f, -1.0f }, { LfoShape::triangle, 0.125f, 0.5f },
        { LfoShape::ramp, 0.0f, -1.0f },      { LfoShape::ramp, 0.5f, 0.0f },
        { LfoShape::ramp, 0.75f, 0.5f },      { LfoShape::square, 0.0f, 1.0f },
        { LfoShape::square, 0.4999f, 1.0f },  { LfoShape::square, 0.5f, -1.0f },
        { numLfoShapes, 0.3f, 0.0f },         { -1, 0.3f, 0.0f }, // no shape
    };
    for (const auto& c : cases)
        EXPECT_NEAR (lfoShapeValue (c.shape, c.phase, 0u, 165u), c.expected, 1e-6f) << c.shape << " @ " << c.phase;

    // The sine reads inside its table even for a phase just below 0.
    EXPECT_NEAR (lfoShapeValue (LfoShape::sine, -1.0e-9f, 0u, 165u), 0.0f, 1e-6f);
}

TEST (LfoShape, SampleAndHoldIsOneValuePerCycleAndPerLfo)
{
    // Each LFO index gets its own salt, so two LFOs on sample-and-hold pick unrelated values for
    // the same cycle.
    EXPECT_EQ (lfoSalt (0), 165u);
    EXPECT_EQ (lfoSalt (1), 1142u);

    int differences = 0;
    // Within a cycle the value is constant (phase 0.1 and 0.9 agree) and equals
    // 2·hashToUnit(hashCombine(cycle, salt)) − 1, so it lies in [−1, 1). The other salt may match
    // by chance on at most 3 of the 64 cycles.
    for (uint32_t cycle = 0; cycle < 64; ++cycle)
    {
        const float a = lfoShapeValue (LfoShape::sampleAndHold, 0.1f, cycle, lfoSalt (0));
        EXPECT_EQ (a, lfoShapeValue (LfoShape::sampleAndHold, 0.9f, cycle, lfoSalt (0)));
        EXPECT_EQ (a, 2.0f * hashToUnit (hashCombine (cycle, 165u)) - 1.0f);
        EXPECT_GE (a, -1.0f);
        EXPECT_LT (a, 1.0f);
        differences += a != lfoShapeValue (LfoShape::sampleAndHold, 0.1f, cycle, lfoSalt (1)) ? 1 : 0;
    }
    EXPECT_GT (differences, 60);
}

TEST (LfoSettings, ReadFromPlainParameterValues)
{
    // Raw floats in the order shape, sync, rate, sync rate, destination, depth, retrigger. Here
    // 1.0 reads as sync on and 0.0 as retrigger off.
    const auto s = makeLfoSettings (3.0f, 1.0f, 2.5f, 7.0f, 5.0f, -0.5f, 0.0f);
    EXPECT_EQ (s.shape, 3);
    EXPECT_TRUE (s.sync);
    EXPECT_EQ (s.rate, 2.5);
    EXPECT_EQ (s.syncRate, 7);
    EXPECT_EQ (s.dest, 5);
    EXPECT_EQ (s.depth, -0.5f);
    EXPECT_FALSE (s.retrig);

    // Unusable inputs: a NaN shape yields a shape that outputs 0, a sync rate of 99 clamps to the
    // last entry, and flag values of 0.2 and 0.7 read as off and on.
    const auto odd = makeLfoSettings (std::nanf (""), 0.2f, 1.0f, 99.0f, 1.0e30f, 0.0f, 0.7f);
    EXPECT_EQ (odd.syncRate, numLfoSyncRates - 1);
    EXPECT_FALSE (odd.sync);
    EXPECT_TRUE (odd.retrig);
    EXPECT_EQ (lfoShapeValue (odd.shape, 0.25f, 0u, 165u), 0.0f);
}

TEST (LfoClock, SyncedQuarterAt120BpmRunsAt2Hz)
{
    // lfoSyncBeats holds the cycle length in quarter notes: index 7 is one beat, 13 is four beats,
    // and 1 is a sixth of a beat.
    EXPECT_EQ (lfoSyncBeats[7], 1.0);
    EXPECT_EQ (lfoSyncBeats[13], 4.0);
    EXPECT_EQ (lfoSyncBeats[1], 1.0 / 6.0);

    const double rate = 44100.0;
    // Quarter notes per sample at 120 BPM: 120 / (60 × 44100) = 1/22050. A one-beat cycle
    // therefore lasts 22050 samples, which is 2 Hz.
    const double ppqPerSample = 120.0 / (60.0 * rate);
    LfoState lfo;
    const auto s = syncedLfo (2, 7);
    double clock = 0.0;
    // Retriggering at 0.37 makes that position phase 0. The expected phase is then the distance
    // travelled since, modulo one cycle.
    retriggerLfo (lfo, 0.37);
    clock = 0.37;

    std::vector<int> wrapAt;
    int64_t lastCycle = 0;
    for (int i = 0; i < 5 * 44100; ++i)
    {
        double phase = 0.0;
        int64_t cycle = 0;
        lfoPhaseAndCycle (lfo, s, clock, phase, cycle);
        const double expected = std::fmod (i * ppqPerSample, 1.0);
        const double distance = std::fabs (phase - expected);
        // Compares around the circle, so a phase just below 1 against an expected 0 still passes.
        ASSERT_LT (std::min (distance, 1.0 - distance), 1e-9) << i;
        if (cycle != lastCycle)
        {
            ASSERT_EQ (cycle, lastCycle + 1);
            wrapAt.push_back (i);
        }
        lastCycle = cycle;
        clock += ppqPerSample;
        advanceLfoClock (lfo, s, rate); // a synced LFO ignores the free clock
    }
    // Over samples 0 to 220499, the wraps at 22050, 44100, …, 198450 make nine. The tenth would
    // fall at 220500, just past the run.
    ASSERT_EQ (wrapAt.size(), 9u); // 2 cycles a second
    for (size_t k = 0; k < wrapAt.size(); ++k)
        EXPECT_NEAR (wrapAt[k], 22050 * (int) (k + 1), 1);
    // The synced run never moved the free phase, which the retrigger had set to 0.
    EXPECT_EQ (lfo.phase, 0.0);

    // A host jump moves the phase with it.
    double phase = 0.0;
    int64_t cycle = 0;
    // 10.62 − 0.37 = 10.25 beats since the restart, which is cycle 10 at phase 0.25.
    lfoPhaseAndCycle (lfo, s, 10.62, phase, cycle);
    EXPECT_NEAR (phase, 0.25, 1e-12);
    EXPECT_EQ (cycle, 10);

    // Positions before the restart count negative cycles; unusable ones run as cycle 0.
    lfoPhaseAndCycle (lfo, s, 0.12, phase, cycle);
    EXPECT_EQ (cycle, -1);
    EXPECT_NEAR (phase, 0.75, 1e-12);
    // At 1e300 a double keeps no fractional beats, so the clock falls back to cycle 0 at phase 0.
    lfoPhaseAndCycle (lfo, s, 1.0e300, phase, cycle);
    EXPECT_EQ (cycle, 0);
    EXPECT_EQ (phase, 0.0);
}

TEST (LfoClock, Free30HzWrapsEvery1470Samples)
{
    LfoState lfo;
    // 44100 / 30 = 1470 samples a cycle, so one second gives 30 wraps, each about 1470 samples
    // apart, with the phase kept in [0, 1).
    const auto s = freeLfo (2, 30.0);
    std::vector<int> wrapAt;
    for (int i = 0; i < 44100; ++i)
    {
        const int64_t before = lfo.cycle;
        advanceLfoClock (lfo, s, 44100.0);
        ASSERT_GE (lfo.phase, 0.0);
        ASSERT_LT (lfo.phase, 1.0);
        if (lfo.cycle != before)
        {
            ASSERT_EQ (lfo.cycle, before + 1);
            wrapAt.push_back (i);
        }
    }
    ASSERT_EQ (wrapAt.size(), 30u);
    for (size_t k = 1; k < wrapAt.size(); ++k)
        EXPECT_NEAR (wrapAt[k] - wrapAt[k - 1], 1470, 1);

    // A retrigger restarts the phase; the cycle count goes on.
    retriggerLfo (lfo, 3.0);
    EXPECT_EQ (lfo.phase, 0.0);
    EXPECT_EQ (lfo.cycle, 30);
    EXPECT_EQ (lfo.startPpq, 3.0);
}

TEST (LfoRouting, DestinationScales)
{
    struct Case
    {
        int dest;
        float VoiceModulation::*field;
        float expected;
    };
    const Case cases[] = {
        { LfoDest::pitch, &VoiceModulation::pitch, 12.0f },   { LfoDest::fmIndex, &VoiceModulation::fmIndex, 5.0f },
        { LfoDest::ratio, &VoiceModulation::ratio, 1.0f },    { LfoDest::feedback, &VoiceModulation::feedback, 0.5f },
        { LfoDest::cutoff, &VoiceModulation::cutoff, 30.0f }, { LfoDest::resonance, &VoiceModulation::resonance, 0.5f },
        { LfoDest::shapeA, &VoiceModulation::shapeA, 0.5f },  { LfoDest::shapeB, &VoiceModulation::shapeB, 0.5f },
        { LfoDest::oscMix, &VoiceModulation::oscMix, 0.5f },  { LfoDest::drive, &VoiceModulation::drive, 0.5f },
        { LfoDest::amp, &VoiceModulation::amp, 0.75f },
    };
    for (const auto& c : cases)
    {
        // Depth slots are indexed from LfoDest::pitch. At full depth and output 0.5, the expected
        // values mean full scales of 24 for pitch, 10 for FM index, 2 for ratio and 60 for cutoff,
        // and 1 for the other additive ones.
        float d[numLfoDestinations] {};
        d[c.dest - LfoDest::pitch] = 1.0f;
        VoiceModulation mod;
        float pan = 0.0f;
        // Amp is a factor, not a sum: full depth at output 0.5 gives 0.75. No destination in this
        // loop touches pan.
        addLfoContributions (0.5f, d, mod, pan);
        EXPECT_FLOAT_EQ (mod.*c.field, c.expected) << c.dest;
        EXPECT_EQ (pan, 0.0f);
    }

    float d[numLfoDestinations] {};
    d[LfoDest::pan - LfoDest::pitch] = -1.0f;
    VoiceModulation mod;
    // Pan adds depth × output: 0.25 + (−1 × 0.5) = −0.25. Amp stays at its resting value of 1.
    float pan = 0.25f;
    addLfoContributions (0.5f, d, mod, pan);
    EXPECT_FLOAT_EQ (pan, -0.25f);
    EXPECT_EQ (mod.amp, 1.0f);
}

TEST (LfoRouting, AmpDepthSignChoosesWhichEndIsLoud)
{
    struct Case
    {
        float depth;
        float output;
        float amp;
    };
    // The cases fit factor = 1 − |depth| × (1 − (1 + s·output)/2), where s is the sign of depth.
    // For example, depth 0.5 at output −1 gives 1 − 0.5 × 1 = 0.5, and positive depth is loudest
    // at output +1.
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0f },   { 1.0f, -1.0f, 0.0f }, { 1.0f, 0.0f, 0.5f },
        { -1.0f, -1.0f, 1.0f }, { -1.0f, 1.0f, 0.0f }, { 0.5f, -1.0f, 0.5f },
        { 0.5f, 1.0f, 1.0f },   { -0.5f, 1.0f, 0.5f }, { 0.0f, -1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        float d[numLfoDestinations] {};
        // Slot 10 is the amp destination.
        d[10] = c.depth;
        VoiceModulation mod;
        float pan = 0.0f;
        addLfoContributions (c.output, d, mod, pan);
        EXPECT_FLOAT_EQ (mod.amp, c.amp) << c.depth << " " << c.output;
    }

    // The two LFOs' factors multiply.
    float d[numLfoDestinations] {};
    d[10] = 1.0f;
    VoiceModulation mod;
    float pan = 0.0f;
    // Each call multiplies the amp factor, so 0.5 from each LFO at output 0 gives 0.25.
    addLfoContributions (0.0f, d, mod, pan);
    addLfoContributions (0.0f, d, mod, pan);
    EXPECT_FLOAT_EQ (mod.amp, 0.25f);
}

TEST (LfoRouting, OutputSlewsIn1msAndDepthsCrossFadeIn10ms)
{
    const double rate = 48000.0;
    // Time constants of 1 ms and 10 ms, which are 48 and 480 samples at 48 kHz.
    const float outputCoef = onePoleCoefficient (1.0f, rate);
    const float depthCoef = onePoleCoefficient (10.0f, rate);

    // A square held at +1 (free clock barely moving), routed to "Cutoff" at full depth.
    LfoState lfo;
    // Shape 3 is the square, +1 through the first half cycle. At 0.01 Hz that half lasts 50 s, so
    // the output holds at +1. Destination 5 is cutoff.
    auto s = freeLfo (3, 0.01, 5, 1.0f);
    VoiceModulation mod;
    float pan = 0.0f;
    for (int i = 0; i < 48; ++i)
    {
        mod = VoiceModulation {};
        referenceStep (lfo, s, 0, 0.0, outputCoef, depthCoef, mod, pan);
    }
    // After one time constant the slewed output has covered 1 − e^−1 of its way from 0.
    EXPECT_NEAR (lfo.output, 1.0f - std::exp (-1.0f), 0.01f);
    for (int i = 48; i < 48000; ++i)
    {
        mod = VoiceModulation {};
        referenceStep (lfo, s, 0, 0.0, outputCoef, depthCoef, mod, pan);
    }
    // Output and cutoff depth have both settled at 1, giving the cutoff's full scale of 60.
    ASSERT_NEAR (mod.cutoff, 60.0f, 1e-3f);

    // Cutoff to Pitch: one fades out while the other fades in, never both at full depth.
    s.dest = 1;
    // Both depths glide with one coefficient toward targets that sum to 1, starting from a sum of
    // 1, so the sum stays at 1. At 480 samples (10 ms), cutoff has fallen to e^−1 and pitch has
    // risen to 1 − e^−1.
    for (int i = 1; i <= 2400; ++i)
    {
        mod = VoiceModulation {};
        referenceStep (lfo, s, 0, 0.0, outputCoef, depthCoef, mod, pan);
        const float cutoffDepth = mod.cutoff / 60.0f, pitchDepth = mod.pitch / 24.0f;
        ASSERT_LE (cutoffDepth + pitchDepth, 1.0001f);
        if (i == 480)
        {
            EXPECT_NEAR (cutoffDepth, std::exp (-1.0f), 0.01f);
            EXPECT_NEAR (pitchDepth, 1.0f - std::exp (-1.0f), 0.01f);
        }
    }

    // "Off" lets every routed depth decay.
    s.dest = 0;
    // One second is 100 time constants of the 10 ms fade, which leaves every depth near 0.
    for (int i = 0; i < 48000; ++i)
    {
        mod = VoiceModulation {};
        referenceStep (lfo, s, 0, 0.0, outputCoef, depthCoef, mod, pan);
    }
    EXPECT_NEAR (mod.pitch, 0.0f, 1e-3f);
    EXPECT_NEAR (mod.cutoff, 0.0f, 1e-3f);
}

TEST (ModulationLane, Destinations)
{
    struct Case
    {
        int dest;
        float depth;
        float value;
        bool free;
        float fmIndex, cutoff, ratio;
        int ratioStep;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases fit these rules. fmIndex gets depth × value × 10, and cutoff gets depth × value ×
    // 48. When free, ratio gets depth × value × 2. Otherwise ratioStep gets depth × value × 11
    // rounded half to even, capped at 64 above, with NaN giving 0. Off changes nothing.
    const Case cases[] = {
        { ModLaneDest::off, 1.0f, 1.0f, false, 0.0f, 0.0f, 0.0f, 0 },
        { ModLaneDest::fmIndex, 0.5f, 0.5f, false, 2.5f, 0.0f, 0.0f, 0 },
        { ModLaneDest::cutoff, 1.0f, 0.25f, false, 0.0f, 12.0f, 0.0f, 0 },
        { ModLaneDest::ratio, 1.0f, 0.5f, true, 0.0f, 0.0f, 1.0f, 0 },
        { ModLaneDest::ratio, 1.0f, 0.5f, false, 0.0f, 0.0f, 0.0f, 6 },         // 5.5 goes to the even 6
        { ModLaneDest::ratio, 0.9f, 0.5f, false, 0.0f, 0.0f, 0.0f, 5 },         // 4.95
        { ModLaneDest::ratio, 1.0f, 1.5f / 11.0f, false, 0.0f, 0.0f, 0.0f, 2 }, // 1.5 goes to 2
        { ModLaneDest::ratio, 1.0f, 2.5f / 11.0f, false, 0.0f, 0.0f, 0.0f, 2 }, // 2.5 goes to 2
        { ModLaneDest::ratio, 1.0f, -1.0f, false, 0.0f, 0.0f, 0.0f, -11 },
        { ModLaneDest::ratio, 1.0f, 1.0e30f, false, 0.0f, 0.0f, 0.0f, 64 },
        { ModLaneDest::ratio, 1.0f, nan, false, 0.0f, 0.0f, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        VoiceModulation mod;
        applyModulationLane (c.dest, c.depth, c.value, c.free, mod);
        EXPECT_FLOAT_EQ (mod.fmIndex, c.fmIndex) << c.dest;
        EXPECT_FLOAT_EQ (mod.cutoff, c.cutoff) << c.dest;
        EXPECT_FLOAT_EQ (mod.ratio, c.ratio) << c.dest;
        EXPECT_EQ (mod.ratioStep, c.ratioStep) << c.dest << " " << c.depth << " " << c.value;
    }
}

// Over a run of samples the LFOs give exactly what they give sample by sample:
// every shape, free and synced (cycle lengths that divide exactly and others, a
// clock far away), with routings fading in and out.
TEST (LfoRouting, ARunIsTheSamplesOneByOne)
{
    const double rate = 48000.0;
    const float outputCoef = onePoleCoefficient (1.0f, rate);
    const float depthCoef = onePoleCoefficient (10.0f, rate);
    struct Case
    {
        int shape;
        bool sync;
        int syncRate;
        double rateHz;
        double clock;
        int dest1, dest2;
    };
    // Within a case the second LFO gets the opposite sync mode, twice the rate, a start 0.25 beat
    // later and a negative depth. Every case therefore runs both clock modes, both polarities and
    // both salts.
    const Case cases[] = {
        { 0, true, 7, 1.0, 0.0, 0, 0 }, // the default: synced "1/4", off
        { 0, true, 9, 1.0, 3.3, 5, 0 }, // "7/16"
        { 1, true, 4, 1.0, -2.0, 1, 12 },  { 2, false, 7, 7.3, 0.0, 11, 11 },
        { 3, false, 7, 30.0, 0.0, 6, 3 },  { 4, true, 1, 1.0, 10.0, 2, 4 },
        { 4, false, 7, 13.0, 0.0, 9, 10 }, { 0, true, 17, 1.0, 1.0e17, 7, 8 }, // too far for whole cycles: cycle 0
        { -1, true, 7, 1.0, 0.5, 5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shape << " " << c.sync << " " << c.syncRate << " " << c.clock);
        LfoState run[2], each[2];
        LfoSettings s[2];
        for (int j = 0; j < 2; ++j)
        {
            s[j].shape = c.shape;
            s[j].sync = j == 0 ? c.sync : ! c.sync;
            s[j].syncRate = c.syncRate;
            s[j].rate = c.rateHz * (1 + j);
            s[j].dest = j == 0 ? c.dest1 : c.dest2;
            s[j].depth = j == 0 ? 0.8f : -0.6f;
            run[j].startPpq = each[j].startPpq = 0.25 * j;
        }
        double clockRun = c.clock, clockEach = c.clock;
        const double perSample = 128.0 / (60.0 * rate);

        for (int block = 0; block < 40; ++block)
        {
            if (block == 20)
                s[0].dest = s[1].dest = 0; // everything fades out
            // Run lengths go 1, 38, 11, 48, … and always stay within 1 to 64, the size of the
            // buffers.
            const int n = 1 + (block * 37) % 64;
            double clocks[64];
            for (int k = 0; k < n; ++k)
            {
                clocks[k] = clockRun;
                clockRun += perSample;
            }
            float outputs[2][64];
            // Block path: each LFO writes raw shape values for its clock positions, one call then
            // slews both outputs, and only LFOs not reported silent add their contributions while
            // fading their depths.
            for (int j = 0; j < 2; ++j)
                lfoValues (run[j], s[j], j, clocks, n, rate, outputs[j]);
            slewLfoOutputs (run[0], run[1], outputCoef, outputs[0], outputs[1], n);
            VoiceModulation mods[64];
            // Records start at their rest values and pans at 0, matching the fresh mod and pan of
            // each reference sample.
            float pans[64] {};
            for (int j = 0; j < 2; ++j)
                if (! lfoIsSilent (run[j], s[j]))
                    addLfoRun (run[j], s[j], outputs[j], n, depthCoef, mods, pans);

            // The reference steps both LFOs at every sample, whether silent or not, then advances
            // their free clocks. The block path, which skips silent LFOs, must still match
            // exactly.
            for (int k = 0; k < n; ++k)
            {
                VoiceModulation mod;
                float pan = 0.0f;
                for (int j = 0; j < 2; ++j)
                    referenceStep (each[j], s[j], j, clockEach, outputCoef, depthCoef, mod, pan);
                clockEach += perSample;
                for (int j = 0; j < 2; ++j)
                    advanceLfoClock (each[j], s[j], rate);

                ASSERT_EQ (mods[k].pitch, mod.pitch) << block << " " << k;
                ASSERT_EQ (mods[k].fmIndex, mod.fmIndex) << block << " " << k;
                ASSERT_EQ (mods[k].ratio, mod.ratio) << block << " " << k;
                ASSERT_EQ (mods[k].feedback, mod.feedback) << block << " " << k;
                ASSERT_EQ (mods[k].cutoff, mod.cutoff) << block << " " << k;
                ASSERT_EQ (mods[k].resonance, mod.resonance) << block << " " << k;
                ASSERT_EQ (mods[k].shapeA, mod.shapeA) << block << " " << k;
                ASSERT_EQ (mods[k].shapeB, mod.shapeB) << block << " " << k;
                ASSERT_EQ (mods[k].oscMix, mod.oscMix) << block << " " << k;
                ASSERT_EQ (mods[k].drive, mod.drive) << block << " " << k;
                ASSERT_EQ (mods[k].amp, mod.amp) << block << " " << k;
                ASSERT_EQ (pans[k], pan) << block << " " << k;
            }
            ASSERT_EQ (clockRun, clockEach);
        }
        // The state left behind must also match, so the next block starts from the same place.
        for (int j = 0; j < 2; ++j)
        {
            EXPECT_EQ (run[j].output, each[j].output);
            EXPECT_EQ (run[j].phase, each[j].phase);
            EXPECT_EQ (run[j].cycle, each[j].cycle);
            for (int k = 0; k < numLfoDestinations; ++k)
                EXPECT_EQ (run[j].depth[k], each[j].depth[k]);
        }
    }
}
