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
    e2e::set (*s,
              { { "FM Index", "0" }, { "Attack", "0.1" }, { "Decay", "20" }, { "Sustain", "0" }, { "Release", "5" } });
    e2e::editPattern (*s,
                      [gate] (juce::XmlElement& step, int)
                      {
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
    e2e::editPattern (*s,
                      [] (juce::XmlElement& step, int i)
                      {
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
        EXPECT_GT (e2e::peakOf (out, (int) (bar * 32 * stepSamples), (int) ((bar * 32 + 16) * stepSamples)), 0.05f)
            << bar;
        EXPECT_LT (e2e::peakOf (out, restStart, restEnd), 1.0e-3f) << "a note rang on through the rest, bar " << bar;
    }
}

namespace
{
// Defaults, a plain sine held through its gate (half a step), every step on.
std::unique_ptr<brevhost::HostSession> heldSequence (int block, double bpm, int ticksPerQuarter, double jitterSamples)
{
    auto s = clickSequence (block, 0.5);
    if (s == nullptr)
        return s;
    e2e::set (*s, { { "Sustain", "100 %" } });
    s->transport.bpm = bpm;
    s->transport.ticksPerQuarter = ticksPerQuarter;
    s->transport.jitterSamples = jitterSamples;
    s->transport.playing = true;
    return s;
}

double decibels (float x)
{
    return 20.0 * std::log10 (std::max (x, 1.0e-9f));
}
} // namespace

TEST (Sequencer, HostPositionsRoundedToTicksSoundLikeExactOnes)
{
    // Many DAWs report the position rounded to 1/1920 or 1/960 quarter note, so a block rarely
    // starts exactly where the last one ended. The same eight steps, rendered with exact and with
    // rounded (and jittered) positions: the same onsets within a tick, the same level through each note.
    struct Case
    {
        int block;
        double bpm;
        int ticksPerQuarter;
        double jitterSamples;
    };
    const Case cases[] = {
        { 64, 20.0, 1920, 0.0 },  { 256, 20.0, 960, 0.0 },   { 1024, 20.0, 1920, 0.0 },  { 4096, 20.0, 1920, 9.6 },
        { 64, 120.0, 960, 0.0 },  { 256, 120.0, 1920, 9.6 }, { 1024, 120.0, 1920, 0.0 }, { 4096, 120.0, 960, 0.0 },
        { 64, 999.0, 1920, 0.0 }, { 256, 999.0, 960, 0.0 },  { 1024, 999.0, 1920, 9.6 }, { 4096, 999.0, 1920, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.bpm) + " BPM, blocks of " + juce::String (c.block) + ", 1/"
                          + juce::String (c.ticksPerQuarter) + (c.jitterSamples > 0.0 ? " with jitter" : "");
        const double stepSamples = 0.25 * 60.0 / c.bpm * rate;
        const double tickSamples = 60.0 / c.bpm * rate / c.ticksPerQuarter;
        const auto length = (int64_t) (8 * stepSamples);
        const int quiet = (int) (stepSamples / 8.0);

        auto exact = heldSequence (c.block, c.bpm, 0, 0.0);
        auto rounded = heldSequence (c.block, c.bpm, c.ticksPerQuarter, c.jitterSamples);
        ASSERT_TRUE (exact != nullptr && rounded != nullptr);
        const auto reference = exact->render (length);
        const auto out = rounded->render (length);

        const auto want = e2e::onsets (reference, 1.0e-3f, quiet);
        const auto got = e2e::onsets (out, 1.0e-3f, quiet);
        ASSERT_EQ (want.size(), 8u) << name;
        ASSERT_EQ (got.size(), want.size()) << name;
        for (size_t k = 0; k < want.size(); ++k)
        {
            EXPECT_NEAR (got[k], want[k], tickSamples + c.jitterSamples + 1.0) << name << ", step " << k;

            // Through the middle of the gate: a note cut at a block's end would fall silent here.
            const int from = want[k] + (int) (0.05 * stepSamples);
            const int to = want[k] + (int) (0.45 * stepSamples);
            // (Peaks: a window at 999 BPM is shorter than a period of the note, so its RMS would
            // depend on where the sine's phase falls in it.)
            const double level = decibels (e2e::peakOf (reference, from, to));
            EXPECT_GT (level, -30.0) << name << ", step " << k;
            EXPECT_NEAR (decibels (e2e::peakOf (out, from, to)), level, 0.3) << name << ", step " << k;
        }
    }
}

TEST (Sequencer, RoundedHostLoopCutsTheNoteAndRestartsTheBar)
{
    // Positions rounded to 1/1920: the host loops from the middle of bar 1's step 4, where a long
    // note sounds, back to the bar line. Step 0 is a rest and step 1 a fifth up: the note must end
    // at the jump, and the next onset is step 1's, a step after the jump, within a tick.
    auto s = heldSequence (1024, 120.0, 1920, 4.0);
    ASSERT_NE (s, nullptr);
    e2e::editPattern (*s,
                      [] (juce::XmlElement& step, int i)
                      {
        step.setAttribute ("on", i == 0 ? 0 : 1);
        step.setAttribute ("note", i == 1 ? 7 : 0);
        step.setAttribute ("gate", 0.9);
    });
    const int stepSamples = 6000; // "1/16" at 120 BPM
    const int tickSamples = 13;   // 12.5
    const int jumpAt = 16 * stepSamples + 4 * stepSamples + stepSamples / 2;
    s->render (jumpAt);
    s->transport.ppq = 4.0;
    const auto out = s->render (3 * stepSamples);

    EXPECT_GT (e2e::peakOf (out, 0, 64), 0.05f) << "the note sounds up to the jump";
    EXPECT_LT (e2e::peakOf (out, 720, stepSamples - 20), 1.0e-3f) << "the note goes on after the jump";
    const auto starts = e2e::onsets (out, 1.0e-3f, 2000); // the first is the sounding note at sample 0
    ASSERT_GE (starts.size(), 2u);
    EXPECT_NEAR (starts[1], stepSamples, tickSamples);
    const double fifth = e2e::frequencyOf (out, stepSamples + 500, 2 * stepSamples - 1000, rate);
    const double root = e2e::frequencyOf (out, 2 * stepSamples + 500, 3 * stepSamples - 1000, rate);
    ASSERT_GT (root, 20.0);
    EXPECT_NEAR (fifth / root, std::pow (2.0, 7.0 / 12.0), 0.01);
}

TEST (Sequencer, TempoChangeInsideABlockKeepsTheNoteOnTheBarLine)
{
    // The tempo changes on the bar line at quarter note 4, inside a host block; the host reports the
    // position rounded to ticks and the tempo at each block's first sample, so the block after the
    // change starts where the old tempo did not predict. The note on the bar line holds through its
    // gate, and every onset lands where the host is when it reaches the step, within a tick, except
    // for steps the plug-in cannot know about when it plays them (those after the change inside its
    // block): they sound between the change and the next block.
    struct Case
    {
        int block;
        double fromBpm, toBpm;
        int ticksPerQuarter;
        int changeOffset; // samples into its block
    };
    const Case cases[] = {
        { 1024, 120.0, 180.0, 1920, 768 }, { 1024, 120.0, 60.0, 1920, 256 },  { 64, 120.0, 180.0, 960, 40 },
        { 4096, 120.0, 60.0, 960, 1000 },  { 256, 60.0, 999.0, 1920, 200 },   { 4096, 60.0, 999.0, 960, 3000 },
        { 64, 999.0, 60.0, 1920, 10 },     { 4096, 999.0, 60.0, 1920, 2000 },
    };
    constexpr double bar = 4.0;

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.fromBpm) + " -> " + juce::String (c.toBpm) + " BPM, blocks of "
                          + juce::String (c.block) + ", 1/" + juce::String (c.ticksPerQuarter);
        auto s = heldSequence (c.block, c.fromBpm, c.ticksPerQuarter, 0.0);
        ASSERT_NE (s, nullptr);
        e2e::editPattern (*s, [] (juce::XmlElement& step, int) { step.setAttribute ("acc", 0); }); // one level
        s->transport.tempoMap = { { bar, c.toBpm } };
        const auto& t = s->transport;
        const double change = t.samplesBetween (0.0, bar, rate);

        // A first, shorter block puts the change where the case wants it.
        const auto lead = ((int64_t) change - c.changeOffset) % c.block;
        const double blockEnd = (double) (lead + ((int64_t) change - lead) / c.block * c.block + c.block);
        const double lastUnknowable =
            std::max (t.advance (0.0, blockEnd, rate), bar + (blockEnd - change) * c.fromBpm / (60.0 * rate));
        const auto unknowable = [&] (double q) { return q > bar + 1.0e-9 && q < lastUnknowable; };

        const auto length = (int64_t) std::ceil (t.samplesBetween (0.0, bar + 3.0, rate));
        juce::AudioBuffer<float> out (2, (int) length);
        if (lead > 0)
        {
            const auto first = s->render (lead);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, 0, first, ch, 0, (int) lead);
        }
        const auto rest = s->render (length - lead);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, (int) lead, rest, ch, 0, rest.getNumSamples());

        const double fastest = std::max (c.fromBpm, c.toBpm);
        const int quiet = (int) (0.25 * 60.0 / fastest * rate / 8.0);
        const auto starts = e2e::onsets (out, 1.0e-3f, quiet);
        const double level =
            decibels (e2e::peakOf (out, starts.empty() ? 0 : starts[0] + quiet, (int) (0.1 * 60.0 / c.fromBpm * rate)));
        ASSERT_GT (level, -30.0) << name;

        std::vector<bool> used (starts.size(), false);
        for (int l = 0; 0.25 * l + 0.125 < bar + 3.0; ++l)
        {
            const double q = 0.25 * l;
            if (unknowable (q))
                continue;
            const double at = t.samplesBetween (0.0, q, rate);
            const double tick = 60.0 * rate / (t.tempoAt (q) * c.ticksPerQuarter);
            const auto near =
                std::find_if (starts.begin(), starts.end(), [&] (int x) { return std::abs (x - at) <= tick + 4.0; });
            ASSERT_NE (near, starts.end()) << name << ", no onset for step " << l << " at " << at;
            used[(size_t) (near - starts.begin())] = true;

            // Held through its gate: up to where the host ends it, or, where that cannot be known, where
            // the old tempo ends it, if that is sooner.
            const double gateEnd = q + 0.125;
            double end = t.samplesBetween (0.0, gateEnd, rate);
            if (unknowable (gateEnd))
                end = std::min (end, change + (gateEnd - bar) * 60.0 * rate / c.fromBpm);
            const double margin = 0.1 * (end - at);
            EXPECT_NEAR (decibels (e2e::peakOf (out, (int) (at + margin), (int) (end - margin))), level, 0.5)
                << name << ", step " << l << (l == 16 ? " (on the bar line)" : "");
        }
        for (size_t k = 0; k < starts.size(); ++k)
        {
            if (! used[k])
            {
                EXPECT_TRUE (starts[k] >= (int) change && starts[k] <= (int) blockEnd + 4)
                    << name << ": an onset at " << starts[k] << " that belongs to no step";
            }
        }
    }
}

