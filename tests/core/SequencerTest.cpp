#include <gtest/gtest.h>

#include "engine/core/support/Hash.h"
#include "engine/core/sequencer/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A host transport that plays steadily at its own tempo; the engine gets that tempo clamped.
struct Host
{
    double sampleRate = 48000.0;
    double tempo = 120.0;
    double barQuarterNotes = 4.0;
    double originPpq = 0.0; // position at sample 0

    double engineTempo() const { return tempo < 20.0 ? 20.0 : std::min (tempo, 999.0); }
    double ppqAt (int64_t sample) const { return originPpq + (double) sample * tempo / (60.0 * sampleRate); }
    double samplesPerQuarter() const { return 60.0 * sampleRate / tempo; }
};

struct Played
{
    int64_t sample; // absolute sample
    SeqEvent e;
};

using Stream = std::vector<Played>;

// One block at an explicit host position; events are stamped with `label` + their offset.
void runBlock (StepSequencer& seq, const Pattern& p, const SequencerSettings& s, const Host& host, double ppq,
               int numSamples, int64_t label, Stream& out, bool playing = true)
{
    const int count = seq.generateEvents (
        p, s, { playing, ppq, host.engineTempo(), host.barQuarterNotes, host.sampleRate, numSamples, host.tempo });
    ASSERT_EQ (count, seq.eventCount);
    for (int i = 0; i < count; ++i)
    {
        const auto& e = seq.events[(size_t) i];
        ASSERT_GE (e.sampleOffset, 0);
        ASSERT_LT (e.sampleOffset, numSamples);
        out.push_back ({ label + e.sampleOffset, e });
    }
}

// Steady playback of samples [from, to) in blocks of blockSize.
void play (StepSequencer& seq, const Pattern& p, const SequencerSettings& s, const Host& host, int64_t from, int64_t to,
           int blockSize, Stream& out)
{
    for (int64_t at = from; at < to; at += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, to - at);
        runBlock (seq, p, s, host, host.ppqAt (at), n, at, out);
    }
}

Stream play (const Pattern& p, const SequencerSettings& s, const Host& host, int64_t from, int64_t to, int blockSize)
{
    auto seq = std::make_unique<StepSequencer>();
    Stream out;
    play (*seq, p, s, host, from, to, blockSize, out);
    return out;
}

std::string describe (const Played& x)
{
    std::ostringstream o;
    o << std::fixed << std::setprecision (2) << x.sample;
    switch (x.e.type)
    {
        case noteOffEvent: o << " off"; break;
        case laneEvent: o << " lane " << x.e.laneValue; break;
        case noteOnEvent:
            o << " on " << x.e.note << " v" << x.e.velocity << (x.e.accent ? " acc" : "")
              << (x.e.slide ? " slide" : "");
            break;
    }
    return o.str();
}

std::vector<std::string> describe (const Stream& s)
{
    std::vector<std::string> out;
    for (const auto& x : s)
        out.push_back (describe (x));
    return out;
}

Pattern patternWithSteps (std::initializer_list<int> onSteps, float gate = 0.5f)
{
    Pattern p;
    for (int i : onSteps)
    {
        p.steps[(size_t) i].on = true;
        p.steps[(size_t) i].gate = gate;
    }
    return p;
}

Pattern allOn (float gate = 0.5f)
{
    Pattern p;
    for (auto& st : p.steps)
    {
        st.on = true;
        st.gate = gate;
    }
    return p;
}

// Follows the voice's gate through a stream and reports the longest time it stayed open.
struct GateRun
{
    int64_t longestOpen = 0;
    bool openAtEnd = false;
    int noteOns = 0, noteOffs = 0;
};

GateRun followGate (const Stream& s)
{
    GateRun r;
    bool open = false;
    int64_t openedAt = 0;
    for (const auto& x : s)
    {
        if (x.e.type == noteOnEvent)
        {
            ++r.noteOns;
            if (! open)
                openedAt = x.sample;
            open = true;
        }
        else if (x.e.type == noteOffEvent)
        {
            ++r.noteOffs;
            if (open)
                r.longestOpen = std::max (r.longestOpen, x.sample - openedAt);
            open = false;
        }
    }
    r.openAtEnd = open;
    return r;
}
} // namespace

//==============================================================================
TEST (QuantiseToScale, NearestScaleToneDownFirst)
{
    struct Case
    {
        int semitone, scale, expected;
    };
    const Case cases[] = {
        { 6, Scale::minor, 5 },        // 5 and 7 are equally near: down wins
        { -1, Scale::minorPenta, -2 }, // pitch class 11 -> 10, an octave down
        { 4, Scale::chromatic, 4 },
        { 1, Scale::minor, 0 },
        { 11, Scale::minor, 10 },
        { 4, Scale::minor, 3 }, // 3 and 5 tie: down
        { 9, Scale::dorian, 9 },
        { -13, Scale::minor, -14 }, // negative octaves keep their pitch class
        { 25, Scale::minorPenta, 24 },
        { 6, 99, 6 }, // scale index clamped to chromatic
        { 6, -5, 5 }, // and to minor
    };
    for (const auto& c : cases)
        EXPECT_EQ (quantiseToScale (c.semitone, c.scale), c.expected) << c.semitone << " in scale " << c.scale;
}

TEST (QuantiseToScale, ScaleDegreesListsPitchClassesInOrder)
{
    struct Case
    {
        int scale;
        std::vector<int> degrees;
    };
    const Case cases[] = {
        { Scale::minor, { 0, 2, 3, 5, 7, 8, 10 } },
        { Scale::phrygian, { 0, 1, 3, 5, 7, 8, 10 } },
        { Scale::dorian, { 0, 2, 3, 5, 7, 9, 10 } },
        { Scale::harmonicMinor, { 0, 2, 3, 5, 7, 8, 11 } },
        { Scale::minorPenta, { 0, 3, 5, 7, 10 } },
        { Scale::chromatic, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 42, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } }, // past the last scale: chromatic
        { -1, { 0, 2, 3, 5, 7, 8, 10 } },                 // before the first: minor
    };
    for (const auto& c : cases)
    {
        int out[12] {};
        const int count = scaleDegrees (c.scale, out);
        EXPECT_EQ (std::vector<int> (out, out + count), c.degrees) << "scale " << c.scale;
    }
}

