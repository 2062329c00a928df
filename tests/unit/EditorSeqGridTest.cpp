/*
 * Tests SeqGrid, the step editor, at 576 x 184 with the animation clock frozen. SetUp fixes scale,
 * root, octave and both lengths, then publishes a blank Pattern. Tests drive the grid with
 * synthesised events through press, dragTo and release, which keep the press point as the drag
 * origin. Every edit is read back through audible(), which acquires the published pattern the
 * audio thread would play, so a check fails if the grid changes its own view without publishing.
 * Menu tests call buildStepMenu and handleStepMenuResult directly, without opening a popup.
 */
#include "EditorTestSupport.h"

#include "editor/SeqGrid.h"
#include "engine/plugin/PluginProcessor.h"

// The step grid at the size the window gives it, driven by synthesised mouse
// events; every edit is checked on the pattern that reaches the audio thread.

namespace
{
class EditorSeqGrid : public EditorTest
{
protected:
    void SetUp() override
    {
        freezeAnimClock (1.0e6);
        set ("scale", 0.0f); // Minor
        set ("rootNote", 0.0f);
        set ("seqOctave", 0.0f);
        set ("seqLength", 16.0f);
        set ("modLaneLength", 16.0f);
        Pattern blank;
        // A blank pattern is published so that each test starts from a default Pattern rather than
        // the processor's own.
        processor.patternStore.replaceAndPublish (blank);
        audible();
        // With an 8-pixel margin on each side, 560 pixels remain, which gives 35 per column at 16
        // columns.
        grid.setSize (576, 184);
    }
    void TearDown() override
    {
        releaseAnimClock();
        EditorTest::TearDown();
    }

    void set (const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        // An ASSERT in a void helper returns from it on an unknown id, so a misspelt id fails the
        // test instead of dereferencing null.
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // What the audio thread would play from now on.
    Pattern audible() { return processor.patternStore.acquirePattern(); }

    // The centre of a column in the 16-column layout: columns start at x 8 and are 35 wide, and y
    // 78 is the note area's middle, 14 + 128 / 2.
    juce::Point<float> cellCentre (int column) const { return { 8.0f + 35.0f * ((float) column + 0.5f), 78.0f }; }

    // The press point is kept in downAt, so drags and the release report it as where the gesture
    // began. As the tests show, a 2-pixel move is still a click and a 3-pixel move starts a drag.
    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        grid.mouseDown (mouseEventAt (grid, at, mods));
        downAt = at;
    }
    void dragTo (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        grid.mouseDrag (mouseEventAt (grid, at, mods, downAt, 1, true));
    }
    // The release carries no buttons, as a real mouse-up does.
    void release (juce::Point<float> at) { grid.mouseUp (mouseEventAt (grid, at, juce::ModifierKeys(), downAt)); }
    void click (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (at, mods);
        release (at);
    }

    BrevakinAudioProcessor processor;
    SeqGrid grid { processor };
    juce::Point<float> downAt;
};
} // namespace

TEST_F (EditorSeqGrid, GeometryFollowsTheSizeAndTheLongerOfTheTwoLengths)
{
    EXPECT_EQ (grid.noteArea(), juce::Rectangle<float> (8.0f, 14.0f, 560.0f, 128.0f));
    EXPECT_EQ (grid.modLaneArea(), juce::Rectangle<float> (8.0f, 156.0f, 560.0f, 22.0f));
    // The column count follows the longer of seqLength and modLaneLength.
    EXPECT_EQ (grid.getColumnCount(), 16);

    struct Case
    {
        float x;
        int step;
    };
    // Columns are found from x and clamped: anything left of 8 is column 0, 43 = 8 + 35 starts
    // column 1, and anything past the right edge is column 15.
    for (const auto& c : { Case { -20.0f, 0 }, Case { 7.0f, 0 }, Case { 8.0f, 0 }, Case { 42.9f, 0 }, Case { 43.0f, 1 },
                           Case { 567.9f, 15 }, Case { 900.0f, 15 } })
        EXPECT_EQ (grid.stepAtX (c.x), c.step) << c.x;

    set ("modLaneLength", 17.0f);
    // A length of 17 already switches to 32 columns, each 560 / 32 = 17.5 wide, so 8 + 17.5 x 20.5
    // is the middle of column 20.
    EXPECT_EQ (grid.getColumnCount(), 32);
    EXPECT_EQ (grid.stepAtX (8.0f + 17.5f * 20.5f), 20);
    set ("modLaneLength", 16.0f);
    set ("seqLength", 32.0f);
    EXPECT_EQ (grid.getColumnCount(), 32);
}

