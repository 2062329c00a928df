/*
 * Tests the two step generators and the preset manager's pattern randomiser. Each test starts from
 * markedPattern, which sets every field away from its default. After a run,
 * expectOnlyFieldsChanged checks that only the allowed fields, and only inside the touched range,
 * differ. The Euclid and note tests compare against tables of exact outputs. The randomiser tests
 * drive a full processor from a fixed seed on manager.random and pin the exact number of draws
 * each call takes, as counted by drawsBetween.
 */
#include <gtest/gtest.h>

#include "RandomDraws.h"

#include "engine/plugin/PluginProcessor.h"
#include "engine/core/sequencer/PatternGenerators.h"
#include "presets/PresetManager.h"

#include <climits>
#include <cmath>
#include <vector>

namespace
{
// Collects the indices of the steps that are on among the first count steps, so the result can be
// compared directly with a case's expected hit list.
std::vector<int> onSteps (const Pattern& p, int count = maxSteps)
{
    std::vector<int> result;
    for (int i = 0; i < count; ++i)
        if (p.steps[(size_t) i].on)
            result.push_back (i);
    return result;
}

// Every field set away from the defaults, so that untouched ones show.
Pattern markedPattern()
{
    Pattern p;
    for (int i = 0; i < maxSteps; ++i)
    {
        auto& s = p.steps[(size_t) i];
        // Every third step is on, so the gates start as a mix of on and off steps; a generator
        // that leaves a step alone can then be told apart from one that rewrites it.
        s.on = i % 3 == 0;
        s.note = 11;
        s.oct = -2;
        s.vel = 0.33f;
        s.acc = true;
        s.gate = 0.9f;
        s.slide = true;
        s.prob = 0.25f;
        s.rat = 4;
        s.lkIdx = 3.5f;
        s.lkCut = 777.0f;
        p.mod[(size_t) i] = -0.25f;
    }
    return p;
}

// Equal except for the fields a generator may write.
void expectOnlyFieldsChanged (const Pattern& before, const Pattern& after, int count, bool on, bool notes,
                              bool performance)
{
    for (int i = 0; i < maxSteps; ++i)
    {
        SCOPED_TRACE (i);
        const auto& a = before.steps[(size_t) i];
        const auto& b = after.steps[(size_t) i];
        // Steps at or beyond count must come out identical in every field, whatever the flags say.
        const bool inside = i < count;
        if (! (inside && on))
        {
            EXPECT_EQ (a.on, b.on);
        }
        if (! (inside && notes))
        {
            EXPECT_EQ (a.note, b.note);
            EXPECT_EQ (a.oct, b.oct);
        }
        if (! (inside && performance))
        {
            EXPECT_EQ (a.acc, b.acc);
            EXPECT_EQ (a.slide, b.slide);
            EXPECT_EQ (a.rat, b.rat);
            EXPECT_EQ (a.prob, b.prob);
        }
        // Velocity, gate, both lock values and the mod lane are checked on every step, so none of
        // the generators tested here may write them.
        EXPECT_EQ (a.vel, b.vel);
        EXPECT_EQ (a.gate, b.gate);
        EXPECT_EQ (a.lkIdx, b.lkIdx);
        EXPECT_EQ (a.lkCut, b.lkCut);
        EXPECT_EQ (before.mod[(size_t) i], after.mod[(size_t) i]);
    }
}

} // namespace

//==============================================================================
TEST (EuclidGates, Fills)
{
    struct Case
    {
        int length, hits, rotation;
        std::vector<int> on;
        int touched;
    };
    // touched is how many steps the generator must write. A length of zero or below acts as one
    // step. A length over 32 writes 32 steps, and more hits than steps turns every step on.
    // Rotation moves hits forward modulo the length: rotation -1 sends {0,4,7,10,13} to
    // {15,3,6,9,12}, the listed {3,6,9,12,15}. Rotation 16 and INT_MIN give rotation 0.
    const Case cases[] = {
        { 16, 5, 0, { 0, 4, 7, 10, 13 }, 16 },
        { 16, 5, 1, { 1, 5, 8, 11, 14 }, 16 },
        { 16, 5, -1, { 3, 6, 9, 12, 15 }, 16 },
        { 16, 5, 16, { 0, 4, 7, 10, 13 }, 16 },
        { 16, 5, INT_MIN, { 0, 4, 7, 10, 13 }, 16 }, // INT_MIN is a multiple of 16
        { 16, 5, INT_MAX, { 3, 6, 9, 12, 15 }, 16 }, // INT_MAX is -1 modulo 16
        { 8, 3, 0, { 0, 3, 6 }, 8 },
        { 16, 4, 0, { 0, 4, 8, 12 }, 16 },
        { 16, 0, 0, {}, 16 },
        { 16, -3, 0, {}, 16 },
        { 5, 9, 2, { 0, 1, 2, 3, 4 }, 5 },
        { 0, 1, 0, { 0 }, 1 },
        { -7, 3, 5, { 0 }, 1 },
        { 40,
          32,
          0,
          { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 },
          32 },
        { 32, 7, 3, { 3, 8, 13, 17, 22, 26, 31 }, 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " steps, " << c.hits << " hits, rotation " << c.rotation);
        const auto before = markedPattern();
        auto after = before;
        // Only a raw step pointer is passed, so the length clamp inside fillEuclidGates is what
        // keeps writes within the pattern.
        fillEuclidGates (after.steps.data(), c.length, c.hits, c.rotation);
        EXPECT_EQ (onSteps (after, c.touched), c.on);
        expectOnlyFieldsChanged (before, after, c.touched, true, false, false);
    }
}