TEST (StepBeats, StepLengthsInQuarterNotes)
{
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::eighth], 0.5);
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::sixteenth], 0.25);
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::thirtySecond], 0.125);
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::eighthTriplet] * 3.0, 1.0);
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::sixteenthTriplet] * 6.0, 1.0);
    EXPECT_DOUBLE_EQ (stepBeats[SeqRate::thirtySecondTriplet] * 12.0, 1.0);
}

TEST (Hash, MixerAndUnitRange)
{
    EXPECT_EQ (hashCombine (0, 0), 0x7F4A7C15u);
    EXPECT_EQ (hashCombine (1, 2), 0x9E3779B1u ^ (64u + 0x7F4A7C15u + 2u));
    EXPECT_EQ (hashToUnit (0), 0.0f);
    for (uint32_t x : { 1u, 20903u, 0x7FFFFFFFu, 0xFFFFFFFFu, hashCombine (12345u, 20903u) })
    {
        EXPECT_GE (hashToUnit (x), 0.0f);
        EXPECT_LT (hashToUnit (x), 1.0f);
    }
}

//==============================================================================
// 120 BPM at 48 kHz: a "1/16" step is 6000 samples.
TEST (Sequencer, BoundariesAndSwing)
{
    struct Case
    {
        const char* name;
        float swing;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "straight",
          0.5f,
          { "0 lane 0.25", "0 on 48 v0.80", "3000 off", "6000 lane -0.50", "6000 on 48 v0.80", "9000 off" } },
        // Step 1 moves by half a step and its span, so its gate, halves.
        { "swing 0.75",
          0.75f,
          { "0 lane 0.25", "0 on 48 v0.80", "4500 off", "9000 lane -0.50", "9000 on 48 v0.80", "10500 off" } },
    };

    auto p = patternWithSteps ({ 0, 1 });
    p.mod[0] = 0.25f;
    p.mod[1] = -0.5f;

    for (const auto& c : cases)
    {
        SequencerSettings s;
        s.rate = SeqRate::sixteenth;
        s.swing = c.swing;
        StepSequencer seq;
        Stream out;
        runBlock (seq, p, s, Host {}, 0.0, 12000, 0, out);
        EXPECT_EQ (describe (out), c.expected) << c.name;
    }
}

TEST (Sequencer, BoundaryJustBeforeTheBlockPlaysOnlyWithinOneSample)
{
    // Step 1 (at 0.25 quarter notes) is the only step on; the block starts a fraction of a
    // sample after it, right after a start or after a jump.
    struct Case
    {
        double samplesAfter;
        bool afterJump;
        bool plays;
    };
    const Case cases[] = {
        { 0.3, false, true },  { 0.999, false, true }, { 1.0, false, false },
        { 1.5, false, false }, { 0.3, true, true },    { 1.0, true, false },
    };

    const auto p = patternWithSteps ({ 1 });
    SequencerSettings s;
    const Host host;
    for (const auto& c : cases)
    {
        StepSequencer seq;
        Stream out;
        if (c.afterJump)
            runBlock (seq, p, s, host, 3.0, 512, -100000, out);
        out.clear();

        const double ppq = 0.25 + c.samplesAfter / host.samplesPerQuarter();
        runBlock (seq, p, s, host, ppq, 512, 0, out);
        const std::vector<std::string> played { "0 lane 0.00", "0 on 48 v0.80" };
        EXPECT_EQ (describe (out), c.plays ? played : std::vector<std::string> {})
            << c.samplesAfter << " samples after, jump " << c.afterJump;
    }
}

TEST (Sequencer, FullGateEndsOnTheNextBoundaryBeforeItsNoteOn)
{
    SequencerSettings s;
    const auto out = play (patternWithSteps ({ 0, 1 }, 1.0f), s, Host {}, 0, 12000, 12000);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "0 lane 0.00", "0 on 48 v0.80", "6000 off", "6000 lane 0.00",
                                                           "6000 on 48 v0.80" }));
}

TEST (Sequencer, SlideTiesIntoAPlayingStepAndEndsAtARest)
{
    struct Case
    {
        const char* name;
        bool nextStepOn;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "followed by a step",
          true,
          { "0 lane 0.00", "0 on 48 v0.80", "6000 lane 0.00", "6000 on 48 v0.80 slide", "9000 off" } },
        { "followed by a rest", false, { "0 lane 0.00", "0 on 48 v0.80", "6000 off", "6000 lane 0.00" } },
    };
    for (const auto& c : cases)
    {
        auto p = patternWithSteps ({ 0 });
        p.steps[0].slide = true;
        p.steps[1].on = c.nextStepOn;
        SequencerSettings s;
        s.length = 2;
        EXPECT_EQ (describe (play (p, s, Host {}, 0, 12000, 12000)), c.expected) << c.name;
    }
}

TEST (Sequencer, RatchetsRepeatWithinTheStep)
{
    // Ratchets 3 on a "1/16" step: hits every 1/12 quarter note (2000 samples), repeats at 0.85 of
    // the velocity and without accent, each ended after gate x 1/12 quarter note.
    auto p = patternWithSteps ({ 0 });
    p.steps[0].rat = 3;
    p.steps[0].vel = 0.6f;
    p.steps[0].acc = true;
    SequencerSettings s;
    s.length = 2;
    for (int blockSize : { 6000, 512 })
        EXPECT_EQ (describe (play (p, s, Host {}, 0, 12000, blockSize)),
                   (std::vector<std::string> { "0 lane 0.00", "0 on 48 v0.60 acc", "1000 off", "2000 on 48 v0.51",
                                               "3000 off", "4000 on 48 v0.51", "5000 off", "6000 lane 0.00" }))
            << "blocks of " << blockSize;
}

TEST (Sequencer, NoteFollowsScaleRootOctavesAndTranspose)
{
    Pattern p = patternWithSteps ({ 0 });
    p.steps[0].note = 6; // quantised to 5 in "Minor"
    p.steps[0].oct = 1;
    SequencerSettings s;
    s.length = 1;
    s.root = 2;
    s.octave = -1;
    s.transpose = 3;
    const auto out = play (p, s, Host {}, 0, 100, 100);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[1].e.note, 5 + 0 + 3 + 2 + 48);

    s.transpose = 200; // clamped to the MIDI range
    EXPECT_EQ (play (p, s, Host {}, 0, 100, 100)[1].e.note, 127);
}

