#include "engine/plugin/PatternTree.h"

#include "engine/core/NumberText.h"
#include "engine/plugin/StateNames.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier patternType (stateNames::pattern);
const juce::Identifier stepType (stateNames::step);
const juce::Identifier idVersion ("version"), idI ("i"), idOn ("on"), idNote ("note"), idOct ("oct"), idVel ("vel"),
    idAcc ("acc"), idGate ("gate"), idSlide ("slide"), idProb ("prob"), idRat ("rat"), idLkIdx ("lkIdx"),
    idLkCut ("lkCut"), idMod ("mod");

// A stored value as a number: texts (as every value is after a trip through XML)
// are read leniently, "inf" and "nan" included.
double readNumber (const juce::var& v)
{
    if (v.isString())
        return leadingNumber (v.toString().toStdString(), NumberWords::yes);
    return static_cast<double> (v);
}

// A float field: absent or not a number gives `fallback`; anything else is
// clamped in double precision, so infinities and values beyond the float range
// land on the nearer end.
float readFloat (const juce::ValueTree& child, const juce::Identifier& key, float fallback, float lo, float hi)
{
    if (! child.hasProperty (key))
        return fallback;
    const double d = readNumber (child.getProperty (key));
    if (std::isnan (d))
        return fallback;
    return (float) juce::jlimit ((double) lo, (double) hi, d);
}

// An integer field: the number truncated toward zero and saturated; absent or
// not a number gives `fallback`.
int readInt (const juce::ValueTree& child, const juce::Identifier& key, int fallback)
{
    if (! child.hasProperty (key))
        return fallback;
    const double d = readNumber (child.getProperty (key));
    if (std::isnan (d))
        return fallback;
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

bool readBool (const juce::ValueTree& child, const juce::Identifier& key)
{
    if (! child.hasProperty (key))
        return false;
    const auto& v = child.getProperty (key);
    if (! v.isString())
        return static_cast<bool> (v);
    const auto text = v.toString().trim();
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
    if (! tree.isValid() || ! tree.hasType (patternType))
        return makeDefaultPattern();

    Pattern p;
    const Step blank;
    const float noLock = std::numeric_limits<float>::quiet_NaN();

    for (const auto& child : tree)
    {
        const int i = stepIndexOf (child);
        if (i < 0)
            continue;

        Step s;
        s.on = readBool (child, idOn);
        s.note = juce::jlimit (-24, 36, readInt (child, idNote, blank.note));
        s.oct = juce::jlimit (-2, 2, readInt (child, idOct, blank.oct));
        s.vel = readFloat (child, idVel, blank.vel, 0.0f, 1.0f);
        s.acc = readBool (child, idAcc);
        s.gate = readFloat (child, idGate, blank.gate, 0.05f, 1.0f);
        s.slide = readBool (child, idSlide);
        s.prob = readFloat (child, idProb, blank.prob, 0.0f, 1.0f);
        s.rat = juce::jlimit (1, 4, readInt (child, idRat, blank.rat));
        s.lkIdx = readFloat (child, idLkIdx, noLock, 0.0f, 10.0f);
        s.lkCut = readFloat (child, idLkCut, noLock, 20.0f, 20000.0f);

        p.steps[(size_t) i] = s;
        p.mod[(size_t) i] = readFloat (child, idMod, 0.0f, -1.0f, 1.0f);
    }
    return p;
}

void replacePatternChild (juce::ValueTree& state, const Pattern& pattern)
{
    if (const auto old = state.getChildWithName (patternType); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (patternToValueTree (pattern), nullptr);
}

int stepIndexOf (const juce::ValueTree& child)
{
    const int i = readInt (child, idI, -1);
    return i >= 0 && i < maxSteps ? i : -1;
}

const std::array<juce::Identifier, 13>& patternStepKeys()
{
    static const std::array<juce::Identifier, 13> keys { idI, idOn, idNote, idOct, idVel, idAcc, idGate,
                                                         idSlide, idProb, idRat, idLkIdx, idLkCut, idMod };
    return keys;
}
