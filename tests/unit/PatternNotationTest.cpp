/*
 * Tests the text notation readers. parsePatternText fills a pattern's steps and returns how many
 * it filled, parseModLaneText fills the mod lane and returns how many values it read, and
 * patternFromNotation combines the two. Expected steps are built with StepSpec chains from a
 * default Step. stepsMatch compares all eleven fields, allowing a small tolerance on floats, and
 * reports each field that differs. Case tables pair each text with the expected return value and
 * the contents of one chosen step.
 */
#include <gtest/gtest.h>

#include <limits>

#include "presets/FactoryPresets.h"
#include "presets/PatternNotation.h"

#include <cmath>

namespace
{
// Builds the expected step: starts as a fresh, silent step.
struct StepSpec
{
    // Starts default-constructed, so rest() yields a step with every field at its default. Each
    // setter returns *this, which allows chains such as play (0).acc().
    Step step;

    StepSpec& gate (float g)
    {
        step.gate = g;
        return *this;
    }
    StepSpec& vel (float v)
    {
        step.vel = v;
        return *this;
    }
    StepSpec& acc()
    {
        step.acc = true;
        return *this;
    }
    StepSpec& slide()
    {
        step.slide = true;
        return *this;
    }
    StepSpec& prob (float p)
    {
        step.prob = p;
        return *this;
    }
    StepSpec& rat (int r)
    {
        step.rat = r;
        return *this;
    }
    StepSpec& lkIdx (float v)
    {
        step.lkIdx = v;
        return *this;
    }
    StepSpec& lkCut (float v)
    {
        step.lkCut = v;
        return *this;
    }
};

StepSpec rest()
{
    return {};
}

// Only on, note and octave are set; every other field keeps the Step default.
StepSpec play (int note, int oct = 0)
{
    StepSpec s;
    s.step.on = true;
    s.step.note = note;
    s.step.oct = oct;
    return s;
}

bool sameFloat (float a, float b)
{
    // Two NaNs count as equal, so a NaN expectation can pass. Any other pair must lie within 1e-6.
    return (std::isnan (a) && std::isnan (b)) || std::abs (a - b) < 1.0e-6f;
}

::testing::AssertionResult stepsMatch (const Step& actual, const Step& expected)
{
    juce::String diff;
    // A line is added only for a mismatched field. Values are widened to double, so bools and ints
    // print as numbers.
    auto check = [&] (const char* field, bool same, double a, double e)
    {
        if (! same)
            diff << field << " is " << a << ", expected " << e << "; ";
    };
    check ("on", actual.on == expected.on, actual.on, expected.on);
    check ("note", actual.note == expected.note, actual.note, expected.note);
    check ("oct", actual.oct == expected.oct, actual.oct, expected.oct);
    check ("vel", sameFloat (actual.vel, expected.vel), actual.vel, expected.vel);
    check ("acc", actual.acc == expected.acc, actual.acc, expected.acc);
    check ("gate", sameFloat (actual.gate, expected.gate), actual.gate, expected.gate);
    check ("slide", actual.slide == expected.slide, actual.slide, expected.slide);
    check ("prob", sameFloat (actual.prob, expected.prob), actual.prob, expected.prob);
    check ("rat", actual.rat == expected.rat, actual.rat, expected.rat);
    check ("lkIdx", sameFloat (actual.lkIdx, expected.lkIdx), actual.lkIdx, expected.lkIdx);
    check ("lkCut", sameFloat (actual.lkCut, expected.lkCut), actual.lkCut, expected.lkCut);
    if (diff.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff;
}

// filled is the expected return value of parsePatternText, and step is the index whose contents
// are compared.
struct NotationCase
{
    const char* text;
    int filled;
    int step;
    StepSpec expected;
};
} // namespace

TEST (PatternNotation, TextsAndTheStepsTheyGive)
{
    // A number maps to a semitone and an octave: 12 gives note 0, octave 1, and -1 gives note 11,
    // octave -1. The octave is held within -2..2, so 36 gives note 0, octave 2, and -30 gives note
    // 6, octave -2. Any text that is neither a number nor "." plays note 0.
    const NotationCase cases[] = {
        { "0", 1, 0, play (0) },
        { ".", 1, 0, rest() },
        { "7", 1, 0, play (7) },
        { "12", 1, 0, play (0, 1) },
        { "-1", 1, 0, play (11, -1) },
        { "-12", 1, 0, play (0, -1) },
        { "-2~", 1, 0, play (10, -1).slide() },
        { "24?40", 1, 0, play (0, 2).prob (0.4f) },
        { "35", 1, 0, play (11, 2) },
        { "36", 1, 0, play (0, 2) },
        { "-24", 1, 0, play (0, -2) },
        { "-30", 1, 0, play (6, -2) },
        { "123456789012345678901234567890", 1, 0, play (6, 2) },
        { "-123456789012345678901234567890", 1, 0, play (6, -2) },
        // Tokens without digits play the root.
        { "!", 1, 0, play (0).acc() },
        { ".!", 1, 0, play (0).acc() },
        { "-", 1, 0, play (0) },
        { "x2", 1, 0, play (0).rat (2) },
        { "5a#!", 1, 0, play (5).acc() },
        // Modifiers and their limits.
        { "0x0", 1, 0, play (0).rat (1) },
        { "0x-3", 1, 0, play (0).rat (1) },
        { "0x9", 1, 0, play (0).rat (4) },
        { "0x2.9", 1, 0, play (0).rat (2) },
        { "0x4i6", 1, 0, play (0).rat (4).lkIdx (6.0f) },
        { "0c5", 1, 0, play (0).lkCut (20.0f) },
        { "0c25000", 1, 0, play (0).lkCut (20000.0f) },
        { "3c900", 1, 0, play (3).lkCut (900.0f) },
        { "0i12", 1, 0, play (0).lkIdx (10.0f) },
        { "12i3.5!", 1, 0, play (0, 1).lkIdx (3.5f).acc() },
        { "0g1", 1, 0, play (0).gate (0.05f) },
        { "0g60", 1, 0, play (0).gate (0.6f) },
        { "0g150", 1, 0, play (0).gate (1.0f) },
        { "0?150", 1, 0, play (0).prob (1.0f) },
        { "0?", 1, 0, play (0).prob (0.0f) },
        { "0v45?50", 1, 0, play (0).vel (0.45f).prob (0.5f) },
        { "0x4!v100", 1, 0, play (0).rat (4).acc().vel (1.0f) },
        { "0v50-3", 1, 0, play (0).vel (0.5f) },
        { "0v20v90", 1, 0, play (0).vel (0.9f) },
        { "0i1e2", 1, 0, play (0).lkIdx (1.0f) },
        { "0V50G10X3I4C100", 1, 0, play (0) },
        // Defaults: "@g" and "@v" apply from where they stand, without limits.
        { "@g35 . 0 @g80", 2, 0, rest().gate (0.35f) },
        { "@g35 . 0 @g80", 2, 1, play (0).gate (0.35f) },
        { "@g35 . 0 @g80", 2, 2, rest().gate (0.8f) },
        { "@g35 . 0 @g80", 2, 31, rest().gate (0.8f) },
        { "@v60 0 @v100", 1, 0, play (0).vel (0.6f) },
        { "@v60 0 @v100", 1, 1, rest().vel (1.0f) },
        { "@g150 0", 1, 0, play (0).gate (1.5f) },
        { "@g 0", 1, 0, play (0).gate (0.0f) },
        { "@x50 @G50 0", 1, 0, play (0) },
        { "@G50", 0, 0, rest() },
        { "@g40 0v70g90", 1, 0, play (0).vel (0.7f).gate (0.9f) },
        // Numbers of any length: a nine-digit exponent saturates, a default stays a float.
        { "@g1e999999999 0", 1, 0, play (0).gate (std::numeric_limits<float>::max() / 100.0f) },
        { "@vnan 0", 1, 0, play (0).vel (0.0f) },
        { "0x99999999999999999999c99999999999999999999", 1, 0, play (0).rat (4).lkCut (20000.0f) },
        // Separators.
        { "0\t.\n7", 3, 2, play (7) },
        { "  0    7  ", 2, 1, play (7) },
        { "", 0, 0, rest() },
    };

    // Modifier limits pinned by the table: x ratchet 1..4 with fractions cut off (2.9 gives 2); c
    // cutoff 20..20000; i lock index up to 10; g and ? are percentages, held to 0.05..1 and 0..1,
    // and a bare ? gives 0. The last v wins. Uppercase letters and stray signs change nothing. @g
    // and @v defaults apply to every later step, rests included, with no limit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text).replace ("\t", "\\t").replace ("\n", "\\n").toStdString() + " step "
                      + std::to_string (c.step));
        // A fresh pattern for each case keeps one case's steps from leaking into the next.
        Pattern pattern;
        EXPECT_EQ (parsePatternText (c.text, pattern), c.filled);
        EXPECT_TRUE (stepsMatch (pattern.steps[(size_t) c.step], c.expected.step));
    }
}

