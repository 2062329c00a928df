/*
 * Exercises the preset save dialog against a real processor whose user presets live under a
 * temporary home folder. open builds a SavePanel over the processor's preset manager with a
 * starting name and a completion callback that appends each (ok, name) report to calls, so the
 * size of calls counts completions. Clicks go straight to mouseDown, while key presses and text
 * changes are followed by a dispatch of pending messages because the name field posts them. The
 * tests cover the layout, the name filter and length limit, the single completion, the overwrite
 * warning and saves that fail.
 */
#include "PanelTestSupport.h"

#include "editor/SavePanel.h"
#include "engine/plugin/PluginProcessor.h"

namespace
{
using R = juce::Rectangle<int>;

class SavePanelTest : public EditorTest
{
protected:
    // Bounds of 900 x 470 give the layout the tests expect: the 340-pixel dialog is centred, so
    // (900 - 340) / 2 = 280. The panel is returned by unique pointer and lives for the test body,
    // while its callback writes into this fixture.
    std::unique_ptr<SavePanel> open (const juce::String& name)
    {
        auto panel = std::make_unique<SavePanel> (processor.presetManager, name,
                                                  [this] (bool ok, juce::String n) {
            calls.push_back ({ ok, n });
        });
        panel->setVisible (true);
        panel->setBounds (0, 0, 900, 470);
        return panel;
    }

    // Acts on the press alone and no mouseUp follows, so the tests rely on the panel responding to
    // mouseDown.
    static void click (SavePanel& p, juce::Point<int> at) { p.mouseDown (mouseEventAt (p, at.toFloat())); }

    // The field reports its keys and text changes through posted messages.
    static void press (SavePanel& p, int key)
    {
        p.nameEditor.keyPressed (keyWith (key));
        dispatchPendingMessages();
    }

    static void type (SavePanel& p, const juce::String& text)
    {
        // The true argument sends a change notification, which reaches the panel only once the
        // posted message is dispatched; that is what makes the panel check the name again.
        p.nameEditor.setText (text, true);
        dispatchPendingMessages();
    }

    juce::File fileOf (const juce::String& name) { return PresetManager::getUserPresetFile (name); }

    // Declared before processor, so it is built first and destroyed last, around the processor's
    // whole lifetime.
    ScopedTemporaryHome home;
    BrevakinAudioProcessor processor;
    std::vector<std::pair<bool, juce::String>> calls;
};
} // namespace

TEST_F (SavePanelTest, GeometryAndTheNameField)
{
    auto p = open ("Breakwater perso");
    EXPECT_EQ (p->panelArea, R (280, 70, 340, 128));
    // The field is inset 18 pixels from the dialog's left edge and is 340 - 36 = 304 wide; the
    // save button's right edge, 472 + 130 = 602, lines up with the field's.
    EXPECT_EQ (p->nameEditor.getBounds(), R (298, 106, 304, 30));
    EXPECT_EQ (p->cancelButtonArea, R (298, 158, 110, 26));
    EXPECT_EQ (p->saveButtonArea, R (472, 158, 130, 26));
    EXPECT_TRUE (p->getWantsKeyboardFocus());
    EXPECT_FALSE (p->nameEditor.isMultiLine());
    EXPECT_EQ (p->nameEditor.getText(), "Breakwater perso");
    // Nothing has been saved in the temporary home, so the starting name matches no preset.
    EXPECT_FALSE (p->nameExists);

    p->setBounds (0, 0, 601, 300);
    // (601 - 340) / 2 = 130.5 gives 130; the vertical position does not depend on the width.
    EXPECT_EQ (p->panelArea, R (130, 70, 340, 128));

    // The field takes 60 characters; the 61st is refused.
    p->nameEditor.setText ({});
    p->nameEditor.insertTextAtCaret (juce::String::repeatedString ("x", 59));
    // After 59 characters only the "y" fits, which gives 60 characters ending in "xy".
    p->nameEditor.insertTextAtCaret ("yz");
    EXPECT_EQ (p->nameEditor.getText().length(), 60);
    EXPECT_TRUE (p->nameEditor.getText().endsWith ("xy"));
}