TEST (Sequencer, LoopBackEndsTheNoteAndStartsAfresh)
{
    // Play past step 1 (note-on at 6000, its note-off due at 9000), then the host loops back.
    struct Case
    {
        double loopToSamples; // loop target, in samples after ppq 0
        int64_t firstStepAt;  // where the fresh run's first boundary lands, relative to the loop
    };
    const Case cases[] = { { 0.0, 0 }, { 0.3, 0 } };

    const auto p = allOn();
    SequencerSettings s;
    const Host host;
    for (const auto& c : cases)
    {
        StepSequencer seq;
        Stream before;
        play (seq, p, s, host, 0, 7168, 512, before);
        ASSERT_EQ (describe (before).back(), "6000 on 48 v0.80");

        Host looped = host;
        looped.originPpq = c.loopToSamples / host.samplesPerQuarter();
        Stream after;
        play (seq, p, s, looped, 0, 12000, 512, after);

        // A note-off at the loop, then exactly what a fresh start there plays: the old note-off
        // (due at 9000) never fires.
        auto expected = describe (play (p, s, looped, 0, 12000, 512));
        expected.insert (expected.begin(), "0 off");
        EXPECT_EQ (describe (after), expected) << c.loopToSamples;
        EXPECT_EQ (describe (after)[2], "0 on 48 v0.80");
    }
}

TEST (Sequencer, StopAndRestartOnABoundary)
{
    const auto p = allOn();
    SequencerSettings s;
    const Host host;
    StepSequencer seq;
    Stream out;
    play (seq, p, s, host, 0, 7000, 1000, out); // step 1 sounding, its note-off queued for 9000

    out.clear();
    runBlock (seq, p, s, host, host.ppqAt (7000), 1000, 7000, out, false);
    EXPECT_EQ (describe (out), std::vector<std::string> { "7000 off" });
    out.clear();
    runBlock (seq, p, s, host, host.ppqAt (8000), 1000, 8000, out, false);
    runBlock (seq, p, s, host, host.ppqAt (9000), 1000, 9000, out, false);
    EXPECT_TRUE (out.empty());

    // Restart exactly on step 1's boundary: it plays again, and nothing stale fires.
    Host restart = host;
    restart.originPpq = 0.25;
    Stream again;
    play (seq, p, s, restart, 0, 12000, 1000, again);
    EXPECT_EQ (describe (again), describe (play (p, s, restart, 0, 12000, 1000)));
    EXPECT_EQ (describe (again).front(), "0 lane 0.00");

    // reset returns to stopped without a word.
    seq.reset();
    EXPECT_EQ (seq.generateEvents (p, s, { false, 1.0, 120.0, 4.0, 48000.0, 512, 120.0 }), 0);
}

//==============================================================================
namespace
{
// The note-ons of each bar: offset in the bar, note, velocity and accent.
std::vector<std::vector<std::string>> notesByBar (const Stream& s, const Host& host, int bars, int64_t origin = 0)
{
    const auto barSamples = (int64_t) std::llround (host.barQuarterNotes * host.samplesPerQuarter());
    std::vector<std::vector<std::string>> out ((size_t) bars);
    for (const auto& x : s)
    {
        if (x.e.type != noteOnEvent)
            continue;
        const int64_t rel = x.sample - origin;
        const auto bar = (size_t) (rel / barSamples);
        if (bar < out.size())
            out[bar].push_back (describe ({ rel % barSamples, x.e }));
    }
    return out;
}

Pattern melodicPattern()
{
    Pattern p;
    const int notes[16] = { 0, 3, 7, 10, 12, 7, 5, 3, 0, 2, 3, 5, 7, 8, 10, 12 };
    for (int i = 0; i < 16; ++i)
    {
        auto& st = p.steps[(size_t) i];
        st.on = (i % 5) != 4;
        st.note = notes[i];
        st.acc = (i % 4) == 0;
    }
    return p;
}
} // namespace

TEST (Sequencer, MutationAlternatesByCycleAndRepeats)
{
    const auto p = melodicPattern();
    SequencerSettings s;
    s.mutateAmount = 0.6f;
    s.mutateBars = 2;
    const Host host; // 4/4: a 16-step "1/16" pattern is one bar
    const auto barSamples = (int64_t) (4 * host.samplesPerQuarter());

    SequencerSettings plain = s;
    plain.mutateAmount = 0.0f;
    const auto written = notesByBar (play (p, plain, host, 0, 8 * barSamples, 512), host, 8);
    for (const auto& bar : written)
        EXPECT_EQ (bar, written[0]) << "without mutation every bar plays as written";

    StepSequencer seq;
    Stream first;
    play (seq, p, s, host, 0, 8 * barSamples, 512, first);
    const auto bars = notesByBar (first, host, 8);

    EXPECT_EQ (bars[0], written[0]);
    EXPECT_EQ (bars[1], written[0]);
    EXPECT_NE (bars[2], written[0]);
    EXPECT_EQ (bars[3], bars[2]);
    EXPECT_EQ (bars[4], written[0]);
    EXPECT_EQ (bars[5], written[0]);
    EXPECT_NE (bars[6], written[0]);
    EXPECT_NE (bars[6], bars[2]); // another cycle, another variation
    EXPECT_EQ (bars[7], bars[6]);

    // Loop back to bar 2 and play through bar 7 again: every bar as on the first pass.
    Host looped = host;
    looped.originPpq = 2 * host.barQuarterNotes;
    Stream second;
    play (seq, p, s, looped, 0, 6 * barSamples, 4096, second);
    const auto again = notesByBar (second, looped, 6);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ (again[i], bars[i + 2]) << "bar " << i + 2 << " on the second pass";

    // A fresh sequencer starting in bar 6 plays the same variation.
    Host late = host;
    late.originPpq = 6 * host.barQuarterNotes;
    EXPECT_EQ (notesByBar (play (p, s, late, 0, barSamples, 64), late, 1)[0], bars[6]);
}