TEST_F (EditorSeqGrid, AClickTogglesAStepAndSmallMovesStillCountAsAClick)
{
    click (cellCentre (3));
    EXPECT_TRUE (audible().steps[3].on);
    click (cellCentre (3));
    EXPECT_FALSE (audible().steps[3].on);

    // Moving 2 pixels is still a click.
    press (cellCentre (5));
    // A 2-pixel move stays below the drag threshold, so the release toggles the step on with note
    // 0 and clears dragMode and dragStep.
    dragTo (cellCentre (5) + juce::Point<float> (0.0f, 2.0f));
    release (cellCentre (5) + juce::Point<float> (0.0f, 2.0f));
    const auto p = audible();
    EXPECT_TRUE (p.steps[5].on);
    EXPECT_EQ (p.steps[5].note, 0);
    EXPECT_EQ (grid.dragMode, 0);
    EXPECT_EQ (grid.dragStep, -1);
}

TEST_F (EditorSeqGrid, ADragOfThreePixelsSetsThePitchSnappedToTheScaleOnThePressedColumn)
{
    processor.patternStore.editAndPublish ([] (Pattern& p) { p.steps[4].on = true; });

    struct Case
    {
        float scale;
        float y;
        int note, oct;
    };
    // The note area runs from y 14 (top: two octaves up) to 142 (bottom: one octave down).
    for (const auto& c : { Case { 0.0f, 10.0f, 0, 2 }, Case { 0.0f, 200.0f, 0, -1 }, Case { 0.0f, 78.0f, 5, 0 },
                           Case { 5.0f, 78.0f, 6, 0 }, Case { 0.0f, 142.0f - 128.0f * 23.0f / 36.0f, 10, 0 },
                           Case { 4.0f, 142.0f - 128.0f * 14.0f / 36.0f, 3, 0 },
                           Case { 4.0f, 142.0f - 128.0f * 10.0f / 36.0f, 10, -1 } })
    {
        SCOPED_TRACE (juce::String (c.scale) + " / " + juce::String (c.y));
        // The note area covers 36 semitones over 128 pixels, with the bottom at -12. At y 78 that
        // is (142 - 78) / 128 x 36 = 18 above the bottom, or +6; scale 0 snaps it to 5, while
        // scale 5 keeps 6. 23/36 gives +11, snapped to 10. In scale 4, 14/36 gives +2, snapped to
        // 3, and 10/36 gives -2, snapped to 10 one octave down. Points past the edges clamp to two
        // octaves up or one down.
        set ("scale", c.scale);
        press (cellCentre (4));
        dragTo (cellCentre (4) + juce::Point<float> (3.0f, 0.0f)); // starts the pitch drag
        EXPECT_TRUE (grid.dragMoved);
        dragTo ({ 500.0f, c.y }); // anywhere: the column stays
        release ({ 500.0f, c.y });

        const auto p = audible();
        EXPECT_TRUE (p.steps[4].on); // a pitch drag never toggles
        EXPECT_EQ (p.steps[4].note, c.note);
        EXPECT_EQ (p.steps[4].oct, c.oct);
        // x 500 lies over column (500 - 8) / 35 ≈ 14, which must stay untouched because the drag
        // keeps to column 4.
        EXPECT_FALSE (p.steps[14].on);
        // The status line numbers steps from 1, so step 4 shows as PAS 5.
        EXPECT_TRUE (grid.statusText.startsWith ("PAS 5  ")) << grid.statusText;
    }

    // A pitch drag on an off step switches it on.
    press (cellCentre (9));
    // 5 pixels up is past the threshold, so this is a pitch drag, and it switches the off step on.
    dragTo (cellCentre (9) + juce::Point<float> (0.0f, -5.0f));
    release (cellCentre (9));
    EXPECT_TRUE (audible().steps[9].on);
}