TEST (RandomNotes, KnownSeeds)
{
    struct Case
    {
        uint32_t seed;
        int scale;
        int length;
        std::vector<int> notes, octaves;
    };
    // All four seed-12345 rows share their octaves, and their notes differ only by scale, so the
    // scale changes the note each draw maps to but not the draws taken. Scale 99 gives the same
    // result as scale 5. A length of 0 still writes step 0.
    const Case cases[] = {
        { 0, 0, 8, { 10, 7, 10, 2, 5, 0, 0, 8 }, { 0, 1, 0, 0, 1, 1, 0, 0 } },
        { 1, 0, 8, { 2, 0, 0, 2, 0, 3, 2, 0 }, { 0, -1, 1, 0, 0, 1, 0, -1 } },
        { 0xffffffffu, 0, 8, { 0, 0, 0, 5, 7, 7, 10, 5 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 12345, 0, 8, { 7, 2, 5, 3, 5, 0, 2, 0 }, { 1, 1, 0, 0, 1, 0, 0, 0 } },
        { 12345, 1, 8, { 7, 1, 5, 3, 5, 0, 1, 0 }, { 1, 1, 0, 0, 1, 0, 0, 0 } },
        { 12345, 4, 8, { 7, 3, 5, 3, 5, 0, 3, 0 }, { 1, 1, 0, 0, 1, 0, 0, 0 } },
        { 12345, 5, 8, { 7, 3, 5, 4, 6, 1, 3, 0 }, { 1, 1, 0, 0, 1, 0, 0, 0 } },
        { 12345, 99, 8, { 7, 3, 5, 4, 6, 1, 3, 0 }, { 1, 1, 0, 0, 1, 0, 0, 0 } }, // scale index clamped
        { 0, 0, 0, { 10 }, { 0 } },                                               // at least one step
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "seed " << c.seed << ", scale " << c.scale);
        const auto before = markedPattern();
        auto after = before;
        randomiseNotes (after.steps.data(), c.length, c.scale, c.seed);

        std::vector<int> notes, octaves;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            notes.push_back (after.steps[i].note);
            octaves.push_back (after.steps[i].oct);
        }
        EXPECT_EQ (notes, c.notes);
        EXPECT_EQ (octaves, c.octaves);
        // With length 0, c.notes has one entry, so only step 0 counts as touched.
        expectOnlyFieldsChanged (before, after, (int) c.notes.size(), false, true, false);
    }
}

TEST (RandomNotes, LengthAboveThePatternStopsAtItsEnd)
{
    Pattern p = markedPattern();
    // Length 1000 must stop at the pattern's end. Every step started with note 11 and octave -2,
    // so a step that was skipped fails these checks. Each step must end with a scale-0 note and an
    // octave in -1..1.
    randomiseNotes (p.steps.data(), 1000, 0, 7);
    for (const auto& s : p.steps)
    {
        EXPECT_TRUE (s.note == 0 || s.note == 2 || s.note == 3 || s.note == 5 || s.note == 7 || s.note == 8
                     || s.note == 10);
        EXPECT_GE (s.oct, -1);
        EXPECT_LE (s.oct, 1);
    }
}

//==============================================================================
class RandomPatternTest : public ::testing::Test
{
protected:
    // A whole processor is built, so randomisePattern acts on the real pattern store and parameter
    // tree.
    BrevakinAudioProcessor processor;
    PresetManager& manager = processor.presetManager;