TEST (Sequencer, ProbabilityDecidesBySongPosition)
{
    Pattern p = allOn();
    for (auto& st : p.steps)
        st.prob = 0.5f;
    SequencerSettings s;
    const Host host;
    const auto barSamples = (int64_t) (4 * host.samplesPerQuarter());

    StepSequencer seq;
    Stream first;
    play (seq, p, s, host, 0, 4 * barSamples, 512, first);
    const auto bars = notesByBar (first, host, 4);

    int played = 0;
    for (const auto& b : bars)
        played += (int) b.size();
    EXPECT_GT (played, 16);
    EXPECT_LT (played, 48);
    EXPECT_NE (bars[0], bars[1]); // steps differ from bar to bar ...

    // ... but each step number decides the same way on every pass, whatever the block size.
    Host looped = host;
    Stream second;
    play (seq, p, s, looped, 0, 4 * barSamples, 37, second);
    EXPECT_EQ (notesByBar (second, looped, 4), bars);

    Host late = host;
    late.originPpq = 2 * host.barQuarterNotes;
    const auto fromBar2 = notesByBar (play (p, s, late, 0, 2 * barSamples, 4096), late, 2);
    EXPECT_EQ (fromBar2[0], bars[2]);
    EXPECT_EQ (fromBar2[1], bars[3]);
}

//==============================================================================
TEST (Sequencer, EveryNoteEndsAtTheFastestRateWithLargeBlocks)
{
    // "1/32T" at 999 BPM with ratchets 4 on every step: several hundred events per large block.
    struct Case
    {
        double sampleRate;
        int blockSize;
        float swing;
        float gate;
    };
    const Case cases[] = {
        { 48000.0, 4096, 0.5f, 0.5f },  { 44100.0, 4096, 0.75f, 0.05f }, { 44100.0, 4096, 0.5f, 1.0f },
        { 48000.0, 16384, 0.5f, 0.5f }, { 22050.0, 8192, 0.75f, 0.05f }, // gates shorter than a sample
    };

    for (const auto& c : cases)
    {
        Pattern p = allOn (c.gate);
        for (auto& st : p.steps)
            st.rat = 4;
        SequencerSettings s;
        s.rate = SeqRate::thirtySecondTriplet;
        s.length = 32;
        s.swing = c.swing;
        Host host;
        host.tempo = 999.0;
        host.sampleRate = c.sampleRate;

        StepSequencer seq;
        Stream out;
        const auto total = (int64_t) (2.0 * c.sampleRate);
        play (seq, p, s, host, 0, total, c.blockSize, out);
        const Stream playing = out;
        runBlock (seq, p, s, host, host.ppqAt (total), 64, total, out, false);

        // No note is held longer than one hit (the longest, a swung even step's), and the last one ends.
        const double stepSamples = stepBeats[SeqRate::thirtySecondTriplet] * host.samplesPerQuarter();
        const double longestHit = stepSamples * (1.0 + 2.0 * (c.swing - 0.5)) / 4.0;
        const auto run = followGate (out);
        const std::string name = std::to_string ((int) c.sampleRate) + " Hz, blocks of " + std::to_string (c.blockSize);
        EXPECT_LE ((double) run.longestOpen, std::ceil (longestHit) + 1.0) << name;
        EXPECT_FALSE (run.openAtEnd) << name;
        EXPECT_GE (run.noteOffs, run.noteOns) << name;

        // Blocks of up to 4096 samples at 44.1 kHz and above lose nothing at all: the same
        // events as in small blocks.
        if (c.blockSize <= 4096 && c.sampleRate >= 44100.0)
        {
            EXPECT_EQ (describe (playing), describe (play (p, s, host, 0, total, 64))) << name;
        }
    }
}

TEST (Sequencer, RateChangesNeverStrandANote)
{
    // The rate changes every few blocks while long ratcheted steps still have hits queued.
    Pattern p = allOn();
    for (size_t i = 0; i < p.steps.size(); ++i)
    {
        p.steps[i].rat = 1 + (int) (i % 4);
        p.steps[i].gate = 0.2f + 0.1f * (float) (i % 8);
    }
    SequencerSettings s;
    s.swing = 0.7f;
    const Host host;
    const int rates[] = { 0, 5, 3, 2, 0, 4, 1, 5, 0, 0, 3 };

    StepSequencer seq;
    Stream out;
    int64_t at = 0;
    for (int i = 0; i < 400; ++i)
    {
        s.rate = rates[(i / 3) % 11];
        const int n = 97 + (i * 53) % 700;
        runBlock (seq, p, s, host, host.ppqAt (at), n, at, out);
        at += n;
    }
    runBlock (seq, p, s, host, host.ppqAt (at), 64, at, out, false);

    const auto run = followGate (out);
    EXPECT_LE ((double) run.longestOpen, stepBeats[SeqRate::eighth] * 1.4 * host.samplesPerQuarter() + 1.0);
    EXPECT_FALSE (run.openAtEnd);
    EXPECT_GT (run.noteOns, 50);
}

TEST (Sequencer, SteadyHostTempoOutsideTheEngineRangeIsNoJump)
{
    // Every step slides into the next, so in steady playback no note-off is ever sent:
    // any note-off would come from a wrongly detected jump.
    Pattern p = allOn();
    for (auto& st : p.steps)
        st.slide = true;
    SequencerSettings s;

    for (double tempo : { 2000.0, 20000.0, 5.0, 0.5, 999.0, 20.0 })
    {
        Host host;
        host.tempo = tempo;
        StepSequencer seq;
        Stream out;
        play (seq, p, s, host, 0, 200 * 512, 512, out);
        const auto run = followGate (out);
        EXPECT_EQ (run.noteOffs, 0) << tempo << " BPM";
        EXPECT_GT (run.noteOns, 0) << tempo << " BPM";

        // A real jump is still seen, with its note-off at the block's first sample.
        Host jumped = host;
        jumped.originPpq = 3.0;
        Stream afterJump;
        runBlock (seq, p, s, jumped, jumped.ppqAt (200 * 512), 512, 0, afterJump);
        ASSERT_FALSE (afterJump.empty());
        EXPECT_EQ (describe (afterJump.front()), "0 off") << tempo << " BPM";
    }
}

