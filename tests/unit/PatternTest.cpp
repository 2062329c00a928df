/*
 * These tests cover the step pattern, its lock-free hand-over and its ValueTree form. Two helpers
 * feed them: varied() gives every step and every field its own value, and sameBits compares two
 * patterns exactly. Equality goes through patternsEqual, with its tolerances and its NaN rule.
 * PatternStore is checked for what acquirePattern returns after publishes, edits and replacements.
 * The tree tests write a pattern, read it back directly and through XML text, and feed the lenient
 * reader values that are out of range, malformed or duplicated.
 */
#include <gtest/gtest.h>

#include "engine/core/Pattern.h"
#include "engine/plugin/PatternTree.h"

#include <cmath>

namespace
{
// NaN marks a lock as unset: the tree writer leaves the property out and the reader leaves the
// field NaN.
const float noLock = std::numeric_limits<float>::quiet_NaN();

// Each field gets a different value on each step, so a swapped or dropped field shows up. For
// steps 0 to 31 every value stays inside the ranges the lenient reader clamps to, so clamping
// cannot hide a round-trip error. For example, step 7 gets note -24 + 49 = 25, oct 0 and lkCut 20
// + 611.3 * 7 = 4299.1.
Pattern varied()
{
    Pattern p;
    for (int i = 0; i < maxSteps; ++i)
    {
        auto& s = p.steps[(size_t) i];
        s.on = (i % 3) != 0;
        s.note = -24 + (i * 7) % 61;
        s.oct = (i % 5) - 2;
        s.vel = 0.03f * (float) i;
        s.acc = (i % 4) == 1;
        s.gate = 0.05f + 0.029f * (float) i;
        s.slide = (i % 6) == 2;
        s.prob = 1.0f - 0.031f * (float) i;
        s.rat = 1 + i % 4;
        // Only steps that are multiples of 5 get a lock, for example step 10 gets 3.3. Step 0 and
        // step 30 both get 0, a set lock that must not be confused with an unset one.
        s.lkIdx = (i % 5) == 0 ? 0.33f * (float) (i % 30) : noLock;
        s.lkCut = (i % 7) == 0 ? 20.0f + 611.3f * (float) i : noLock;
        p.mod[(size_t) i] = -1.0f + 0.0625f * (float) i;
    }
    return p;
}

// Unlike patternsEqual this allows no tolerance, so it proves a round trip is exact to the bit.
bool sameBits (const Pattern& a, const Pattern& b)
{
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
    {
        const auto& x = a.steps[i];
        const auto& y = b.steps[i];
        // NaN never compares equal to itself with ==, so two unset locks must be matched through
        // isnan.
        auto same = [] (float u, float v) { return (std::isnan (u) && std::isnan (v)) || u == v; };
        if (x.on != y.on || x.note != y.note || x.oct != y.oct || x.acc != y.acc || x.slide != y.slide || x.rat != y.rat
            || ! same (x.vel, y.vel) || ! same (x.gate, y.gate) || ! same (x.prob, y.prob) || ! same (x.lkIdx, y.lkIdx)
            || ! same (x.lkCut, y.lkCut) || a.mod[i] != b.mod[i])
            return false;
    }
    return true;
}
} // namespace

// The default groove sits in the first 16 steps: ten steps are on, accents fall on steps 0, 4, 8
// and 12, every velocity is 0.8 and no step has a lock.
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
        EXPECT_EQ (s.acc, i < 16 && i % 4 == 0) << i;
        EXPECT_FLOAT_EQ (s.vel, 0.8f);
        EXPECT_TRUE (std::isnan (s.lkIdx) && std::isnan (s.lkCut));
    }
    EXPECT_EQ (p.steps[12].note, 5);
    EXPECT_EQ (p.steps[14].note, 3);
    EXPECT_EQ (p.steps[7].note, 10);
    EXPECT_FALSE (patternsEqual (p, blank));

    // Blanking steps 0 to 15 of the default must leave a pattern equal to a default-constructed
    // one. That holds only if steps 16 onward and the mod lane of the default match the blank.
    auto onlyFirstHalf = p;
    for (int i = 0; i < 16; ++i)
        onlyFirstHalf.steps[(size_t) i] = blank.steps[(size_t) i];
    EXPECT_TRUE (patternsEqual (onlyFirstHalf, blank));
}

