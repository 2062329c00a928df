// Playing from MIDI keys through the real plug-in: pitch, timing, block-size
// independence, note priority, the quality switch, the delay and the output stage.
#include "E2E.h"

#include <cmath>
#include <limits>

using e2e::noteOff;
using e2e::noteOn;

namespace
{
constexpr double rate = 48000.0;

// A plain sine voice: defaults, "KEYS" mode, no FM.
std::unique_ptr<brevhost::HostSession> sineKeys (int block = 512)
{
    auto s = e2e::load (rate, block);
    if (s != nullptr)
    {
        e2e::resetToDefaults (*s);
        e2e::set (*s, { { "Mode", "KEYS" }, { "FM Index", "0" } });
    }
    return s;
}
} // namespace

TEST (Keys, Note69IsA440HzTone)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    const auto out = s->render (48000, { { 0, noteOn (69) } });
    EXPECT_NEAR (e2e::frequencyOf (out, 4800, 43200, rate), 440.0, 4.4);
    EXPECT_NEAR (e2e::frequencyOf (out, 4800, 43200, rate, 1), 440.0, 4.4);
    EXPECT_GT (e2e::rmsOf (out, 4800, 43200), 0.05f);
}

TEST (Keys, NoteStartsAtItsSample)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    const auto out = s->render (1024, { { 512 + 37, noteOn (69) } });
    EXPECT_EQ (e2e::peakOf (out, 0, 512 + 37), 0.0f);
    EXPECT_GT (e2e::peakOf (out, 512 + 37, 512 + 37 + 64), 1.0e-4f);
}

TEST (Keys, BlockSizeDoesNotChangeTheSound)
{
    const std::vector<brevhost::TimedMidi> midi = {
        { 100, noteOn (57) },    { 9000, noteOn (64, 60) },   { 15000, noteOff (64) },
        { 21000, noteOff (57) }, { 30001, noteOn (45, 127) },
    };
    juce::AudioBuffer<float> reference;
    for (int block : { 512, 1, 37, 64, 150, 4096 })
    {
        auto s = e2e::load (rate, block);
        ASSERT_NE (s, nullptr);
        // A busy sound: FM, LFOs, delay and reverb all on.
        e2e::set (*s, { { "Mode", "KEYS" },
                        { "FM Index", "3" },
                        { "LFO 1 Dest", "Cutoff" },
                        { "LFO 1 Depth", "50 %" },
                        { "LFO 2 Dest", "Pan" },
                        { "LFO 2 Depth", "0.7" },
                        { "Delay Mix", "0.4" },
                        { "Reverb Mix", "0.4" } });
        const auto out = s->render (40000, midi);
        if (reference.getNumSamples() == 0)
        {
            reference = out;
            EXPECT_GT (e2e::rmsOf (out, 0, 40000), 0.01f);
            continue;
        }
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-6f) << "block " << block;
    }
}

TEST (Keys, LastNotePriority)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    const int t = 9600; // 0.2 s per stage
    const auto out = s->render (6 * t, { { 0, noteOn (60) },
                                         { t, noteOn (64) },
                                         { 2 * t, noteOn (67) },
                                         { 3 * t, noteOff (67) },
                                         { 4 * t, noteOff (64) },
                                         { 5 * t, noteOff (60) } });
    const double expected[] = { 261.63, 329.63, 392.0, 329.63, 261.63 };
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (e2e::frequencyOf (out, k * t + 2400, (k + 1) * t, rate), expected[k], expected[k] * 0.01)
            << "stage " << k;
    // After the last key the note releases (60 ms by default) to silence.
    EXPECT_LT (e2e::peakOf (out, 5 * t + 4800, 6 * t), 1.0e-3f);

    // Releasing a key that is not sounding changes nothing audible.
    auto s2 = sineKeys();
    const auto out2 = s2->render (3 * t, { { 0, noteOn (60) }, { t, noteOn (64) }, { 2 * t, noteOff (60) } });
    EXPECT_NEAR (e2e::frequencyOf (out2, 2 * t + 2400, 3 * t, rate), 329.63, 3.3);
}