TEST_F (SavePanelTest, ReturnSavesTheTrimmedLegalNameOnceAndReportsIt)
{
    auto p = open ("x");
    // The colon and slash are dropped and the outer spaces trimmed, giving "Night shift2", the
    // name that is both reported and written.
    type (*p, "  Night: shift/2  ");
    press (*p, juce::KeyPress::returnKey);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_TRUE (calls[0].first);
    EXPECT_EQ (calls[0].second, "Night shift2");
    EXPECT_TRUE (fileOf ("Night shift2").existsAsFile());
    EXPECT_FALSE (p->isVisible());
    EXPECT_EQ (processor.presetManager.getPresetName(), "Night shift2");

    // Later requests (a second click, Return after a click) are ignored.
    click (*p, p->saveButtonArea.getCentre());
    p->cancel();
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (SavePanelTest, EmptyNamesKeepThePanelOpenAndEscapeOrTheVeilCancel)
{
    // Each of these becomes empty once spaces, slashes and colons are removed, so neither Return
    // nor the save button may save, report or start closing.
    for (const char* empty : { "", "    ", "///", "::" })
    {
        SCOPED_TRACE (empty);
        auto p = open (empty);
        press (*p, juce::KeyPress::returnKey);
        click (*p, p->saveButtonArea.getCentre());
        EXPECT_TRUE (calls.empty());
        EXPECT_TRUE (p->isVisible());
        EXPECT_FALSE (p->closing);
    }

    auto p = open ("Kept");
    click (*p, p->panelArea.getTopLeft() + juce::Point<int> (8, 8)); // in the dialog, off the field and buttons
    // At width 900 the centre x is 450, between the cancel button (298..408) and the save button
    // (472..602), so this click lands in the gap on the button row.
    click (*p, { p->panelArea.getCentreX(), p->cancelButtonArea.getCentreY() });
    EXPECT_TRUE (calls.empty());
    press (*p, juce::KeyPress::escapeKey);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_FALSE (calls[0].first);
    EXPECT_TRUE (calls[0].second.isEmpty());
    EXPECT_FALSE (fileOf ("Kept").exists());

    auto q = open ("Kept");
    // (10, 10) is outside panelArea, on the veil, which cancels just as Escape does.
    click (*q, { 10, 10 });
    EXPECT_EQ (calls.size(), 2u);
    auto r = open ("Kept");
    click (*r, r->cancelButtonArea.getCentre());
    // A second click on cancel after the first completion is ignored: three completions for three
    // panels.
    click (*r, r->cancelButtonArea.getCentre());
    EXPECT_EQ (calls.size(), 3u);
}

TEST_F (SavePanelTest, ATakenNameWarnsAndIsReplacedOnlyAfterTheWarning)
{
    ASSERT_EQ (processor.presetManager.saveUserPreset ("Taken"), PresetManager::SaveResult::saved);
    const auto before = fileOf ("Taken").loadFileAsString();

    auto p = open ("Taken");
    EXPECT_TRUE (p->nameExists);
    type (*p, "Taken 2");
    EXPECT_FALSE (p->nameExists);
    // The check uses the trimmed name, so "  Taken " matches the saved preset again.
    type (*p, "  Taken ");
    EXPECT_TRUE (p->nameExists);

    // Changing a parameter makes the replacing save write different contents, which the comparison
    // with before detects.
    processor.apvts.getParameter ("cutoff")->setValueNotifyingHost (0.2f);
    // The warning is already showing for this name, so a single click replaces the preset.
    click (*p, p->saveButtonArea.getCentre());
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_TRUE (calls[0].first);
    EXPECT_NE (fileOf ("Taken").loadFileAsString(), before);

    // A folder of that name is not a preset: no warning, and the save fails.
    ASSERT_TRUE (fileOf ("Folder").createDirectory());
    auto f = open ("Folder");
    // Only a file counts as an existing preset, so the directory raises no warning; the save then
    // fails, reports false with the name and leaves the directory in place.
    EXPECT_FALSE (f->nameExists);
    click (*f, f->saveButtonArea.getCentre());
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_FALSE (calls[1].first);
    EXPECT_EQ (calls[1].second, "Folder");
    EXPECT_TRUE (fileOf ("Folder").isDirectory());
}

TEST_F (SavePanelTest, AFileThatAppearedAfterTheCheckIsNotReplacedUnasked)
{
    auto p = open ("Fresh");
    EXPECT_FALSE (p->nameExists);

    // Another instance saves the same name while the panel is open.
    const auto file = fileOf ("Fresh");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("someone else's preset"));

    // The first Return checks again, finds the new file and shows the warning instead of saving.
    // The second, with the warning in place for the same name, replaces the file with the
    // processor's state, which contains PARAMETERS.
    press (*p, juce::KeyPress::returnKey);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (p->isVisible());
    EXPECT_TRUE (p->nameExists); // now asks: the warning and REMPLACER
    EXPECT_EQ (file.loadFileAsString(), "someone else's preset");

    press (*p, juce::KeyPress::returnKey);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_TRUE (calls[0].first);
    EXPECT_TRUE (file.loadFileAsString().contains ("PARAMETERS"));
}