TEST_F (EditorSeqGrid, ShiftTogglesTheAccentAndAltTheSlideSwitchingTheStepOn)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // Both modifiers together act as shift alone: the accent toggles and the slide does not.
    const auto both = juce::ModifierKeys (shift.getRawFlags() | juce::ModifierKeys::altModifier);

    click (cellCentre (2), shift);
    auto p = audible();
    EXPECT_TRUE (p.steps[2].on);
    EXPECT_TRUE (p.steps[2].acc);
    EXPECT_FALSE (p.steps[2].slide);

    click (cellCentre (2), both); // only the accent
    p = audible();
    EXPECT_TRUE (p.steps[2].on);
    // The accent set by the first click is toggled off, and the step stays on.
    EXPECT_FALSE (p.steps[2].acc);
    EXPECT_FALSE (p.steps[2].slide);

    click (cellCentre (6), alt);
    p = audible();
    EXPECT_TRUE (p.steps[6].on);
    EXPECT_TRUE (p.steps[6].slide);
    click (cellCentre (6), alt);
    p = audible();
    // A second alt click clears the slide but leaves the step on.
    EXPECT_TRUE (p.steps[6].on);
    EXPECT_FALSE (p.steps[6].slide);
}

TEST_F (EditorSeqGrid, TheBottomRowIsPaintedAndSnapsNearZero)
{
    struct Case
    {
        float y;
        float value;
        const char* status;
    };
    // The lane spans y 156..178; a press up to 3 pixels outside it still counts.
    for (const auto& c : { Case { 155.0f, 1.0f, "MOD 8  +100 %" }, Case { 160.0f, 1.0f - 8.0f / 22.0f, "MOD 8  +64 %" },
                           Case { 167.4f, 0.0f, "MOD 8  0 %" }, Case { 167.6f, 0.0f, "MOD 8  0 %" },
                           Case { 170.0f, -3.0f / 11.0f, "MOD 8  -27 %" }, Case { 180.9f, -1.0f, "MOD 8  -100 %" } })
    {
        SCOPED_TRACE (c.y);
        press ({ cellCentre (7).x, c.y });
        release ({ cellCentre (7).x, c.y });
        // The value is 1 - 2 (y - 156) / 22. y 160 gives 1 - 8/22 ≈ 0.64, shown as +64 %, and y
        // 170 gives -3/11, about -27 %. Near the middle, 167.4 and 167.6 land within a few percent
        // of zero and snap to it. Points up to 3 pixels outside the lane clamp to +1 or -1. MOD 8
        // numbers column 7 from 1.
        EXPECT_NEAR (audible().mod[7], c.value, 1e-5f);
        EXPECT_EQ (grid.statusText, c.status);
        EXPECT_FALSE (audible().steps[7].on); // the lane never toggles a step
    }

    // A drag paints across the columns it passes.
    press ({ cellCentre (0).x, 160.0f });
    for (int col = 1; col <= 6; ++col)
        dragTo ({ cellCentre (col).x, 160.0f });
    // Every column between the press and the release gets the same value; column 8, never reached,
    // stays at zero.
    release ({ cellCentre (6).x, 160.0f });
    const auto p = audible();
    for (int col = 0; col <= 6; ++col)
        EXPECT_NEAR (p.mod[(size_t) col], 1.0f - 8.0f / 22.0f, 1e-5f) << col;
    EXPECT_EQ (p.mod[8], 0.0f);

    // A right-button press on the lane edits it too (no menu).
    press ({ cellCentre (12).x, 176.0f }, juce::ModifierKeys::rightButtonModifier);
    release ({ cellCentre (12).x, 176.0f });
    // y 176 gives 1 - 40/22 ≈ -0.82.
    EXPECT_LT (audible().mod[12], -0.8f);
}