TEST (Pattern, EqualityTolerances)
{
    // Captureless lambdas convert to plain function pointers. Each change is applied to b only, so
    // a stays a default Pattern.
    struct Case { const char* what; void (*change) (Pattern&); bool equal; };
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

// A fresh store hands the default groove to the reader. An acquire with nothing new returns the
// same slot again.
TEST (PatternStore, HandOver)
{
    PatternStore store;
    EXPECT_TRUE (patternsEqual (store.acquirePattern(), makeDefaultPattern()));
    EXPECT_EQ (store.sharedIndexValue(), 1);

    Pattern first, second;
    first.steps[0].note = 1;
    second.steps[0].note = 2;
    store.publishPattern (first);
    // Two publishes with no acquire between them: the reader sees only the latest, and the first
    // is overwritten.
    store.publishPattern (second);
    const Pattern* slot = &store.acquirePattern();
    EXPECT_EQ (slot->steps[0].note, 2);
    EXPECT_EQ (&store.acquirePattern(), slot); // nothing new: same slot again
    EXPECT_EQ (slot->steps[0].note, 2);

    // Publishing editPattern itself works.
    store.editPattern.steps[4].note = 9;
    // Here the source and the store's own edit copy are the same object.
    store.publishPattern (store.editPattern);
    EXPECT_EQ (store.acquirePattern().steps[4].note, 9);

    // replaceAndPublish sets the edit copy and the published copy together, as the two checks
    // below show.
    store.replaceAndPublish (varied());
    EXPECT_TRUE (sameBits (store.acquirePattern(), varied()));
    EXPECT_TRUE (sameBits (store.copyEditPattern(), varied()));

    // editAndPublish runs the callback on the edit copy and then publishes the result.
    store.editAndPublish ([] (Pattern& p) { p.mod[31] = 0.5f; });
    EXPECT_FLOAT_EQ (store.acquirePattern().mod[31], 0.5f);
}

TEST (PatternTree, RoundTripIsExact)
{
    const auto p = varied();
    const auto tree = patternToValueTree (p);
    EXPECT_EQ (tree.getType().toString(), "PATTERN");
    EXPECT_EQ ((int) tree.getProperty ("version"), 1);
    ASSERT_EQ (tree.getNumChildren(), 32);
    for (int i = 0; i < 32; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "STEP");
        EXPECT_EQ ((int) child.getProperty ("i"), i);
        // A lock property is written only when the lock is set, so an unset lock has no property
        // at all.
        EXPECT_EQ (child.hasProperty ("lkIdx"), ! std::isnan (p.steps[(size_t) i].lkIdx));
        EXPECT_EQ (child.hasProperty ("lkCut"), ! std::isnan (p.steps[(size_t) i].lkCut));
    }
    EXPECT_TRUE (sameBits (patternFromValueTree (tree), p));

    // And through XML text, where every value becomes a string.
    const auto xml = tree.createXml();
    // After XML every property is text. The exact comparison requires floats to be printed with
    // enough digits to reparse to the same bits.
    const auto reparsed = juce::ValueTree::fromXml (*juce::parseXML (xml->toString()));
    EXPECT_TRUE (sameBits (patternFromValueTree (reparsed), p));
}

