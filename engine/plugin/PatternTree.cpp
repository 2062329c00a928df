/*
 * Turns a Pattern into a value tree and back: one step child per step, written for every index
 * below maxSteps, each carrying its index and its fields as properties. Reading is lenient so that
 * any stored tree yields a usable Pattern: a missing or non-numeric field takes its field's
 * initial value, numbers are pulled into the field's range, and children whose index is absent or
 * out of range are skipped. replacePatternChild swaps the pattern child of a larger state tree,
 * and patternStepKeys lists the property keys in the order they are written.
 */
#include "engine/plugin/PatternTree.h"

#include "engine/core/support/NumberText.h"
#include "engine/core/StateNames.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier patternType (stateNames::pattern);
const juce::Identifier stepType (stateNames::step);
const juce::Identifier idVersion ("version"), idI (stepFields::index), idOn (stepFields::on.key),
    idNote (stepFields::note.key), idOct (stepFields::octave.key), idVel (stepFields::velocity.key),
    idAcc (stepFields::accent.key), idGate (stepFields::gate.key), idSlide (stepFields::slide.key),
    idProb (stepFields::probability.key), idRat (stepFields::ratchets.key), idLkIdx (stepFields::indexLock.key),
    idLkCut (stepFields::cutoffLock.key), idMod (stepFields::modLane.key);

// A stored value as a number: texts (as every value is after a trip through XML)
// are read leniently, "inf" and "nan" included.
double readNumber (const juce::var& v)
{
    // Any other var is converted with its own numeric cast.
    if (v.isString())
        return leadingNumber (v.toString().toStdString(), NumberWords::yes);
    return static_cast<double> (v);
}

// A float field: absent or not a number gives its fresh value; anything else is
// clamped in double precision, so infinities and values beyond the float range
// land on the nearer end.
float readFloat (const juce::ValueTree& child, const juce::Identifier& key, const StepField<float>& field)
{
    if (! child.hasProperty (key))
        return field.initial;
    const double d = readNumber (child.getProperty (key));
    if (std::isnan (d))
        return field.initial;
    // Clamping before the float cast means a text such as "1e40" lands on field.high rather than
    // becoming a float infinity.
    return (float) juce::jlimit ((double) field.low, (double) field.high, d);
}

// An integer: the number truncated toward zero and saturated; absent or not a
// number gives `fallback`.
int readInt (const juce::ValueTree& child, const juce::Identifier& key, int fallback)
{
    if (! child.hasProperty (key))
        return fallback;
    const double d = readNumber (child.getProperty (key));
    if (std::isnan (d))
        return fallback;
    // Clamping in double keeps the cast defined; the cast then truncates, so 3.7 gives 3 and -2.5
    // gives -2.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

// An integer field, pulled into its range.
int32_t readInt (const juce::ValueTree& child, const juce::Identifier& key, const StepField<int32_t>& field)
{
    return field.clamp (readInt (child, key, field.initial));
}

bool readBool (const juce::ValueTree& child, const juce::Identifier& key)
{
    if (! child.hasProperty (key))
        return false;
    const auto& v = child.getProperty (key);
    if (! v.isString())
        return static_cast<bool> (v);
    const auto text = v.toString().trim();
    // A string is on when its leading integer is nonzero or it reads "true" or "yes" in any case;
    // "2" is on, "false" is off.
    return leadingInteger (text.toStdString()) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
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
        // An unset (NaN) lock is left out, so reading it back takes the lock field's initial
        // value.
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
    // Only an invalid tree or one of another type falls back to makeDefaultPattern.
    if (! tree.isValid() || ! tree.hasType (patternType))
        return makeDefaultPattern();

    // Steps with no readable child keep the Pattern's own default, not makeDefaultPattern's.
    Pattern p;
    namespace f = stepFields;

    // Children are read in order, so when two share an index the later one wins.
    for (const auto& child : tree)
    {
        const int i = stepIndexOf (child);
        if (i < 0)
            continue;

        // A fresh Step for each child, so no field carries over from an earlier child.
        Step s;
        s.on = readBool (child, idOn);
        s.note = readInt (child, idNote, f::note);
        s.oct = readInt (child, idOct, f::octave);
        s.vel = readFloat (child, idVel, f::velocity);
        s.acc = readBool (child, idAcc);
        s.gate = readFloat (child, idGate, f::gate);
        s.slide = readBool (child, idSlide);
        s.prob = readFloat (child, idProb, f::probability);
        s.rat = readInt (child, idRat, f::ratchets);
        s.lkIdx = readFloat (child, idLkIdx, f::indexLock);
        s.lkCut = readFloat (child, idLkCut, f::cutoffLock);

        p.steps[(size_t) i] = s;
        p.mod[(size_t) i] = readFloat (child, idMod, f::modLane);
    }
    return p;
}

void replacePatternChild (juce::ValueTree& state, const Pattern& pattern)
{
    // Only the first pattern child is removed; the new one is appended at the end of the state's
    // children.
    if (const auto old = state.getChildWithName (patternType); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (patternToValueTree (pattern), nullptr);
}

int stepIndexOf (const juce::ValueTree& child)
{
    // A missing or non-numeric index gives -1; "2.9" truncates to 2.
    const int i = readInt (child, idI, -1);
    return i >= 0 && i < maxSteps ? i : -1;
}

const std::array<juce::Identifier, 13>& patternStepKeys()
{
    // The same thirteen keys, in the order patternToValueTree sets them.
    static const std::array<juce::Identifier, 13> keys { idI,     idOn,   idNote, idOct,   idVel,   idAcc, idGate,
                                                         idSlide, idProb, idRat,  idLkIdx, idLkCut, idMod };
    return keys;
}