    // setValueNotifyingHost takes a normalised value, so the plain value is first converted to the
    // 0..1 range.
    void setPlain (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
};

TEST_F (RandomPatternTest, KnownGeneratorState)
{
    setPlain ("seqLength", 16.0f);
    setPlain ("scale", 0.0f);
    const auto before = markedPattern();
    // Publishing the marked pattern first lets the test see which fields the randomiser leaves
    // untouched.
    processor.patternStore.replaceAndPublish (before);
    // Snapshots every parameter value and the preset name, which randomisePattern must leave as
    // they were.
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    const auto name = manager.getPresetName();

    manager.random.setSeed (0);
    manager.randomisePattern();
    // From seed 0, a 16-step roll must take exactly 67 draws, so any added or removed draw shows
    // up here.
    EXPECT_EQ (drawsBetween (0, manager.random.getSeed()), 67);

    const auto after = processor.patternStore.copyEditPattern();
    EXPECT_EQ (onSteps (after, 16), (std::vector<int> { 0, 3, 6, 8, 11, 14 }));

    const int notes[16] = { 0, 0, 0, 5, 8, 0, 0, 2, 0, 0, 10, 0, 2, 0, 7, 5 };
    std::vector<int> accents, slides, ratchets, probable;
    for (int i = 0; i < 16; ++i)
    {
        const auto& s = after.steps[(size_t) i];
        EXPECT_EQ (s.note, notes[i]) << i;
        EXPECT_EQ (s.oct, (i == 6 || i == 11) ? 1 : 0) << i;
        if (s.acc)
            accents.push_back (i);
        if (s.slide)
            slides.push_back (i);
        if (s.rat != 1)
            ratchets.push_back (i);
        if (s.prob != 1.0f)
            probable.push_back (i);
        // Every ratchet that isn't 1 must be exactly 2, and every probability that isn't 1 must be
        // exactly 0.6.
        EXPECT_EQ (s.rat, s.rat != 1 ? 2 : 1);
        EXPECT_EQ (s.prob, s.prob != 1.0f ? 0.6f : 1.0f);
    }
    EXPECT_EQ (accents, (std::vector<int> { 0, 3, 7, 10 }));
    EXPECT_EQ (slides, (std::vector<int> { 6, 8 }));
    EXPECT_EQ (ratchets, (std::vector<int> { 3, 9 }));
    EXPECT_EQ (probable, (std::vector<int> { 0, 7, 14 }));

    expectOnlyFieldsChanged (before, after, 16, true, true, true);
    // The store's published pattern must equal its edit copy, so the roll is published and not
    // just edited.
    EXPECT_TRUE (patternsEqual (processor.patternStore.acquirePattern(), after)); // published

    std::vector<float> valuesAfter;
    for (auto* p : processor.getParameters())
        valuesAfter.push_back (p->getValue());
    EXPECT_EQ (valuesAfter, values);
    EXPECT_EQ (manager.getPresetName(), name);
    EXPECT_EQ (manager.currentFactoryIndex, 0);
}

TEST_F (RandomPatternTest, OneStepPatternGetsItsOneHit)
{
    setPlain ("seqLength", 1.0f);
    processor.patternStore.replaceAndPublish (markedPattern());
    // For a one-step pattern, each seed takes exactly 7 draws and step 0 always ends up on, so the
    // pattern is never silent.
    for (juce::int64 seed : { 0, 1, 2, 3, 99 })
    {
        manager.random.setSeed (seed);
        manager.randomisePattern();
        EXPECT_EQ (drawsBetween (seed, manager.random.getSeed()), 7);
        EXPECT_TRUE (processor.patternStore.copyEditPattern().steps[0].on);
    }
}

TEST_F (RandomPatternTest, HitCountsStayInTheirRange)
{
    struct Case
    {
        int length, fewest, most;
    };
    // The seen minimum and maximum over 400 rolls from seed 4242 must hit these exact bounds: 6 to
    // 11 hits for 16 steps, 11 to 22 hits for 32 steps.
    for (const auto& c : { Case { 16, 6, 11 }, Case { 32, 11, 22 } })
    {
        setPlain ("seqLength", (float) c.length);
        manager.random.setSeed (4242);
        // Starting at the opposite extremes lets the first roll set both bounds.
        int seenFewest = maxSteps, seenMost = 0;
        for (int roll = 0; roll < 400; ++roll)
        {
            manager.randomisePattern();
            const int hits = (int) onSteps (processor.patternStore.copyEditPattern(), c.length).size();
            seenFewest = std::min (seenFewest, hits);
            seenMost = std::max (seenMost, hits);
        }
        EXPECT_EQ (seenFewest, c.fewest) << c.length;
        EXPECT_EQ (seenMost, c.most) << c.length;
    }
}

TEST_F (RandomPatternTest, SoundAndPatternShareOneSequence)
{
    setPlain ("seqLength", 16.0f);

    manager.random.setSeed (0);
    manager.randomiseSound(); // 45 draws from state 0
    manager.randomisePattern();
    const auto afterBoth = processor.patternStore.copyEditPattern();

    // Replays the 45 draws of randomiseSound on a separate generator, to reach the state
    // manager.random holds when randomisePattern starts in the combined run.
    juce::Random probe (0);
    for (int i = 0; i < 45; ++i)
        probe.nextInt();
    // Resets the pattern so nothing from the first run can make the two results match.
    processor.patternStore.replaceAndPublish (markedPattern());
    manager.random.setSeed (probe.getSeed());
    manager.randomisePattern();
    const auto afterPattern = processor.patternStore.copyEditPattern();

    // Equal results show that the pattern roll continues the sound roll's sequence rather than
    // reseeding.
    for (int i = 0; i < 16; ++i)
    {
        const auto& a = afterBoth.steps[(size_t) i];
        const auto& b = afterPattern.steps[(size_t) i];
        EXPECT_TRUE (a.on == b.on && a.note == b.note && a.oct == b.oct && a.acc == b.acc && a.slide == b.slide
                     && a.rat == b.rat && a.prob == b.prob)
            << i;
    }
}