TEST_F (EditorSeqGrid, HoverShowsTheStepAndItsNote)
{
    processor.patternStore.editAndPublish (
        [] (Pattern& p)
        {
        p.steps[0].on = true;
        p.steps[0].note = 3;
        p.steps[0].oct = 1;
    });
    set ("rootNote", 2.0f);
    grid.mouseMove (mouseEventAt (grid, cellCentre (0), {}));
    EXPECT_EQ (grid.hoverStep, 0);
    EXPECT_EQ (grid.statusText, "PAS 1  F3"); // 3 + 2 + 12 + 48 = 65
    grid.mouseMove (mouseEventAt (grid, cellCentre (2), {}));
    EXPECT_EQ (grid.statusText, "PAS 3  (off)");
    click (cellCentre (2));                                       // the line follows a click on the hovered step
    // The click turns step 2 on at note 0 and octave 0, so its name is the root alone: 2 + 48 =
    // 50, shown as D2.
    EXPECT_EQ (grid.statusText, "PAS 3  D2");                     // root D
    grid.mouseMove (mouseEventAt (grid, { 100.0f, 170.0f }, {})); // the lane is not the note area
    // y 170 is in the mod lane, so no step is hovered and the status line is cleared.
    EXPECT_EQ (grid.hoverStep, -1);
    EXPECT_TRUE (grid.statusText.isEmpty());
}

