// The step sequencer through the real plug-in, driven by the host's transport.
#include "E2E.h"

namespace
{
constexpr double rate = 48000.0;

// Defaults, a short percussive sine, and every step on with the given gate.
std::unique_ptr<brevhost::HostSession> clickSequence (int block, double gate = 0.25)
{
    auto s = e2e::load (rate, block);
    if (s == nullptr)
        return s;
    e2e::resetToDefaults (*s);
    e2e::set (*s, { { "FM Index", "0" }, { "Attack", "0.1" }, { "Decay", "20" }, { "Sustain", "0" }, { "Release", "5" } });
    e2e::editPattern (*s, [gate] (juce::XmlElement& step, int) {
        step.setAttribute ("on", 1);
        step.setAttribute ("note", 0);
        step.setAttribute ("gate", gate);
    });
    s->transport.bpm = 120.0;
    s->transport.ppq = 0.0;
    return s;
}
} // namespace

TEST (Sequencer, StepsSoundEvery6000SamplesWhateverTheBlockSize)
{
    juce::AudioBuffer<float> reference;
    for (int block : { 512, 64, 4096 })
    {
        auto s = clickSequence (block);
        ASSERT_NE (s, nullptr);
        s->transport.playing = true;
        const auto out = s->render (16 * 6000);

        const auto starts = e2e::onsets (out);
        ASSERT_EQ (starts.size(), 16u) << "block " << block;
        for (size_t k = 0; k < starts.size(); ++k)
            EXPECT_NEAR (starts[k], (int) k * 6000, 4) << "block " << block << " step " << k;

        if (reference.getNumSamples() == 0)
            reference = out;
        else
        {
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
            EXPECT_LT (worst, 1.0e-6f) << "block " << block;
        }
    }
}

TEST (Sequencer, StoppedTransportIsSilent)
{
    auto s = clickSequence (512);
    ASSERT_NE (s, nullptr);
    s->transport.playing = false;
    const auto out = s->render (48000, { { 1000, e2e::noteOn (60) } });
    EXPECT_EQ (e2e::peakOf (out, 0, out.getNumSamples()), 0.0f);
}

TEST (Sequencer, MidiKeysTransposeTheStepsAndNeverSound)
{
    auto s = clickSequence (512, 0.9);
    ASSERT_NE (s, nullptr);
    e2e::set (*s, { { "Sustain", "100 %" }, { "Decay", "300" } });
    s->transport.playing = true;

    // Key 72 in the middle of the second step: from the third step on, an octave up.
    const auto out = s->render (4 * 6000, { { 9000, e2e::noteOn (72) }, { 9500, e2e::noteOff (72) } });
    const double before = e2e::frequencyOf (out, 600, 5000, rate);
    const double after = e2e::frequencyOf (out, 12600, 17000, rate);
    ASSERT_GT (before, 20.0);
    EXPECT_NEAR (after / before, 2.0, 0.02);

    // With the transport stopped the key makes no sound of its own.
    s->transport.playing = false;
    s->render (48000); // let the last step release
    const auto quiet = s->render (24000, { { 100, e2e::noteOn (64) } });
    EXPECT_LT (e2e::peakOf (quiet, 0, quiet.getNumSamples()), 1.0e-4f);
}

TEST (Sequencer, FastestRatchetsInLargeBlocksEndEveryNote)
{
    // "1/32T" at 999 BPM: 240-sample steps, four hits each, 4096-sample host blocks.
    // Steps 0-15 play, 16-31 rest: in every rest the sound must have died away.
    auto s = clickSequence (4096, 0.5);
    ASSERT_NE (s, nullptr);
    e2e::set (*s, { { "Step Rate", "1/32T" }, { "Steps", "32" }, { "Sustain", "100 %" }, { "Release", "1" } });
    e2e::editPattern (*s, [] (juce::XmlElement& step, int i) {
        step.setAttribute ("on", i < 16 ? 1 : 0);
        step.setAttribute ("rat", 4);
    });
    s->transport.bpm = 999.0;
    s->transport.playing = true;

    const double stepSamples = 60.0 / 999.0 / 12.0 * rate;
    const auto out = s->render ((int) (stepSamples * 32 * 6));
    for (int bar = 0; bar < 6; ++bar)
    {
        const int restStart = (int) ((bar * 32 + 16) * stepSamples) + 400;
        const int restEnd = (int) ((bar * 32 + 32) * stepSamples) - 20;
        EXPECT_GT (e2e::peakOf (out, (int) (bar * 32 * stepSamples), (int) ((bar * 32 + 16) * stepSamples)), 0.05f) << bar;
        EXPECT_LT (e2e::peakOf (out, restStart, restEnd), 1.0e-3f) << "a note rang on through the rest, bar " << bar;
    }
}