TEST (Keys, AllNotesOffAndAllSoundOffRelease)
{
    for (int controller : { 120, 123 })
    {
        auto s = sineKeys();
        ASSERT_NE (s, nullptr);
        const auto out = s->render (48000, { { 0, noteOn (60) },
                                             { 100, noteOn (64) },
                                             { 24000, juce::MidiMessage::controllerEvent (10, controller, 0) } });
        EXPECT_GT (e2e::rmsOf (out, 20000, 24000), 0.05f) << controller;
        EXPECT_GT (e2e::peakOf (out, 24000, 24100), 0.05f) << "released, not cut: " << controller;
        EXPECT_LT (e2e::peakOf (out, 40000, 48000), 1.0e-3f) << controller;
    }
}

TEST (Keys, SwitchingModeReleasesTheNote)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    const auto before = s->render (24000, { { 0, noteOn (60) } });
    EXPECT_GT (e2e::rmsOf (before, 20000, 24000), 0.05f);
    s->setParameter ("Mode", "SEQ"); // reaches the processor with the next block
    const auto after = s->render (24000);
    EXPECT_GT (e2e::peakOf (after, 0, 64), 0.05f) << "released, not cut";
    EXPECT_LT (e2e::peakOf (after, 12000, 24000), 1.0e-3f);
}

TEST (Keys, QualitySwitchFadesOutHoldsSilenceAndFadesIn)
{
    for (const char* quality : { "HQ 4x", "Eco 2x" })
    {
        auto s = sineKeys();
        ASSERT_NE (s, nullptr);
        e2e::set (*s,
                  { { "Sustain", "100 %" }, { "Quality", juce::String (quality) == "HQ 4x" ? "Eco 2x" : "HQ 4x" } });
        s->render (24000, { { 0, noteOn (69) } });
        const float steady = e2e::peakOf (s->render (4800), 0, 4800);

        s->setParameter ("Quality", quality);
        const auto out = s->render (4800);
        const float* x = out.getReadPointer (0);

        // Fade-out: the first exact zero after about 5 ms (240 samples).
        int firstZero = -1, zeros = 0, lastZero = -1;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (x[i] == 0.0f && out.getSample (1, i) == 0.0f)
            {
                if (firstZero < 0)
                    firstZero = i;
                lastZero = i;
                ++zeros;
            }
        ASSERT_GE (firstZero, 0) << quality;
        EXPECT_NEAR (firstZero, 240, 3) << quality;
        EXPECT_GE (zeros, 96) << "at least 2 ms of silence, " << quality;
        EXPECT_EQ (lastZero - firstZero + 1, zeros) << "one silent stretch, " << quality;
        EXPECT_LT (e2e::peakOf (out, 0, 120), steady * 1.01f);

        // Fade-in over 5 ms, then the note is back at its level.
        EXPECT_LT (e2e::peakOf (out, lastZero + 1, lastZero + 60), steady * 0.5f) << quality;
        EXPECT_NEAR (e2e::peakOf (out, lastZero + 300, lastZero + 1300), steady, steady * 0.05f) << quality;
    }
}

TEST (Effects, DelayEchoesLeftThenRight)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    // A short blip; "1/4" at 120 BPM is 24000 samples.
    e2e::set (*s, { { "Attack", "0.1" },
                    { "Decay", "5" },
                    { "Sustain", "0" },
                    { "Release", "1" },
                    { "Delay Time", "1/4" },
                    { "Delay Mix", "100 %" },
                    { "Delay Feedback", "50 %" } });
    s->transport.bpm = 120.0;
    const auto out = s->render (60000, { { 1000, noteOn (81) }, { 1200, noteOff (81) } });

    auto energy = [&] (int channel, int from) { return e2e::rmsOf (out, from, from + 2000, channel); };
    const float dry = energy (0, 1000);
    EXPECT_GT (dry, 0.01f);
    EXPECT_GT (energy (0, 25000), dry * 0.2f) << "first echo on the left";
    EXPECT_LT (energy (1, 25000), dry * 0.01f);
    EXPECT_GT (energy (1, 49000), dry * 0.1f) << "second echo on the right";
    EXPECT_LT (energy (0, 49000), dry * 0.01f);
    EXPECT_LT (energy (0, 12000), dry * 0.001f) << "nothing in between";
}