TEST_F (EditorSeqGrid, TheStepMenuListsItsItemsWithTheirIdsAndTicks)
{
    processor.patternStore.editAndPublish (
        [] (Pattern& p)
        {
        auto& s = p.steps[2];
        s.on = true;
        s.note = 7;
        s.acc = true;
        s.rat = 3;
        s.prob = 0.6f;
        s.gate = 0.25f;
        s.vel = 0.45f;
        s.lkIdx = 2.0f;
    });

    // The last two arguments are the index and cutoff values captured when the menu opens. The
    // lock items show them, the index with two decimals and the cutoff rounded to whole hertz.
    const auto menu = grid.buildStepMenu (2, 3.14159f, 1234.4f);
    struct Entry
    {
        juce::String text;
        int id;
        bool enabled, ticked, header, separator;
        juce::String subItems;
    };
    std::vector<Entry> entries;
    // Walks the top level in order. Each submenu is flattened into "id:text;" with "*" on ticked
    // items, so one string comparison checks a whole submenu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Entry e { item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator, {} };
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                e.subItems << sub.getItem().itemID << ":" << sub.getItem().text << (sub.getItem().isTicked ? "*" : "")
                           << ";";
        entries.push_back (e);
    }

    ASSERT_EQ (entries.size(), 14u);
    EXPECT_TRUE (entries[0].header);
    // Note 7 at root 0 and octave 0 is 55, named G2.
    EXPECT_EQ (entries[0].text, "PAS 3  -  G2");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[1].text, "Accent  (Maj + clic)");
    EXPECT_TRUE (entries[1].ticked);
    EXPECT_EQ (entries[2].id, 2);
    EXPECT_EQ (entries[2].text, "Slide vers le pas suivant  (Alt + clic)");
    EXPECT_FALSE (entries[2].ticked);
    EXPECT_EQ (entries[3].text, "Ratchet");
    // Item ids are grouped: 1 and 2 are the toggles, 11..14 ratchet, 20..26 probability, 30..34
    // gate, 50..54 velocity, 40..43 the locks and 60 the copy. Ticks mark the step's current
    // values: 3x, 60 %, 25 % and 45 %.
    EXPECT_EQ (entries[3].subItems, "11:1x;12:2x;13:3x*;14:4x;");
    EXPECT_EQ (entries[4].text, "Probabilite");
    EXPECT_EQ (entries[4].subItems, "20:100 %;21:75 %;22:60 %*;23:50 %;24:40 %;25:25 %;26:10 %;");
    EXPECT_EQ (entries[5].text, "Gate");
    EXPECT_EQ (entries[5].subItems, "30:10 %;31:25 %*;32:50 %;33:75 %;34:100 %;");
    EXPECT_EQ (entries[6].text, "Velocite");
    EXPECT_EQ (entries[6].subItems, "50:100 %;51:80 %;52:60 %;53:45 %*;54:30 %;");
    EXPECT_TRUE (entries[7].separator);
    EXPECT_EQ (entries[8].id, 40);
    EXPECT_EQ (entries[8].text, "P-lock Index = 3.14  (valeur actuelle du bouton)");
    EXPECT_EQ (entries[9].id, 41);
    EXPECT_EQ (entries[9].text, "Effacer le p-lock Index");
    // The index is locked at 2, so its clear item is enabled.
    EXPECT_TRUE (entries[9].enabled);
    EXPECT_EQ (entries[10].id, 42);
    EXPECT_EQ (entries[10].text, "P-lock Cutoff = 1234 Hz  (valeur actuelle du bouton)");
    EXPECT_EQ (entries[11].id, 43);
    EXPECT_FALSE (entries[11].enabled); // no cutoff lock
    EXPECT_TRUE (entries[12].separator);
    EXPECT_EQ (entries[13].id, 60);
    EXPECT_EQ (entries[13].text, "Copier ce pas sur tous les pas allumes (sauf la note)");

    // An off step's header has no note.
    const auto offMenu = grid.buildStepMenu (9, 1.0f, 100.0f);
    juce::PopupMenu::MenuItemIterator it (offMenu);
    ASSERT_TRUE (it.next());
    // The header of an off step names only the step, numbered from 1.
    EXPECT_EQ (it.getItem().text, "PAS 10");
}

TEST_F (EditorSeqGrid, StepMenuChoicesReachThePattern)
{
    struct Case
    {
        int id;
        std::function<bool (const Step&)> check;
    };
    const Case cases[] = {
        { 1, [] (const Step& s) { return s.acc && s.on; } },
        { 2, [] (const Step& s) { return s.slide && s.on; } },
        { 13, [] (const Step& s) { return s.rat == 3; } },
        { 25, [] (const Step& s) { return std::abs (s.prob - 0.25f) < 1e-6f; } },
        { 30, [] (const Step& s) { return std::abs (s.gate - 0.1f) < 1e-6f; } },
        { 54, [] (const Step& s) { return std::abs (s.vel - 0.3f) < 1e-6f; } },
        { 40, [] (const Step& s) { return s.lkIdx == 4.5f; } }, // the value captured when the menu opened
        { 41, [] (const Step& s) { return std::isnan (s.lkIdx); } },
        { 42, [] (const Step& s) { return s.lkCut == 880.0f; } },
        { 43, [] (const Step& s) { return std::isnan (s.lkCut); } },
    };
    set ("fmIndex", 1.0f); // the knob has moved since: the captured value counts
    for (const auto& c : cases)
    {
        // Each result is applied to step 5 in turn, and only its own field is checked. Ids 40 and
        // 42 store the captured 4.5 and 880, while 41 and 43 clear a lock by storing NaN.
        grid.handleStepMenuResult (c.id, 5, 4.5f, 880.0f);
        EXPECT_TRUE (c.check (audible().steps[5])) << c.id;
    }

    // Dismissed: nothing.
    const auto before = audible();
    // Id 0, a dismissed menu, must leave the edit pattern equal to what was last published.
    grid.handleStepMenuResult (0, 5, 4.5f, 880.0f);
    EXPECT_TRUE (patternsEqual (processor.patternStore.copyEditPattern(), before));
}