//==============================================================================
namespace
{
// A host as many DAWs are: it reports the position rounded to ticks and a little off (clock
// jitter), its tempo may ramp (it reports the tempo at each block's start) or be slightly wrong
// for the pace it really plays at (a clock running fast).
struct RealHost
{
    const char* name;
    double sampleRate;
    double startTempo, endTempo; // the pace it plays at, ramping linearly over the run
    double tempoReportedLow;     // the tempo it reports is this fraction below that pace
    int ticksPerQuarter;
    double jitterSamples;
    int blockSize;
    double seconds;

    double tempoAt (double t) const { return startTempo + (endTempo - startTempo) * t / seconds; }
    double positionAt (double t) const
    {
        return (startTempo * t + 0.5 * (endTempo - startTempo) * t * t / seconds) / 60.0;
    }
    double samplesAt (double tempo) const { return 60.0 * sampleRate / tempo; } // per quarter note

    // The position it reports for a block starting at `sample`.
    double reportedAt (int64_t sample, uint32_t draw) const
    {
        const double t = (double) sample / sampleRate;
        const double off =
            (2.0 * hashToUnit (hashCombine (0x1234u, draw)) - 1.0) * jitterSamples / samplesAt (tempoAt (t));
        return std::round ((positionAt (t) + off) * ticksPerQuarter) / ticksPerQuarter;
    }
};

// Runs blocks of [from, to) at the host's reported positions.
void play (StepSequencer& seq, const Pattern& p, const SequencerSettings& s, const RealHost& h, int64_t from,
           int64_t to, Stream& out)
{
    for (int64_t at = from; at < to; at += h.blockSize)
    {
        const int n = (int) std::min<int64_t> (h.blockSize, to - at);
        const double tempo = h.tempoAt ((double) at / h.sampleRate) * (1.0 - h.tempoReportedLow);
        const int count = seq.generateEvents (
            p, s, { true, h.reportedAt (at, (uint32_t) (at / h.blockSize)), tempo, 4.0, h.sampleRate, n, tempo });
        for (int i = 0; i < count; ++i)
            out.push_back ({ at + seq.events[(size_t) i].sampleOffset, seq.events[(size_t) i] });
    }
}
} // namespace

TEST (Sequencer, HostPositionsRoundedToTicksAreFollowedWithoutCutsOrDrift)
{
    // Each note starts on its step and ends half a step later, where the host really is then,
    // within a tick (and the jitter, and the sample the event snaps to); the run never drifts
    // away from the host, and nothing is cut: the n-th note-off belongs to the n-th note.
    const RealHost hosts[] = {
        { "1/1920, 120 BPM, 1024 blocks", 48000.0, 120.0, 120.0, 0.0, 1920, 0.0, 1024, 20.0 },
        { "1/960, 20 BPM, 192 kHz, 4096 blocks", 192000.0, 20.0, 20.0, 0.0, 960, 0.0, 4096, 12.0 },
        { "1/960, 999 BPM, 44.1 kHz, 64 blocks", 44100.0, 999.0, 999.0, 0.0, 960, 0.0, 64, 5.0 },
        { "1/1920 and 0.2 ms of jitter, 999 BPM, 256 blocks", 48000.0, 999.0, 999.0, 0.0, 1920, 9.6, 256, 5.0 },
        { "tempo ramp 90 to 150 BPM in 30 s, 4096 blocks", 48000.0, 90.0, 150.0, 0.0, 1920, 0.0, 4096, 30.0 },
        { "clock 0.1 % faster than the tempo, ten minutes", 44100.0, 120.0, 120.0, 0.001, 1920, 4.0, 1024, 600.0 },
    };
    const auto p = allOn (0.5f);
    const SequencerSettings s; // "1/16": a quarter of a quarter note per step

    for (const auto& h : hosts)
    {
        StepSequencer seq;
        Stream out;
        const auto total = (int64_t) (h.seconds * h.sampleRate);
        play (seq, p, s, h, 0, total, out);

        std::vector<double> ons, offs; // the host's real position at each event
        for (const auto& x : out)
            if (x.e.type != laneEvent)
                (x.e.type == noteOnEvent ? ons : offs).push_back (h.positionAt ((double) x.sample / h.sampleRate));

        const double steps = h.positionAt (h.seconds) / stepBeats[SeqRate::sixteenth];
        EXPECT_NEAR ((double) ons.size(), steps, 1.0) << h.name;
        EXPECT_LE (offs.size(), ons.size()) << h.name;
        EXPECT_GE (offs.size() + 1, ons.size()) << h.name;

        // A tick, plus the jitter and the sample an event snaps to, at the run's fastest pace.
        const double samplesPerQuarter = h.samplesAt (std::max (h.startTempo, h.endTempo));
        const double tolerance = 1.0 / h.ticksPerQuarter + (1.0 + h.jitterSamples) / samplesPerQuarter;
        double worst = 0.0;
        for (size_t k = 0; k < ons.size(); ++k)
        {
            worst = std::max (worst, std::abs (ons[k] - (double) k * 0.25));
            if (k < offs.size())
                worst = std::max (worst, std::abs (offs[k] - ((double) k + 0.5) * 0.25));
        }
        EXPECT_LE (worst, tolerance) << h.name << ": " << worst * h.ticksPerQuarter << " ticks off";
    }
}

TEST (Sequencer, RoundedHostStillJumpsOnLoopsAndRelocations)
{
    // Mid-way through a note's gate the host moves by a bar, or by the shortest step either way:
    // the note is cut at the block's first sample and the run starts afresh there.
    const RealHost h { "", 48000.0, 120.0, 120.0, 0.0, 1920, 4.0, 1024, 10.0 };
    const auto p = allOn (0.9f);
    const SequencerSettings s;
    for (double move : { -4.0, -1.0 / 12.0, 1.0 / 12.0 })
    {
        StepSequencer seq;
        Stream before;
        const int64_t at = 200 * h.blockSize + 300; // 8.55 quarter notes: into step 34
        play (seq, p, s, h, 0, at, before);

        const double there = h.reportedAt (at, 0) + move;
        Stream after;
        const int count = seq.generateEvents (p, s, { true, there, 120.0, 4.0, h.sampleRate, 8000, 120.0 });
        for (int i = 0; i < count; ++i)
            after.push_back ({ seq.events[(size_t) i].sampleOffset, seq.events[(size_t) i] });

        // What a sequencer started at `there` plays, after the cut.
        StepSequencer fresh;
        auto expected = std::vector<std::string> { "0 off" };
        const int n = fresh.generateEvents (p, s, { true, there, 120.0, 4.0, h.sampleRate, 8000, 120.0 });
        for (int i = 0; i < n; ++i)
            expected.push_back (describe ({ fresh.events[(size_t) i].sampleOffset, fresh.events[(size_t) i] }));
        EXPECT_EQ (describe (after), expected) << "moved by " << move;
        EXPECT_GE (expected.size(), 3u) << "moved by " << move; // the next step plays in the block
    }
}