TEST_F (SavePanelTest, AFailedSaveClosesAndReportsItsName)
{
    // Where the preset folder should be there is a file.
    const auto folder = PresetManager::getUserPresetFolder();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // A plain file where the preset folder belongs makes writing any preset fail; the panel still
    // closes and reports the name with false.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto p = open ("Lost");
    click (*p, p->saveButtonArea.getCentre());
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_FALSE (calls[0].first);
    EXPECT_EQ (calls[0].second, "Lost");
    EXPECT_FALSE (p->isVisible());
}

TEST_F (SavePanelTest, HoverAndTheConfirmCaption)
{
    auto p = open ("Hover");
    p->mouseMove (mouseEventAt (*p, p->cancelButtonArea.getCentre().toFloat()));
    EXPECT_EQ (p->hoveredButton, 1);
    // The top-left corner of the save button already counts as inside it.
    p->mouseMove (mouseEventAt (*p, p->saveButtonArea.getTopLeft().toFloat()));
    EXPECT_EQ (p->hoveredButton, 2);
    p->mouseMove (mouseEventAt (*p, p->panelArea.getCentre().toFloat()));
    EXPECT_EQ (p->hoveredButton, 0);
    p->mouseMove (mouseEventAt (*p, p->saveButtonArea.getCentre().toFloat()));
    // Leaving the panel clears the hover, even though the last move was over a button.
    p->mouseExit (mouseEventAt (*p, { -5.0f, -5.0f }));
    EXPECT_EQ (p->hoveredButton, 0);

    // The warning line is drawn in the hot colour.
    ASSERT_EQ (processor.presetManager.saveUserPreset ("Hover"), PresetManager::SaveResult::saved);
    // The preset now exists, so checking again sets the warning that paint draws.
    p->checkExistingName();
    juce::Image image (juce::Image::ARGB, 900, 470, true);
    {
        juce::Graphics g (image);
        p->paint (g);
    }
    const auto hint =
        pixelBounds (image, [] (juce::Colour c)
                     { return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 170 && c.getBlue() < 130; });
    EXPECT_FALSE (hint.isEmpty());
    // The hot-coloured pixels must lie between the field's bottom edge, 106 + 30 = 136, and the
    // buttons, which start at 158.
    EXPECT_GE (hint.getY(), 136);
    EXPECT_LE (hint.getBottom(), 156);
}

TEST_F (SavePanelTest, AWarningForAnotherNameDoesNotAllowReplacing)
{
    ASSERT_EQ (processor.presetManager.saveUserPreset ("Old"), PresetManager::SaveResult::saved);
    auto p = open ("Old");
    ASSERT_TRUE (p->nameExists);

    // The text changes without a check (no notification); the warning was for "Old".
    p->nameEditor.setText ("Other", false);
    const auto file = fileOf ("Other");
    ASSERT_TRUE (file.replaceWithText ("kept"));
    // Return compares checkedName with the current text. The warning was for "Old" and the text is
    // now "Other", so the panel checks again instead of replacing; it finds the file, leaves it
    // unchanged and now warns for "Other".
    press (*p, juce::KeyPress::returnKey);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (file.loadFileAsString(), "kept");
    EXPECT_TRUE (p->nameExists);
    EXPECT_EQ (p->checkedName, "Other");
}