TEST_F (EditorSeqGrid, CopyingAStepSpreadsItsSettingsButKeepsEachNote)
{
    processor.patternStore.editAndPublish (
        [] (Pattern& p)
        {
        for (int i : { 1, 4, 7 })
        {
            p.steps[(size_t) i].on = true;
            p.steps[(size_t) i].note = i;
            p.steps[(size_t) i].oct = i == 7 ? 1 : 0;
        }
        auto& src = p.steps[4];
        src.rat = 2;
        src.gate = 0.75f;
        src.acc = true;
        src.lkCut = 500.0f;
        p.mod[1] = 0.5f;
    });

    // Copying from step 4 spreads its ratchet, gate, accent and cutoff lock to every step that is
    // on, while each step keeps its note and octave. Off steps stay off, and the mod lane is not
    // touched.
    grid.handleStepMenuResult (60, 4, 0.0f, 0.0f);
    auto p = audible();
    for (int i : { 1, 4, 7 })
    {
        EXPECT_TRUE (p.steps[(size_t) i].on);
        EXPECT_EQ (p.steps[(size_t) i].note, i);
        EXPECT_EQ (p.steps[(size_t) i].rat, 2);
        EXPECT_FLOAT_EQ (p.steps[(size_t) i].gate, 0.75f);
        EXPECT_TRUE (p.steps[(size_t) i].acc);
        EXPECT_FLOAT_EQ (p.steps[(size_t) i].lkCut, 500.0f);
    }
    EXPECT_EQ (p.steps[7].oct, 1);
    EXPECT_FALSE (p.steps[2].on);
    EXPECT_FLOAT_EQ (p.mod[1], 0.5f);

    // From a step that is off: every step goes off, notes kept.
    grid.handleStepMenuResult (60, 3, 0.0f, 0.0f);
    p = audible();
    // All 32 steps are checked, not only the 16 in use.
    for (int i = 0; i < 32; ++i)
        EXPECT_FALSE (p.steps[(size_t) i].on) << i;
    EXPECT_EQ (p.steps[7].note, 7);
    EXPECT_EQ (p.steps[7].oct, 1);
}

TEST_F (EditorSeqGrid, ThePlayheadIsDrawnOverItsColumn)
{
    auto shot = [&] (float playhead)
    {
        // A playhead of -1 draws none, so the difference between the two pictures is what the
        // playhead adds.
        grid.playhead = playhead;
        juce::Image image (juce::Image::ARGB, 576, 184, true);
        juce::Graphics g (image);
        grid.paint (g);
        return image;
    };
    const auto without = shot (-1.0f);
    const auto with = shot (9.2f);

    // The wave rides above the note area (which starts at y 14).
    juce::Rectangle<int> wave;
    // Rows 0..13 lie above the note area; every changed pixel there grows the wave's bounding box.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 576; ++x)
            if (with.getPixelAt (x, y) != without.getPixelAt (x, y))
                wave = wave.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : wave.getUnion ({ x, y, 1, 1 });

    // px = 8 + 35 x 9.2 = 330; the wave spreads 0.09 x 35 x 30 = 94.5 pixels each way.
    EXPECT_NEAR (wave.getCentreX(), 330, 4);
    // A spread of about 94.5 pixels on each side gives some 189 pixels, inside the 150..200 range.
    EXPECT_LE (wave.getWidth(), 200);
    EXPECT_GE (wave.getWidth(), 150);

    // Column 9 is outlined; column 3 is untouched.
    EXPECT_NE (with.getPixelAt (8 + 35 * 9 + 3, 78), without.getPixelAt (8 + 35 * 9 + 3, 78));
    EXPECT_EQ (with.getPixelAt (8 + 35 * 3 + 3, 78), without.getPixelAt (8 + 35 * 3 + 3, 78));
}
