/*
 * Converts a step pattern to and from a ValueTree for saved state and preset files. Writing stores
 * one STEP child per step, holding its index and every field. Reading places each child by that
 * index, pulls each field into its range through readInt, readFloat and clampFloat, and falls back
 * to defaults for anything missing or not finite. replacePatternChild swaps the PATTERN child
 * inside a larger state tree.
 */
#include "engine/PatternTree.h"

#include <cmath>

namespace
{
const juce::Identifier patternType ("PATTERN");
const juce::Identifier stepType ("STEP");
const juce::Identifier idVersion ("version"), idI ("i"), idOn ("on"), idNote ("note"), idOct ("oct"), idVel ("vel"),
    idAcc ("acc"), idGate ("gate"), idSlide ("slide"), idProb ("prob"), idRat ("rat"), idLkIdx ("lkIdx"),
    idLkCut ("lkCut"), idMod ("mod");

// A stored number as a finite float, or `fallback`. After a trip through XML the
// values are texts; "nan", "inf" or an overflowing number must not get through.
float readFloat (const juce::ValueTree& child, const juce::Identifier& key, float fallback)
{
    if (! child.hasProperty (key))
        return fallback;
    const double d = static_cast<double> (child.getProperty (key));
    if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return fallback;
    return (float) d;
}

int readInt (const juce::ValueTree& child, const juce::Identifier& key, int fallback)
{
    if (! child.hasProperty (key))
        return fallback;
    const double d = static_cast<double> (child.getProperty (key));
    if (! std::isfinite (d))
        return fallback;
    // Values at or past the int range saturate instead of being converted; finite values inside it
    // are converted by the var itself.
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int> (child.getProperty (key));
}

float clampFloat (float v, float lo, float hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}
} // namespace

juce::ValueTree patternToValueTree (const Pattern& pattern)
{
    juce::ValueTree tree (patternType);
    tree.setProperty (idVersion, 1, nullptr);

    for (int i = 0; i < maxSteps; ++i)
    {
        const auto& s = pattern.steps[(size_t) i];
        juce::ValueTree child (stepType);
        // Each step records its own index, so the reader does not depend on child order.
        child.setProperty (idI, i, nullptr);
        child.setProperty (idOn, s.on, nullptr);
        child.setProperty (idNote, s.note, nullptr);
        child.setProperty (idOct, s.oct, nullptr);
        child.setProperty (idVel, (double) s.vel, nullptr);
        child.setProperty (idAcc, s.acc, nullptr);
        child.setProperty (idGate, (double) s.gate, nullptr);
        child.setProperty (idSlide, s.slide, nullptr);
        child.setProperty (idProb, (double) s.prob, nullptr);
        child.setProperty (idRat, s.rat, nullptr);
        // A NaN lock means no lock and is left out; the reader turns a missing lock back into NaN.
        if (! std::isnan (s.lkIdx))
            child.setProperty (idLkIdx, (double) s.lkIdx, nullptr);
        if (! std::isnan (s.lkCut))
            child.setProperty (idLkCut, (double) s.lkCut, nullptr);
        child.setProperty (idMod, (double) pattern.mod[(size_t) i], nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

Pattern patternFromValueTree (const juce::ValueTree& tree)
{
    // An invalid tree or one of another type gives the default pattern; a PATTERN tree starts from
    // a default-constructed Pattern, so steps it lacks keep those values.
    if (! tree.isValid() || ! tree.hasType (patternType))
        return makeDefaultPattern();

    Pattern p;
    const Step blank;
    const float noLock = std::numeric_limits<float>::quiet_NaN();

    for (const auto& child : tree)
    {
        // Children without an index in 0..maxSteps-1 are skipped, a repeated index lets the later
        // child win, and the child's type is not checked.
        const int i = readInt (child, idI, -1);
        if (i < 0 || i >= maxSteps)
            continue;

        Step s;
        // Missing flags read as false, not as the blank step's value.
        s.on = child.hasProperty (idOn) && static_cast<bool> (child.getProperty (idOn));
        // Each field falls back to the blank step's value and is then clamped, so a note of 50
        // becomes 36 and a gate of 0 becomes 0.05.
        s.note = juce::jlimit (-24, 36, readInt (child, idNote, blank.note));
        s.oct = juce::jlimit (-2, 2, readInt (child, idOct, blank.oct));
        s.vel = clampFloat (readFloat (child, idVel, blank.vel), 0.0f, 1.0f);
        s.acc = child.hasProperty (idAcc) && static_cast<bool> (child.getProperty (idAcc));
        s.gate = clampFloat (readFloat (child, idGate, blank.gate), 0.05f, 1.0f);
        s.slide = child.hasProperty (idSlide) && static_cast<bool> (child.getProperty (idSlide));
        s.prob = clampFloat (readFloat (child, idProb, blank.prob), 0.0f, 1.0f);
        s.rat = juce::jlimit (1, 4, readInt (child, idRat, blank.rat));

        const float idx = readFloat (child, idLkIdx, noLock);
        s.lkIdx = std::isnan (idx) ? noLock : clampFloat (idx, 0.0f, 10.0f);
        const float cut = readFloat (child, idLkCut, noLock);
        s.lkCut = std::isnan (cut) ? noLock : clampFloat (cut, 20.0f, 20000.0f);

        p.steps[(size_t) i] = s;
        p.mod[(size_t) i] = clampFloat (readFloat (child, idMod, 0.0f), -1.0f, 1.0f);
    }
    return p;
}

void replacePatternChild (juce::ValueTree& state, const Pattern& pattern)
{
    // getChildWithName finds only the first PATTERN child, so only that one is removed; the new
    // child goes after all the others.
    if (const auto old = state.getChildWithName (patternType); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (patternToValueTree (pattern), nullptr);
}
