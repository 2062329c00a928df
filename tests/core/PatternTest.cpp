/*
 * Checks the pattern model: the default groove's on steps, accents, velocity, notes and unlocked
 * steps, and the tolerances patternsEqual applies. Also checks PatternStore's hand-over, where
 * acquirePattern returns the latest published copy and the same slot while nothing new arrives.
 */
#include <gtest/gtest.h>

#include "PatternFixtures.h"
#include "engine/core/sequencer/Pattern.h"

#include <algorithm>
#include <cmath>
#include <iterator>

TEST (Pattern, DefaultGroove)
{
    const auto p = makeDefaultPattern();
    const Pattern blank;
    const int onSteps[] = { 0, 2, 3, 5, 7, 8, 10, 11, 13, 15 };
    for (int i = 0; i < maxSteps; ++i)
    {
        const auto& s = p.steps[(size_t) i];
        const bool expectOn = std::find (std::begin (onSteps), std::end (onSteps), i) != std::end (onSteps);
        EXPECT_EQ (s.on, expectOn) << i;
        // Accents fall on steps 0, 4, 8 and 12, and no step from 16 on carries one.
        EXPECT_EQ (s.acc, i < 16 && i % 4 == 0) << i;
        EXPECT_FLOAT_EQ (s.vel, 0.8f);
        EXPECT_TRUE (std::isnan (s.lkIdx) && std::isnan (s.lkCut));
    }
    EXPECT_EQ (p.steps[12].note, 5);
    EXPECT_EQ (p.steps[14].note, 3);
    EXPECT_EQ (p.steps[7].note, 10);
    EXPECT_FALSE (patternsEqual (p, blank));

    // Blanking the first sixteen steps makes the default equal to a blank pattern, so every
    // difference lies in those sixteen.
    auto onlyFirstHalf = p;
    for (int i = 0; i < 16; ++i)
        onlyFirstHalf.steps[(size_t) i] = blank.steps[(size_t) i];
    EXPECT_TRUE (patternsEqual (onlyFirstHalf, blank));
}

TEST (Pattern, EqualityTolerances)
{
    struct Case
    {
        const char* what;
        void (*change) (Pattern&);
        bool equal;
    };
    // Floats compare within a tolerance: 0.000005 apart counts as equal, 0.0001 apart does not. A
    // NaN lock matches only another NaN, and notes, ratchets and slides must match exactly.
    const Case cases[] = {
        { "both locks NaN", [] (Pattern&) {}, true },
        { "NaN lock vs number", [] (Pattern& p) { p.steps[3].lkIdx = 2.0f; }, false },
        { "velocity 0.8 vs 0.800005", [] (Pattern& p) { p.steps[3].vel = 0.800005f; }, true },
        { "mod 0.000005 apart", [] (Pattern& p) { p.mod[9] = 0.000005f; }, true },
        { "mod 0.0001 apart", [] (Pattern& p) { p.mod[9] = 0.0001f; }, false },
        { "note 1 apart", [] (Pattern& p) { p.steps[31].note = 1; }, false },
        { "ratchets", [] (Pattern& p) { p.steps[0].rat = 2; }, false },
        { "slide", [] (Pattern& p) { p.steps[5].slide = true; }, false },
    };
    for (const auto& c : cases)
    {
        Pattern a, b;
        c.change (b);
        EXPECT_EQ (patternsEqual (a, b), c.equal) << c.what;
    }
}

TEST (PatternStore, HandOver)
{
    PatternStore store;
    EXPECT_TRUE (patternsEqual (store.acquirePattern(), makeDefaultPattern()));
    // A fresh store already holds the default pattern, with its shared index at 1.
    EXPECT_EQ (store.sharedIndexValue(), 1);

    Pattern first, second;
    first.steps[0].note = 1;
    second.steps[0].note = 2;
    // With two publications and no acquire between them, only the later one is seen.
    store.publishPattern (first);
    store.publishPattern (second);
    const Pattern* slot = &store.acquirePattern();
    EXPECT_EQ (slot->steps[0].note, 2);
    EXPECT_EQ (&store.acquirePattern(), slot); // nothing new: same slot again
    EXPECT_EQ (slot->steps[0].note, 2);

    // Publishing editPattern itself works.
    store.editPattern.steps[4].note = 9;
    store.publishPattern (store.editPattern);
    EXPECT_EQ (store.acquirePattern().steps[4].note, 9);

    // replaceAndPublish also replaces the edit copy, so both reads match the fixture bit for bit,
    // NaN locks included.
    store.replaceAndPublish (varied());
    EXPECT_TRUE (sameBits (store.acquirePattern(), varied()));
    EXPECT_TRUE (sameBits (store.copyEditPattern(), varied()));

    store.editAndPublish ([] (Pattern& p) { p.mod[31] = 0.5f; });
    EXPECT_FLOAT_EQ (store.acquirePattern().mod[31], 0.5f);
}