TEST (Sequencer, BlockSizeDoesNotChangeTheEvents)
{
    Pattern p;
    for (int i = 0; i < 13; ++i)
    {
        auto& st = p.steps[(size_t) i];
        st.on = (i % 6) != 5;
        st.note = (i * 5) % 14 - 2;
        st.oct = (i % 3) - 1;
        st.vel = 0.4f + 0.04f * (float) i;
        st.acc = (i % 4) == 1;
        st.gate = i == 3 ? 1.0f : 0.15f + 0.07f * (float) i;
        st.slide = i == 2 || i == 7 || i == 8;
        st.prob = i % 3 == 0 ? 0.7f : 1.0f;
        st.rat = 1 + (i * 7) % 4;
        if (i % 5 == 0)
        {
            st.lkIdx = 2.5f;
            st.lkCut = 800.0f;
        }
        p.mod[(size_t) i] = -1.0f + 0.15f * (float) i;
    }
    SequencerSettings s;
    s.length = 13;
    s.rate = SeqRate::sixteenthTriplet;
    s.swing = 0.62f;
    s.scale = Scale::dorian;
    s.root = 5;
    s.octave = -1;
    s.transpose = 3;
    s.laneLength = 7;
    s.mutateAmount = 0.4f;
    s.mutateBars = 1;
    Host host;
    host.sampleRate = 44100.0;
    host.tempo = 131.0;
    host.barQuarterNotes = 3.0;
    const auto total = (int64_t) (12.0 * host.barQuarterNotes * host.samplesPerQuarter());

    const auto reference = play (p, s, host, 0, total, 4096);
    ASSERT_GT (reference.size(), 300u);

    const auto same = [&] (const Stream& got, const std::string& name)
    {
        ASSERT_EQ (got.size(), reference.size()) << name;
        for (size_t i = 0; i < got.size(); ++i)
        {
            const auto& a = got[i];
            const auto& b = reference[i];
            ASSERT_EQ (describe (a), describe (b)) << name << " event " << i;
            ASSERT_EQ (a.e.velocity, b.e.velocity) << name << " event " << i;
            ASSERT_EQ (a.e.laneValue, b.e.laneValue) << name << " event " << i;
            ASSERT_EQ (std::isnan (a.e.lkIdx), std::isnan (b.e.lkIdx)) << name << " event " << i;
            ASSERT_EQ (std::isnan (a.e.lkCut), std::isnan (b.e.lkCut)) << name << " event " << i;
        }
    };

    for (int blockSize : { 1, 37, 64, 512 })
        same (play (p, s, host, 0, total, blockSize), "blocks of " + std::to_string (blockSize));

    // Irregular blocks, with empty ones in between (hosts send those to flush parameters).
    StepSequencer seq;
    Stream irregular;
    int64_t at = 0;
    for (int i = 0; at < total; ++i)
    {
        const int n = (int) std::min<int64_t> (i % 4 == 3 ? 0 : 1 + (i * 211) % 1500, total - at);
        runBlock (seq, p, s, host, host.ppqAt (at), n, at, irregular);
        at += n;
    }
    same (irregular, "irregular blocks");
}

TEST (Sequencer, UnusableHostValuesActAsAStop)
{
    const auto p = allOn();
    SequencerSettings s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        double ppq, bpm, barQuarterNotes, sampleRate;
    };
    const Case cases[] = {
        { "nan position", nan, 120.0, 4.0, 48000.0 },
        { "infinite position", inf, 120.0, 4.0, 48000.0 },
        { "huge position", 1.0e300, 120.0, 4.0, 48000.0 },
        { "nan tempo", 0.25, nan, 4.0, 48000.0 },
        { "zero tempo", 0.25, 0.0, 4.0, 48000.0 },
        { "negative tempo", 0.25, -120.0, 4.0, 48000.0 },
        { "nan rate", 0.25, 120.0, 4.0, nan },
        { "zero rate", 0.25, 120.0, 4.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        StepSequencer seq;
        Stream out;
        play (seq, p, s, Host {}, 0, 7000, 1000, out); // a note sounds
        out.clear();
        for (int i = 0; i < 2; ++i)
        {
            const int n =
                seq.generateEvents (p, s, { true, c.ppq, c.bpm, c.barQuarterNotes, c.sampleRate, 512, c.bpm });
            for (int k = 0; k < n; ++k)
                out.push_back ({ seq.events[(size_t) k].sampleOffset, seq.events[(size_t) k] });
        }
        EXPECT_EQ (describe (out), std::vector<std::string> { "0 off" }) << c.name;
    }

    // A bar length the host garbles only affects mutation, which falls back to 4/4.
    StepSequencer seq;
    s.mutateAmount = 1.0f;
    s.mutateBars = 1;
    EXPECT_GT (seq.generateEvents (p, s, { true, 4.0, 120.0, nan, 48000.0, 512, nan }), 0);
}

//==============================================================================
namespace
{
// A host whose tempo changes once, inside one of its blocks, and which reports for each block the
// position of its first sample rounded to ticks and the tempo at that sample, as Ardour does.
struct TempoChangeHost
{
    const char* name;
    double sampleRate;
    double fromTempo, toTempo;
    int blockSize;
    int changeOffset; // the change falls this many samples into its block
    int ticksPerQuarter;

    int changeBlock() const { return (int) (1.5 * sampleRate / blockSize); } // after a second and a half
    double changeSample() const { return (double) changeBlock() * blockSize + changeOffset; }
    double fromPace() const { return fromTempo / (60.0 * sampleRate); }
    double toPace() const { return toTempo / (60.0 * sampleRate); }
    double changePosition() const { return changeSample() * fromPace(); }