TEST (PatternNotation, FillsAtMost32StepsAndIgnoresTheRest)
{
    // Writes 32 notes, 0 to 31, then defaults and eight extra tokens. These must neither fill more
    // steps nor change the first 32, so step 31 is just note 7, octave 2 with default gate and
    // velocity.
    juce::String text;
    for (int i = 0; i < 32; ++i)
        text << i << " ";
    text << "@g90 @v10 ";
    for (int i = 0; i < 8; ++i)
        text << "5! ";

    Pattern pattern;
    EXPECT_EQ (parsePatternText (text, pattern), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (stepsMatch (pattern.steps[(size_t) i], play (i % 12, i / 12).step)) << i;
}

TEST (PatternNotation, OverwritesEveryStepButKeepsTheLane)
{
    // Step 20 is turned on and the lane is given a value before parsing. The parse must rewrite
    // step 20 as a rest with the new gate default while leaving mod[3] at 0.5.
    Pattern pattern = makeDefaultPattern();
    pattern.mod[3] = 0.5f;
    pattern.steps[20].on = true;

    parsePatternText ("@g30 7", pattern);

    EXPECT_TRUE (stepsMatch (pattern.steps[0], play (7).gate (0.3f).step));
    for (int i = 1; i < 32; ++i)
        EXPECT_TRUE (stepsMatch (pattern.steps[(size_t) i], rest().gate (0.3f).step)) << i;
    EXPECT_EQ (pattern.mod[3], 0.5f);
}

TEST (PatternNotation, LaneValues)
{
    struct LaneCase
    {
        const char* text;
        int count;
        std::vector<float> values; // steps 0.. ; the rest stay 0
    };
    // Lane values are held to -1..1. A token that isn't a number still uses a slot and reads as 0.
    // Only a space separates values, so "0.5\t0.3" is a single token that yields 0.5.
    const LaneCase cases[] = {
        { "0.6 -0.2 0.1", 3, { 0.6f, -0.2f, 0.1f } },
        { "2 -3 abc 0.25", 4, { 1.0f, -1.0f, 0.0f, 0.25f } },
        { "  0.5   -0.5  ", 2, { 0.5f, -0.5f } },
        { "0.5\t0.3", 1, { 0.5f } }, // only the blank separates lane values
        { "", 0, {} },
        // Words are no numbers (the framework's reader took "nan" for one); exponents of
        // any length saturate.
        { "nan -nan inf -Infinity 1e999999999 -1e999999999 1e-999999999", 7, { 0, 0, 0, 0, 1.0f, -1.0f, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Pattern pattern;
        EXPECT_EQ (parseModLaneText (c.text, pattern), c.count);
        for (size_t i = 0; i < 32; ++i)
            EXPECT_FLOAT_EQ (pattern.mod[i], i < c.values.size() ? c.values[i] : 0.0f) << i;
    }
}

TEST (PatternNotation, LaneTakesTheFirst32Values)
{
    juce::String text;
    // Writes 40 values of i/100; only the first 32 may land, and the count must stop at 32.
    for (int i = 0; i < 40; ++i)
        text << (i / 100.0) << " ";

    Pattern pattern;
    EXPECT_EQ (parseModLaneText (text, pattern), 32);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ (pattern.mod[i], (float) (i / 100.0)) << i;
}

TEST (PatternNotation, SteelTidePatternAndLane)
{
    // The name is checked first, and ASSERT stops the test if it differs, so a reordered preset
    // list fails with a clear message instead of a pile of step mismatches.
    const auto& steelTide = getFactoryPresets()[2];
    ASSERT_STREQ (steelTide.name, "Steel Tide");

    const auto pattern = patternFromNotation (steelTide.patternText, steelTide.modLaneText);

    // "@g25 0! . 0 0 . 0 7 . 0! . 0 10"
    const StepSpec expected[12] = { play (0).acc(), rest(), play (0),       play (0), rest(),   play (0),
                                    play (7),       rest(), play (0).acc(), rest(),   play (0), play (10) };
    for (size_t i = 0; i < 12; ++i)
        EXPECT_TRUE (stepsMatch (pattern.steps[i], StepSpec (expected[i]).gate (0.25f).step)) << i;
    // Steps past the text's twelve tokens are expected with gate 0.25 and velocity 0.8.
    for (size_t i = 12; i < 32; ++i)
        EXPECT_TRUE (stepsMatch (pattern.steps[i], rest().gate (0.25f).vel (0.8f).step)) << i;

    const float lane[16] = { 0.6f, -0.2f, 0.1f,  -0.5f, 0.9f,  -0.1f, 0.3f,  -0.7f,
                             0.4f, 0.0f,  -0.4f, 0.8f,  -0.3f, 0.2f,  -0.6f, 0.5f };
    for (size_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ (pattern.mod[i], i < 16 ? lane[i] : 0.0f) << i;
}

TEST (PatternNotation, NoLaneTextLeavesTheLaneAtZero)
{
    // A null lane text must leave every lane value at 0.
    const auto pattern = patternFromNotation ("0 0 0", nullptr);
    for (auto v : pattern.mod)
        EXPECT_EQ (v, 0.0f);
}

TEST (PatternNotation, BytesBeyondAsciiAreSkippedCharacters)
{
    // Whatever the bytes (valid, broken or overlong UTF-8), each is a character the
    // notation skips: tokens and numbers around them read as without them.
    const auto p = patternFromNotation ("0\xc3\xa9!  \xc0\x80  7\xff~ 3\xe2\x82", "0.5\xc0\x80 -0.5");
    EXPECT_TRUE (p.steps[0].on && p.steps[0].acc && p.steps[0].note == 0);
    EXPECT_TRUE (p.steps[1].on && p.steps[1].note == 0);
    EXPECT_TRUE (p.steps[2].on && p.steps[2].slide && p.steps[2].note == 7);
    EXPECT_TRUE (p.steps[3].on && p.steps[3].note == 3);
    EXPECT_FALSE (p.steps[4].on);
    EXPECT_FLOAT_EQ (p.mod[0], 0.5f);
    EXPECT_FLOAT_EQ (p.mod[1], -0.5f);
}
