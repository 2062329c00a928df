#include "PanelTestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/SeqTools.h"
#include "engine/plugin/PluginProcessor.h"
#include "engine/core/sequencer/PatternGenerators.h"

namespace
{
Pattern numberedPattern()
{
    Pattern p;
    for (int i = 0; i < maxSteps; ++i)
    {
        p.steps[(size_t) i].note = i;
        p.steps[(size_t) i].on = i % 3 == 0;
        p.mod[(size_t) i] = (float) i / 100.0f;
    }
    return p;
}
} // namespace

TEST (EuclidMenu, SixteenStepsGiveFifteenSubmenusOfEightRotations)
{
    const auto entries = entriesOf (buildEuclidMenu (16));
    ASSERT_EQ (entries.size(), 16u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "EUCLIDIEN SUR 16 PAS");

    for (int hits = 1; hits <= 15; ++hits)
    {
        const auto& sub = entries[(size_t) hits];
        SCOPED_TRACE (sub.text);
        EXPECT_EQ (sub.text, juce::String (hits) + " coups");
        EXPECT_TRUE (sub.enabled);
        ASSERT_EQ (sub.sub.size(), 8u);
        for (int r = 0; r < 8; ++r)
        {
            const auto& item = sub.sub[(size_t) r];
            EXPECT_EQ (item.text, r == 0 ? juce::String ("sans decalage") : "decale de " + juce::String (r));
            EXPECT_EQ (item.id, r + 100 * hits + 1);
            EXPECT_TRUE (item.enabled);
            EXPECT_FALSE (item.ticked);
            EXPECT_EQ (euclidHitsOf (item.id), hits);
            EXPECT_EQ (euclidRotationOf (item.id), r);
        }
    }
    EXPECT_EQ (entries[5].sub[2].text, "decale de 2");
    EXPECT_EQ (entries[5].sub[2].id, 503);
}

TEST (EuclidMenu, ShortAndLongPatterns)
{
    struct Case
    {
        int length;
        size_t submenus, itemsEach;
    };
    for (const auto& c : { Case { 5, 4, 5 }, Case { 2, 1, 2 }, Case { 1, 0, 0 }, Case { 0, 0, 0 }, Case { 32, 31, 8 } })
    {
        SCOPED_TRACE (c.length);
        const auto entries = entriesOf (buildEuclidMenu (c.length));
        ASSERT_EQ (entries.size(), c.submenus + 1);
        EXPECT_EQ (entries[0].text, "EUCLIDIEN SUR " + juce::String (c.length) + " PAS");
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ (entries[i].sub.size(), c.itemsEach);
    }
    EXPECT_EQ (entriesOf (buildEuclidMenu (32)).back().sub.back().id, 3108);
}

TEST (ShiftSteps, RotatesStepsAndLaneOverThePatternLengthOnly)
{
    const auto original = numberedPattern();
    auto p = original;
    shiftSteps (p, 16, +1);
    EXPECT_EQ (p.steps[0].note, 15);
    EXPECT_FLOAT_EQ (p.mod[0], 0.15f);
    for (int i = 1; i < 16; ++i)
    {
        EXPECT_EQ (p.steps[(size_t) i].note, i - 1);
        EXPECT_EQ (p.steps[(size_t) i].on, original.steps[(size_t) i - 1].on);
        EXPECT_FLOAT_EQ (p.mod[(size_t) i], (float) (i - 1) / 100.0f);
    }
    for (int i = 16; i < 32; ++i)
    {
        EXPECT_EQ (p.steps[(size_t) i].note, i);
        EXPECT_FLOAT_EQ (p.mod[(size_t) i], (float) i / 100.0f);
    }

    shiftSteps (p, 16, -1);
    EXPECT_TRUE (patternsEqual (p, original));

    shiftSteps (p, 5, -1);
    EXPECT_EQ (p.steps[0].note, 1);
    EXPECT_EQ (p.steps[4].note, 0);
    EXPECT_EQ (p.steps[5].note, 5);

    // A length below 1 counts as one step (nothing moves); above 32 as 32.
    auto q = original;
    shiftSteps (q, 0, 1);
    EXPECT_TRUE (patternsEqual (q, original));
    shiftSteps (q, 99, 1);
    EXPECT_EQ (q.steps[0].note, 31);
}

TEST (SeqSectionTools, TheShiftButtonsPublishTheRotatedPattern)
{
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor (
        dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
    auto* length = processor.apvts.getParameter ("seqLength");
    setParameterPlain (*length, 16.0f);
    processor.patternStore.replaceAndPublish (numberedPattern());

    editor->content.shiftRightButton.triggerClick();
    dispatchPendingMessages();
    auto p = processor.patternStore.copyEditPattern();
    EXPECT_EQ (p.steps[0].note, 15);
    EXPECT_EQ (p.steps[16].note, 16);
    EXPECT_EQ (processor.patternStore.acquirePattern().steps[0].note, 15); // handed to the audio side

    editor->content.shiftLeftButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), numberedPattern()));
}

TEST (SeqSectionTools, AEuclidChoiceFillsTheGatesOverTheLengthTheMenuWasBuiltFor)
{
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor (
        dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
    auto& content = editor->content;
    processor.patternStore.replaceAndPublish (numberedPattern());

    // The length changed to 8 while the menu for 16 steps was open.
    setParameterPlain (*processor.apvts.getParameter ("seqLength"), 8.0f);
    content.applyEuclidChoice (503, 16);

    auto expected = numberedPattern();
    fillEuclidGates (expected.steps.data(), 16, 5, 2);
    const auto p = processor.patternStore.copyEditPattern();
    EXPECT_TRUE (patternsEqual (p, expected));
    int on = 0;
    for (int i = 0; i < 16; ++i)
        on += p.steps[(size_t) i].on ? 1 : 0;
    EXPECT_EQ (on, 5);
    EXPECT_TRUE (p.steps[2].on); // the first hit, rotated by 2
    for (int i = 0; i < maxSteps; ++i)
        EXPECT_EQ (p.steps[(size_t) i].note, i); // notes stay

    // A dismissed menu changes nothing.
    content.applyEuclidChoice (0, 16);
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), expected));
}

TEST (SeqSectionTools, RandomNotesChangeNotesOnlyWithANewSeedEachTime)
{
    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor (
        dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
    setParameterPlain (*processor.apvts.getParameter ("seqLength"), 16.0f);
    const auto start = processor.patternStore.copyEditPattern();

    editor->content.randomNotesButton.triggerClick();
    dispatchPendingMessages();
    const auto first = processor.patternStore.copyEditPattern();
    editor->content.applyRandomNotes();
    const auto second = processor.patternStore.copyEditPattern();

    EXPECT_FALSE (patternsEqual (first, start));
    EXPECT_FALSE (patternsEqual (first, second));
    for (const auto* p : { &first, &second })
        for (int i = 0; i < maxSteps; ++i)
        {
            const auto& s = p->steps[(size_t) i];
            const auto& o = start.steps[(size_t) i];
            EXPECT_EQ (s.on, o.on);
            EXPECT_EQ (s.vel, o.vel);
            EXPECT_EQ (s.acc, o.acc);
            EXPECT_EQ (s.gate, o.gate);
            if (i >= 16)
            {
                EXPECT_EQ (s.note, o.note);
                EXPECT_EQ (s.oct, o.oct);
            }
        }
}