    double positionAt (double sample) const
    {
        const double s = changeSample();
        return sample < s ? sample * fromPace() : changePosition() + (sample - s) * toPace();
    }
    double sampleAt (double position) const
    {
        const double p = changePosition();
        return position < p ? position / fromPace() : changeSample() + (position - p) / toPace();
    }
    double reportedAt (int64_t sample) const
    {
        return std::round (positionAt ((double) sample) * ticksPerQuarter) / ticksPerQuarter;
    }
    double tempoFrom (int64_t sample) const { return (double) sample < changeSample() ? fromTempo : toTempo; }
    int64_t changeBlockEnd() const { return (int64_t) (changeBlock() + 1) * blockSize; }

    // The positions whose time the sequencer cannot know: the host passed them after the change
    // inside the block, or the run passed them in that block at the old tempo.
    bool unknowable (double position) const
    {
        const double end = (double) changeBlockEnd();
        const double last = std::max (positionAt (end), changePosition() + (end - changeSample()) * fromPace());
        return position > changePosition() + 1.0e-9 && position < last;
    }

    void playBlock (StepSequencer& seq, const Pattern& p, const SequencerSettings& s, int64_t at, int n, Stream& out,
                    double moveBy = 0.0) const
    {
        const double tempo = tempoFrom (at);
        const int count =
            seq.generateEvents (p, s, { true, reportedAt (at) + moveBy, tempo, 4.0, sampleRate, n, tempo });
        for (int i = 0; i < count; ++i)
            out.push_back ({ at + seq.events[(size_t) i].sampleOffset, seq.events[(size_t) i] });
    }

    void play (StepSequencer& seq, const Pattern& p, const SequencerSettings& s, int64_t from, int64_t to,
               Stream& out) const
    {
        for (int64_t at = from; at < to; at += blockSize)
            playBlock (seq, p, s, at, (int) std::min<int64_t> (blockSize, to - at), out);
    }
};

const TempoChangeHost tempoChangeHosts[] = {
    { "120 -> 180 BPM half-way through 1024 samples", 48000.0, 120.0, 180.0, 1024, 512, 1920 },
    { "120 -> 180 BPM near the end of 1024 samples", 48000.0, 120.0, 180.0, 1024, 1000, 960 },
    { "120 -> 60 BPM half-way through 1024 samples", 48000.0, 120.0, 60.0, 1024, 512, 1920 },
    { "120 -> 180 BPM early in 4096 samples", 48000.0, 120.0, 180.0, 4096, 100, 960 },
    { "120 -> 60 BPM late in 4096 samples", 48000.0, 120.0, 60.0, 4096, 3000, 960 },
    { "100 -> 150 BPM in 2048 samples at 44.1 kHz", 44100.0, 100.0, 150.0, 2048, 1500, 1920 },
    { "200 -> 100 BPM in 2048 samples at 44.1 kHz", 44100.0, 200.0, 100.0, 2048, 300, 960 },
    { "60 -> 999 BPM in 64 samples", 48000.0, 60.0, 999.0, 64, 10, 1920 },
    { "60 -> 999 BPM in 1024 samples", 48000.0, 60.0, 999.0, 1024, 700, 1920 },
    { "60 -> 999 BPM early in 4096 samples", 48000.0, 60.0, 999.0, 4096, 100, 960 },
    { "999 -> 60 BPM in 64 samples", 48000.0, 999.0, 60.0, 64, 50, 960 },
    { "999 -> 60 BPM in 256 samples", 48000.0, 999.0, 60.0, 256, 128, 1920 },
    { "999 -> 60 BPM in 4096 samples", 48000.0, 999.0, 60.0, 4096, 1000, 1920 },
};

// Every step on at half a step's gate; step i plays note 48 + i, so each note tells its step.
Pattern numberedSteps()
{
    Pattern p = allOn (0.5f);
    for (int i = 0; i < 16; ++i)
        p.steps[(size_t) i].note = i;
    return p;
}

SequencerSettings chromatic()
{
    SequencerSettings s;
    s.scale = Scale::chromatic;
    return s;
}
} // namespace

TEST (Sequencer, TempoChangeInsideABlockIsFollowedWithoutACut)
{
    // Every note-on and note-off lands where the host really is when it reaches the event's position,
    // within a tick, except for the positions the sequencer cannot know about when it plays them (those
    // after the change inside its block): their events fall between the change and the next block's
    // first sample. Nothing is cut at the block after the change, every note ends, and a step whose
    // note still sounds at the next block's start is played.
    const auto p = numberedSteps();
    const auto s = chromatic();
    const double step = stepBeats[SeqRate::sixteenth];

    for (const auto& h : tempoChangeHosts)
    {
        StepSequencer seq;
        Stream out;
        const auto total = (int64_t) (h.changeSample() + 3.0 * h.sampleRate);
        h.play (seq, p, s, 0, total, out);
        const double from = (double) h.changeSample(), to = (double) h.changeBlockEnd();

        int64_t sounding = -1;
        std::vector<int64_t> played;
        const auto check = [&] (const Played& x, double position, const char* what)
        {
            if (h.unknowable (position))
            {
                EXPECT_TRUE ((double) x.sample >= std::floor (from) && (double) x.sample <= to)
                    << h.name << ": " << what << " at " << position << " played at " << x.sample;
                return;
            }
            const double tick =
                60.0 * h.sampleRate / (h.tempoFrom ((int64_t) h.sampleAt (position)) * h.ticksPerQuarter);
            // A tick, and the sample the event snaps to.
            const double off = std::abs ((double) x.sample - h.sampleAt (position));
            EXPECT_LE (off, tick + 1.0) << h.name << ": " << what << " at " << position << ", " << off / tick
                                        << " ticks off";
        };

        for (const auto& x : out)
        {
            if (x.e.type == noteOnEvent)
            {
                // The step with this note nearest to where the host is (the run is never 2 quarter notes away).
                const double here = h.positionAt ((double) x.sample) / step;
                const int64_t base = (int64_t) std::floor (here / 16.0) * 16 + (x.e.note - 48);
                int64_t l = base;
                for (int64_t c : { base - 16, base + 16 })
                    if (std::abs ((double) c - here) < std::abs ((double) l - here))
                        l = c;
                EXPECT_EQ (sounding, -1) << h.name << ": step " << l << " starts while step " << sounding << " sounds";
                check (x, (double) l * step, "note-on");
                sounding = l;
                played.push_back (l);
            }
            else if (x.e.type == noteOffEvent)
            {
                if (sounding >= 0)
                {
                    check (x, ((double) sounding + 0.5) * step, "note-off");
                }
                else
                {
                    // A note that began and ended among the positions caught up with: its note-off alone.
                    EXPECT_EQ ((double) x.sample, to) << h.name << ": a note-off without a note";
                }
                sounding = -1;
            }
        }

        // Every step plays, except one that began and ended inside what the host passed unseen.
        const auto lastStep = (int64_t) std::floor (h.positionAt ((double) total - 1.0) / step);
        for (int64_t l = 0; l <= lastStep; ++l)
        {
            const bool over =
                h.unknowable ((double) l * step)
                && h.sampleAt (((double) l + 0.5) * step) <= to + 60.0 * h.sampleRate / (h.toTempo * h.ticksPerQuarter);
            if (! over)
            {
                EXPECT_NE (std::find (played.begin(), played.end(), l), played.end())
                    << h.name << ": step " << l << " lost";
            }
        }
    }
}

