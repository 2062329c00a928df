/*
 * These tests check that a pattern written to a ValueTree and read back, whether directly or
 * through XML text, matches the original bit for bit. They also check how the lenient reader
 * handles a wrong or empty root, clamped and malformed property texts, and children that are
 * missing, out of range, of another type or duplicated.
 */
#include <gtest/gtest.h>

#include "core/PatternFixtures.h"
#include "engine/plugin/PatternTree.h"

#include <cmath>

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
        // Locks are present as properties only on steps where they are set, and absent where they
        // are NaN.
        EXPECT_EQ (child.hasProperty ("lkIdx"), ! std::isnan (p.steps[(size_t) i].lkIdx));
        EXPECT_EQ (child.hasProperty ("lkCut"), ! std::isnan (p.steps[(size_t) i].lkCut));
    }
    // The exact comparison catches drift that the tolerance in patternsEqual would accept.
    EXPECT_TRUE (sameBits (patternFromValueTree (tree), p));

    // And through XML text, where every value becomes a string.
    const auto xml = tree.createXml();
    // In XML every value is stored as text, so this also checks that the float text parses back to
    // the same bits.
    const auto reparsed = juce::ValueTree::fromXml (*juce::parseXML (xml->toString()));
    EXPECT_TRUE (sameBits (patternFromValueTree (reparsed), p));
}

TEST (PatternTree, LenientReader)
{
    // An invalid or foreign root falls back to the default groove, but an empty PATTERN root gives
    // a blank Pattern.
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree ("NOTPATTERN")), makeDefaultPattern()));
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree()), makeDefaultPattern()));
    EXPECT_TRUE (patternsEqual (patternFromValueTree (juce::ValueTree ("PATTERN")), Pattern()));

    struct Case
    {
        const char* key;
        juce::var value;
        void (*check) (const Step&, float mod);
    };
    // Each case sets one key on step 3. The reader clamps into the field's range, so rat 9 becomes
    // 4 and lkIdx 40 becomes 10.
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
        // Step 3 leaves the other steps default, so the check sees only this key's effect.
        child.setProperty ("i", 3, nullptr);
        child.setProperty (c.key, c.value, nullptr);
        tree.appendChild (child, nullptr);
        const auto p = patternFromValueTree (tree);
        SCOPED_TRACE (juce::String (c.key) + "=" + c.value.toString());
        c.check (p.steps[3], p.mod[3]);
        // No case may set a lock it did not write.
        EXPECT_TRUE (std::isnan (p.steps[3].lkIdx) || juce::String (c.key) == "lkIdx");
        EXPECT_TRUE (std::isnan (p.steps[3].lkCut) || juce::String (c.key) == "lkCut");
    }

    // Children: "i" out of range or missing are skipped; any child type counts.
    juce::ValueTree tree ("PATTERN");
    juce::ValueTree far ("STEP"), none ("STEP"), other ("WHATEVER"), dup1 ("STEP"), dup2 ("STEP");
    // A child with i 40 lies past the last step and is dropped.
    far.setProperty ("i", 40, nullptr).setProperty ("on", true, nullptr);
    none.setProperty ("on", true, nullptr);
    // The child type is ignored; only i decides the step.
    other.setProperty ("i", 3, nullptr).setProperty ("on", true, nullptr);
    dup1.setProperty ("i", 5, nullptr).setProperty ("note", 1, nullptr);
    // The later duplicate overwrites the earlier one.
    dup2.setProperty ("i", 5, nullptr).setProperty ("note", 2, nullptr);
    for (auto* c : { &far, &none, &other, &dup1, &dup2 })
        tree.appendChild (*c, nullptr);
    const auto p = patternFromValueTree (tree);
    for (int i = 0; i < maxSteps; ++i)
        EXPECT_EQ (p.steps[(size_t) i].on, i == 3) << i;
    EXPECT_EQ (p.steps[5].note, 2);
}