TEST (Effects, OutputGainRampTakes30ms)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    e2e::set (*s, { { "Sustain", "100 %" }, { "Volume", "-36" } });
    const auto before = s->render (24000, { { 0, noteOn (69) } });
    const float low = e2e::peakOf (before, 24000 - 220, 24000);
    s->setParameter ("Volume", "-12");
    const auto out = s->render (4800);
    const int ramp = 1440; // floor (0.03 x 48000)
    const float high = e2e::peakOf (out, ramp + 10, ramp + 10 + 220);
    EXPECT_NEAR (high / low, std::pow (10.0f, 24.0f / 20.0f), 0.05f * 15.85f);
    EXPECT_NEAR (e2e::peakOf (out, ramp / 2 - 55, ramp / 2 + 55) / low, std::pow (10.0f, 12.0f / 20.0f), 0.6f);
    EXPECT_NEAR (e2e::peakOf (out, 3000, 4800), high, high * 0.01f);
}

TEST (Effects, SoftClipCeiling)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    e2e::set (*s, { { "Sustain", "100 %" },
                    { "Volume", "6" },
                    { "FM Index", "6" },
                    { "Drive", "100 %" },
                    { "Reverb Mix", "100 %" },
                    { "Delay Mix", "100 %" },
                    { "Delay Feedback", "95 %" } });
    const auto out = s->render (96000, { { 0, noteOn (40, 127) } });
    EXPECT_TRUE (e2e::allFinite (out));
    EXPECT_LE (e2e::peakOf (out, 0, out.getNumSamples()), 0.98f);
    EXPECT_GT (e2e::peakOf (out, 0, out.getNumSamples()), 0.9f);
}

// A host may hand any parameter a value that is not a number (the framework
// passes NaN through to the parameter) or an infinite one (taken as an end of
// the range). A held note through the delay and the reverb stays finite, and
// once the host sets a normal value again the sound is back: no memory kept a
// NaN, no mode switch released the note.
TEST (HostValues, NonFiniteValuesNeverReachTheSound)
{
    auto s = sineKeys();
    ASSERT_NE (s, nullptr);
    e2e::set (*s, { { "Sustain", "100 %" }, { "Delay Mix", "50 %" }, { "Reverb Mix", "50 %" }, { "FM Index", "1" } });
    (void) s->render (48000, { { 0, noteOn (57) } });
    const float normal = e2e::rmsOf (s->render (4096), 0, 4096);
    ASSERT_GT (normal, 0.01f);

    const auto& params = s->plugin().getParameters();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    auto setBadThenGood = [&] (juce::AudioProcessorParameter& p, float bad, bool soundHolds)
    {
        SCOPED_TRACE (p.getName (100) + " = " + juce::String (bad));
        const float good = p.getValue();

        p.setValueNotifyingHost (bad);
        const auto during = s->render (2048);
        ASSERT_TRUE (e2e::allFinite (during));
        if (soundHolds)
            ASSERT_NEAR (e2e::rmsOf (during, 0, 2048), normal, normal * 0.25f);

        // Back to the good value, the key pressed again (a NaN "Mode" is the
        // first entry, "SEQ", which released it): the note sounds as before.
        p.setValueNotifyingHost (good);
        const auto now = s->renderedSamples();
        ASSERT_TRUE (e2e::allFinite (s->render (4096, { { now, noteOff (57) }, { now + 1, noteOn (57) } })));
        ASSERT_GT (e2e::rmsOf (s->render (4096), 0, 4096), normal * 0.5f);
    };

    // A NaN on a continuous parameter keeps the last good value: nothing changes.
    // (Switches, integers and lists never see one: the framework's rounding takes
    // NaN to their first entry, a legal value.)
    for (int i = 0; i < 69; ++i) // the plug-in's own parameters
        if (! params[i]->isDiscrete())
            setBadThenGood (*params[i], nan, true);

    for (const float bad : { nan, inf, -inf })
        for (int i = 0; i < 69; ++i)
            setBadThenGood (*params[i], bad, false);
}