TEST (Sequencer, AfterATempoChangeLoopsAndRelocationsStillJump)
{
    // In the block after the change the host moves instead: back to the bar line before the change (a
    // loop), or by the shortest step either way. A move that no tempo change between the two reported
    // tempi can explain cuts the note and starts afresh. Where such a change can account for the move
    // as well (60 <-> 999 BPM in 4096 samples: up to 1.3 quarter notes, and the host is 1.3 ahead of
    // the old tempo, or 1.0 behind it), the two cannot be told apart and the move is followed.
    struct Case
    {
        int host;      // index into tempoChangeHosts
        double moveBy; // quarter notes, from where the host really is
        bool jumps;
    };
    const Case cases[] = {
        { 0, 1.0 / 12.0, true },   { 0, -1.0 / 12.0, true },  { 2, 1.0 / 12.0, true },    { 2, -1.0 / 12.0, true },
        { 5, 1.0 / 12.0, true },   { 6, -1.0 / 12.0, true },  { 10, 1.0 / 12.0, true },   { 10, -1.0 / 12.0, true },
        { 0, -1000.0, true },      { 9, -1000.0, true },      { 12, -1000.0, true },      { 9, 1.0 / 12.0, true },
        { 9, -1.0 / 12.0, false }, { 12, 1.0 / 12.0, false }, { 12, -1.0 / 12.0, false },
    };
    const auto p = numberedSteps();
    const auto s = chromatic();

    for (const auto& c : cases)
    {
        const auto& h = tempoChangeHosts[c.host];
        const auto at = h.changeBlockEnd();
        StepSequencer seq;
        Stream before;
        h.play (seq, p, s, 0, at, before);

        // -1000 stands for the loop: to the bar line before the change.
        const double there =
            c.moveBy < -100.0 ? std::floor (h.changePosition() / 4.0) * 4.0 : h.reportedAt (at) + c.moveBy;
        const double moveBy = there - h.reportedAt (at);
        Stream after;
        h.playBlock (seq, p, s, at, 13000, after, moveBy);
        for (auto& x : after)
            x.sample -= at;

        StepSequencer fresh;
        Stream restart;
        h.playBlock (fresh, p, s, at, 13000, restart, moveBy);
        auto expected = describe (restart);
        for (auto& x : expected)
            x = std::to_string (std::stoll (x) - at) + x.substr (x.find (' '));
        const std::string name = std::string (h.name) + ", moved by " + std::to_string (moveBy);
        ASSERT_GE (expected.size(), 2u) << name;
        expected.insert (expected.begin(), "0 off");
        if (c.jumps)
            EXPECT_EQ (describe (after), expected) << name;
        else
            EXPECT_NE (describe (after), expected) << name;
    }
}

TEST (Sequencer, CatchingUpAfterATempoChangeLeavesNoNoteHanging)
{
    // 60 -> 999 BPM just after the start of a 4096-sample block with four ratchets per step: the host
    // passes more than a quarter note the sequencer has not played, with many hits that start and end
    // in it. They come due at the next block's first sample; none may hang on there, and what sounds
    // after is the note of the step the host is in.
    Pattern p = numberedSteps();
    for (auto& st : p.steps)
        st.rat = 4;
    const auto s = chromatic();
    const TempoChangeHost h { "", 48000.0, 60.0, 999.0, 4096, 100, 1920 };

    StepSequencer seq;
    Stream out;
    const auto at = h.changeBlockEnd();
    h.play (seq, p, s, 0, at, out);
    Stream next;
    h.playBlock (seq, p, s, at, h.blockSize, next);

    // At the first sample: note-offs, lane values, then at most the one note that still sounds.
    int onsAtStart = 0;
    const double here = h.positionAt ((double) at);
    const auto hostStep = (int64_t) std::floor (here / stepBeats[SeqRate::sixteenth]);
    for (const auto& x : next)
        if (x.sample == at && x.e.type == noteOnEvent)
        {
            ++onsAtStart;
            EXPECT_EQ (x.e.note, 48 + (int) (hostStep % 16));
        }
    EXPECT_LE (onsAtStart, 1);
    // The host is 42 % into a hit there, inside its gate: that hit sounds.
    const double inHit = std::fmod (here, stepBeats[SeqRate::sixteenth] / 4.0) / (stepBeats[SeqRate::sixteenth] / 4.0);
    ASSERT_LT (inHit, 0.45);
    EXPECT_EQ (onsAtStart, 1);
    const auto run = followGate (next);
    EXPECT_LE ((double) run.longestOpen, 0.5 * stepBeats[SeqRate::sixteenth] / 4.0 / h.toPace() + 2.0);

    out.insert (out.end(), next.begin(), next.end());
    h.play (seq, p, s, at + h.blockSize, at + 20 * h.blockSize, out);
    runBlock (seq, p, s, Host {}, 0.0, 64, at + 20 * h.blockSize, out, false);
    const auto all = followGate (out);
    EXPECT_FALSE (all.openAtEnd);
    const double tick = 1.0 / h.ticksPerQuarter / h.fromPace();
    EXPECT_LE ((double) all.longestOpen, 0.5 * stepBeats[SeqRate::sixteenth] / 4.0 / h.fromPace() + tick);
}
