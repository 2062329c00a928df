#include <gtest/gtest.h>

#include "engine/core/sequencer/StepFields.h"
#include "engine/plugin/PatternTree.h"
#include "engine/plugin/PluginProcessor.h"
#include "presets/PatternNotation.h"

#include <cmath>
#include <functional>
#include <limits>

// Every reader of a step holds it to the step table: the saved state's reader and
// the pattern notation pull a value beyond a field's range to the same end, and a
// step they leave unspecified holds the table's fresh value.

namespace
{
Step readStateStep (const char* key, double value)
{
    juce::ValueTree pattern ("PATTERN");
    juce::ValueTree step ("STEP");
    step.setProperty ("i", 0, nullptr);
    step.setProperty ("on", true, nullptr);
    step.setProperty (key, value, nullptr);
    pattern.appendChild (step, nullptr);
    return patternFromValueTree (pattern).steps[0];
}

Step readNotationStep (const juce::String& text)
{
    return patternFromNotation (text.toRawUTF8(), nullptr).steps[0];
}

struct FieldCase
{
    const char* name;
    std::function<double (const Step&)> get;
    double low, high;
    const char* stateKey;
    // The notation's suffix for the field and the factor from a field value to its
    // written number (the percentages); none for the fields the notation writes otherwise.
    const char* notationSuffix;
    double notationScale;
};
} // namespace

TEST (StepFields, EveryReaderPullsAValueBeyondTheRangeToTheTablesEnd)
{
    namespace f = stepFields;
    const FieldCase cases[] = {
        { "note", [] (const Step& s) { return (double) s.note; }, f::note.low, f::note.high, f::note.key, nullptr,
          0.0 },
        { "oct", [] (const Step& s) { return (double) s.oct; }, f::octave.low, f::octave.high, f::octave.key, nullptr,
          0.0 },
        { "vel", [] (const Step& s) { return (double) s.vel; }, f::velocity.low, f::velocity.high, f::velocity.key, "v",
          100.0 },
        { "gate", [] (const Step& s) { return (double) s.gate; }, f::gate.low, f::gate.high, f::gate.key, "g", 100.0 },
        { "prob", [] (const Step& s) { return (double) s.prob; }, f::probability.low, f::probability.high,
          f::probability.key, "?", 100.0 },
        { "rat", [] (const Step& s) { return (double) s.rat; }, f::ratchets.low, f::ratchets.high, f::ratchets.key, "x",
          1.0 },
        { "lkIdx", [] (const Step& s) { return (double) s.lkIdx; }, f::indexLock.low, f::indexLock.high,
          f::indexLock.key, "i", 1.0 },
        { "lkCut", [] (const Step& s) { return (double) s.lkCut; }, f::cutoffLock.low, f::cutoffLock.high,
          f::cutoffLock.key, "c", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double span = c.high - c.low;
        EXPECT_EQ (c.get (readStateStep (c.stateKey, c.high + span)), c.high);
        EXPECT_EQ (c.get (readStateStep (c.stateKey, c.low - span)), c.low);
        EXPECT_EQ (c.get (readStateStep (c.stateKey, std::numeric_limits<double>::infinity())), c.high);

        if (c.notationSuffix == nullptr)
            continue;
        const auto written = [&] (double v)
        { return juce::String ("0") + c.notationSuffix + juce::String ((c.high + v) * c.notationScale); };
        EXPECT_EQ (c.get (readNotationStep (written (span))), c.high);
        if (c.low > 0.0) // the notation writes no sign after a suffix: only a low end above zero is reachable
        {
            EXPECT_EQ (c.get (readNotationStep (juce::String ("0") + c.notationSuffix
                                                + juce::String (c.low * c.notationScale / 2.0))),
                       c.low);
        }
    }

    // The lane, in both readers.
    juce::ValueTree pattern ("PATTERN");
    juce::ValueTree step ("STEP");
    step.setProperty ("i", 0, nullptr);
    step.setProperty (f::modLane.key, 5.0, nullptr);
    pattern.appendChild (step, nullptr);
    EXPECT_EQ (patternFromValueTree (pattern).mod[0], f::modLane.high);
    EXPECT_EQ (patternFromNotation ("0", "-7 3").mod[0], f::modLane.low);
    EXPECT_EQ (patternFromNotation ("0", "-7 3").mod[1], f::modLane.high);
}

TEST (StepFields, AnUnspecifiedFieldHoldsTheTablesFreshValue)
{
    namespace f = stepFields;
    juce::ValueTree pattern ("PATTERN");
    juce::ValueTree child ("STEP");
    child.setProperty ("i", 0, nullptr);
    pattern.appendChild (child, nullptr);

    const Step fromState = patternFromValueTree (pattern).steps[0];
    const Step fromNotation = readNotationStep ("."); // a rest: every field as a fresh step has it
    const Step fresh;
    for (const Step* s : { &fromState, &fromNotation, &fresh })
    {
        EXPECT_EQ (s->on, f::on.initial);
        EXPECT_EQ (s->note, f::note.initial);
        EXPECT_EQ (s->oct, f::octave.initial);
        EXPECT_EQ (s->vel, f::velocity.initial);
        EXPECT_EQ (s->acc, f::accent.initial);
        EXPECT_EQ (s->gate, f::gate.initial);
        EXPECT_EQ (s->slide, f::slide.initial);
        EXPECT_EQ (s->prob, f::probability.initial);
        EXPECT_EQ (s->rat, f::ratchets.initial);
        EXPECT_TRUE (std::isnan (s->lkIdx));
        EXPECT_TRUE (std::isnan (s->lkCut));
    }
    EXPECT_EQ (patternFromValueTree (pattern).mod[0], f::modLane.initial);
}

TEST (StepFields, LocksHoldExactlyWhatTheirKnobsCan)
{
    // A lock stands in for its knob: the same range as the host's parameter.
    BrevakinAudioProcessor p;
    const std::pair<const StepField<float>*, ParamIndex> locks[] = {
        { &stepFields::indexLock, pFmIndex },
        { &stepFields::cutoffLock, pCutoff },
    };
    for (const auto& [lock, param] : locks)
    {
        const auto& range = parameterAt (p.apvts, param)->getNormalisableRange();
        EXPECT_EQ (lock->low, range.start) << lock->key;
        EXPECT_EQ (lock->high, range.end) << lock->key;
    }
}