TEST (PatternTree, LenientReader)
{
    // A tree that is invalid or of another type yields the default groove. An empty PATTERN tree
    // yields a blank Pattern.
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree ("NOTPATTERN")), makeDefaultPattern()));
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree()), makeDefaultPattern()));
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree ("PATTERN")), Pattern()));

    // Each case writes one property on step 3 and checks that field after reading. Numbers outside
    // a field's range are clamped, for example note 50 becomes 36 and rat 0 becomes 1.
    struct Case { const char* key; juce::var value; void (*check) (const Step&, float mod); };
    const Case cases[] = {
        { "note", 50, [] (const Step& s, float) { EXPECT_EQ (s.note, 36); } },
        { "note", -99, [] (const Step& s, float) { EXPECT_EQ (s.note, -24); } },
        { "oct", 7, [] (const Step& s, float) { EXPECT_EQ (s.oct, 2); } },
        { "rat", 0, [] (const Step& s, float) { EXPECT_EQ (s.rat, 1); } },
        { "rat", 9, [] (const Step& s, float) { EXPECT_EQ (s.rat, 4); } },
        { "gate", 0.0, [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.gate, 0.05f); } },
        { "vel", 3.0, [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.vel, 1.0f); } },
        { "prob", -1.0, [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.prob, 0.0f); } },
        { "lkCut", 5.0, [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.lkCut, 20.0f); } },
        { "lkIdx", 40.0, [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.lkIdx, 10.0f); } },
        { "mod", -4.0, [] (const Step&, float m) { EXPECT_FLOAT_EQ (m, -1.0f); } },
        // Texts as they come from XML. Not a number gives the field's default (a lock
        // stays unset); an infinite or out-of-float-range value lands on the nearer end.
        { "vel", "nan", [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.vel, 0.8f); } },
        { "gate", "inf", [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.gate, 1.0f); } },
        { "prob", "-inf", [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.prob, 0.0f); } },
        { "mod", "1e39", [] (const Step&, float m) { EXPECT_FLOAT_EQ (m, 1.0f); } },
        { "mod", "-1e999999999", [] (const Step&, float m) { EXPECT_FLOAT_EQ (m, -1.0f); } },
        { "vel", "5e-999999999", [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.vel, 0.0f); } },
        { "lkIdx", "nan", [] (const Step& s, float) { EXPECT_TRUE (std::isnan (s.lkIdx)); } },
        { "lkCut", "inf", [] (const Step& s, float) { EXPECT_FLOAT_EQ (s.lkCut, 20000.0f); } },
        { "oct", "-Infinity", [] (const Step& s, float) { EXPECT_EQ (s.oct, -2); } },
        { "rat", "3.9abc", [] (const Step& s, float) { EXPECT_EQ (s.rat, 3); } },
        { "rat", " 2", [] (const Step& s, float) { EXPECT_EQ (s.rat, 2); } },
        { "note", "1e999999999", [] (const Step& s, float) { EXPECT_EQ (s.note, 36); } },
        { "note", "1e300", [] (const Step& s, float) { EXPECT_EQ (s.note, 36); } },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("PATTERN");
        juce::ValueTree child ("STEP");
        child.setProperty ("i", 3, nullptr);
        child.setProperty (c.key, c.value, nullptr);
        tree.appendChild (child, nullptr);
        const auto p = patternFromValueTree (tree);
        SCOPED_TRACE (juce::String (c.key) + "=" + c.value.toString());
        c.check (p.steps[3], p.mod[3]);
        // Writing any other key must leave both locks unset.
        EXPECT_TRUE (std::isnan (p.steps[3].lkIdx) || juce::String (c.key) == "lkIdx");
        EXPECT_TRUE (std::isnan (p.steps[3].lkCut) || juce::String (c.key) == "lkCut");
    }

    // Children: "i" out of range or missing are skipped; any child type counts.
    juce::ValueTree tree ("PATTERN");
    juce::ValueTree far ("STEP"), none ("STEP"), other ("WHATEVER"), dup1 ("STEP"), dup2 ("STEP");
    // setProperty returns the tree, so the calls chain.
    far.setProperty ("i", 40, nullptr).setProperty ("on", true, nullptr);
    none.setProperty ("on", true, nullptr);
    other.setProperty ("i", 3, nullptr).setProperty ("on", true, nullptr);
    dup1.setProperty ("i", 5, nullptr).setProperty ("note", 1, nullptr);
    dup2.setProperty ("i", 5, nullptr).setProperty ("note", 2, nullptr);
    for (auto* c : { &far, &none, &other, &dup1, &dup2 })
        tree.appendChild (*c, nullptr);
    // The child with i 40 and the child without i are skipped. The WHATEVER child still sets step
    // 3, so the type is not checked. Both duplicates are read in order, so the later one wins and
    // step 5 gets note 2.
    const auto p = patternFromValueTree (tree);
    for (int i = 0; i < maxSteps; ++i)
        EXPECT_EQ (p.steps[(size_t) i].on, i == 3) << i;
    EXPECT_EQ (p.steps[5].note, 2);
}