TEST (Sequencer, LoopAcrossATempoChangeCutsTheNoteAndRestarts)
{
    // 120 BPM, then 180 from the bar line at quarter note 4 (inside a 1024-sample block). In the second
    // bar, mid-way through a long note, the host loops back to the start, where the tempo map says 120
    // again: the block of the loop reports a new tempo and a position far from any it could reach, so
    // the note ends at the loop and the bar restarts: step 0 rests, step 1 (a fifth up) a step later.
    auto s = heldSequence (1024, 120.0, 1920, 0.0);
    ASSERT_NE (s, nullptr);
    s->transport.tempoMap = { { 4.0, 180.0 } };
    e2e::editPattern (*s,
                      [] (juce::XmlElement& step, int i)
                      {
        step.setAttribute ("on", i == 0 ? 0 : 1);
        step.setAttribute ("note", i == 1 ? 7 : 0);
        step.setAttribute ("gate", 0.9);
    });
    const int loopAt = (int) std::round (s->transport.samplesBetween (0.0, 5.125, rate)); // step 4 of bar 2
    s->render (loopAt);
    s->transport.ppq = 0.0;
    const int stepSamples = 6000; // "1/16" at 120 BPM again
    const auto out = s->render (3 * stepSamples);

    EXPECT_GT (e2e::peakOf (out, 0, 64), 0.05f) << "the note sounds up to the loop";
    EXPECT_LT (e2e::peakOf (out, 720, stepSamples - 20), 1.0e-3f) << "the note goes on after the loop";
    const auto starts = e2e::onsets (out, 1.0e-3f, 2000);
    ASSERT_GE (starts.size(), 2u);
    EXPECT_NEAR (starts[1], stepSamples, 13);
    const double fifth = e2e::frequencyOf (out, stepSamples + 500, 2 * stepSamples - 1000, rate);
    const double root = e2e::frequencyOf (out, 2 * stepSamples + 500, 3 * stepSamples - 1000, rate);
    ASSERT_GT (root, 20.0);
    EXPECT_NEAR (fifth / root, std::pow (2.0, 7.0 / 12.0), 0.01);
}
