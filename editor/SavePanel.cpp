/*
 * Shows a dialog drawn over its parent, with a name editor, a hint or warning line, and two
 * buttons. checkExistingName runs on every edit and records the legal name it found already on
 * disk. save lets the manager replace a file only when that recorded name is the one being saved;
 * otherwise a nameExists result keeps the panel open with the warning. Both save and cancel end in
 * finish. They are guarded by closing, so the done callback runs at most once; the owner deletes
 * the panel afterwards.
 */
#include "editor/SavePanel.h"

#include "editor/Drawing.h"
#include "editor/WidgetSteps.h"
#include "presets/PresetManager.h"

SavePanel::SavePanel (PresetManager& manager, const juce::String& initialName,
                      std::function<void (bool, juce::String)> done)
    : presetManager (manager),
      onDone (std::move (done)),
      nameEditor (juce::String(), 0)
{
    setWantsKeyboardFocus (true);

    nameEditor.setFont (getCachedFont (14.0f, juce::Font::bold, 0.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (10, 6);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, Palette::background);
    nameEditor.setColour (juce::TextEditor::textColourId, Palette::white);
    nameEditor.setColour (juce::TextEditor::highlightColourId, withAlphaFraction (Palette::accent, 0.35f));
    nameEditor.setColour (juce::TextEditor::highlightedTextColourId, Palette::white);
    nameEditor.setColour (juce::CaretComponent::caretColourId, Palette::accent);
    nameEditor.setColour (juce::TextEditor::outlineColourId, withAlphaFraction (Palette::accent, 0.4f));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
    // Caps the length at maxNameLength; the empty set allows every character.
    nameEditor.setInputRestrictions (maxNameLength, {});
    // Set without a change notification. The first check is run explicitly at the end of the
    // constructor, so the warning shows for the proposed name at once.
    nameEditor.setText (initialName, false);

    nameEditor.onTextChange = [this] { checkExistingName(); };
    // Return and Escape act like the save and cancel buttons.
    nameEditor.onReturnKey = [this] { save(); };
    nameEditor.onEscapeKey = [this] { cancel(); };
    addAndMakeVisible (nameEditor);

    checkExistingName();
}

SavePanel::~SavePanel() = default;

//==============================================================================
void SavePanel::resized()
{
    const int half = getWidth() / 2;
    // A 340 x 128 box centred across the panel, 70 from the top. Inside the 18 and 14 margins, 22
    // + 30 + 22 + 26 fill the 100 rows exactly: title, editor, hint line, button row.
    panelArea = { half - 170, 70, 340, 128 };

    auto inner = panelArea.reduced (18, 14);
    inner.removeFromTop (22);
    nameEditor.setBounds (inner.removeFromTop (30));
    inner.removeFromTop (22);
    auto row = inner.removeFromTop (26);
    cancelButtonArea = row.removeFromLeft (110);
    saveButtonArea = row.removeFromRight (130);
}

void SavePanel::paint (juce::Graphics& g)
{
    drawDialogFrame (g, panelArea, juce::Colour (0xb0010508), juce::Colour (0xf20a1d26));

    g.setColour (Palette::accent);
    g.setFont (getCachedFont (10.0f, juce::Font::bold, 0.2f));
    g.drawText ("ENREGISTRER LE PRESET  (SON + MOTIF)",
                juce::Rectangle<int> (panelArea.getX() + 18, panelArea.getY() + 6,
                                      juce::jmax (panelArea.getWidth() - 36, 0), 36),
                juce::Justification::centredLeft, true);

    g.setFont (getCachedFont (9.0f, juce::Font::plain, 0.0f));
    g.setColour (nameExists ? Palette::hot : Palette::textMuted);
    // The hint sits 3 pixels below the editor, in the 22-pixel gap kept for it.
    g.drawText (nameExists ? "Ce nom existe deja : le preset sera remplace."
                           : "Dossier : Bibliotheque / Audio / Presets / ZELPH Zorovaz / Brevakin",
                juce::Rectangle<int> (panelArea.getX() + 18, nameEditor.getBottom() + 3, panelArea.getWidth() - 36, 16),
                juce::Justification::centredLeft, true);

    // hoveredButton uses 1 for cancel and 2 for save, as set in mouseMove.
    drawButton (g, cancelButtonArea, "ANNULER", false, hoveredButton == 1);
    drawButton (g, saveButtonArea, nameExists ? "REMPLACER" : "ENREGISTRER", true, hoveredButton == 2);
}

void SavePanel::drawButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool primary,
                            bool hovered)
{
    drawDialogButton (g, area, text, primary, hovered, getCachedFont (10.0f, juce::Font::bold, 0.15f));
}

//==============================================================================
void SavePanel::checkExistingName()
{
    // The same legal name and file as the save itself uses; a folder of that name
    // is not a preset.
    checkedName = PresetManager::getLegalPresetName (nameEditor.getText());
    // checkedName is kept so that save can check the warning belongs to the name it saves.
    nameExists = checkedName.isNotEmpty() && PresetManager::getUserPresetFile (checkedName).existsAsFile();
    repaint();
}

void SavePanel::save()
{
    if (closing)
        return;

    const auto legal = PresetManager::getLegalPresetName (nameEditor.getText());
    // An empty legal name saves nothing and keeps focus in the editor.
    if (legal.isEmpty())
    {
        refocusName();
        return;
    }

    // Replacing is allowed only while the warning for this very name is showing.
    // A file that appeared since the check is not replaced: the panel stays open
    // and asks, with the warning and "REMPLACER".
    closing = true;
    // closing is set before the manager call, so a second save or cancel cannot reach finish while
    // this one is under way.
    const bool confirmed = nameExists && checkedName == legal;
    const auto result = presetManager.saveUserPreset (legal, confirmed);
    // These two results reopen the panel for editing. The check is rerun, and a nameExists result
    // forces the warning even if the check missed the file, so the button reads REMPLACER and the
    // next save confirms.
    if (result == PresetManager::SaveResult::nameExists || result == PresetManager::SaveResult::invalidName)
    {
        closing = false;
        checkExistingName();
        if (result == PresetManager::SaveResult::nameExists)
            nameExists = true;
        refocusName();
        return;
    }

    // Any other result closes the panel. Only saved counts as success, and the name is passed on
    // so the bar can report an error.
    finish (result == PresetManager::SaveResult::saved, legal);
}

void SavePanel::cancel()
{
    if (closing)
        return;
    closing = true;
    finish (false, {});
}

void SavePanel::finish (bool saved, const juce::String& name)
{
    // Hidden before the callback, so the panel disappears at once; deleting it is left to the
    // owner.
    setVisible (false);
    if (onDone)
        onDone (saved, name);
}

//==============================================================================
void SavePanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Save is tested first. A press outside the box cancels, just like the cancel button.
    if (saveButtonArea.contains (p))
        save();
    else if (cancelButtonArea.contains (p) || ! panelArea.contains (p))
        cancel();
}

void SavePanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    changeAndRepaint (*this, hoveredButton, cancelButtonArea.contains (p) ? 1 : (saveButtonArea.contains (p) ? 2 : 0));
}

void SavePanel::mouseExit (const juce::MouseEvent&)
{
    // No button stays lit once the pointer has left the panel.
    changeAndRepaint (*this, hoveredButton, 0);
}

void SavePanel::parentHierarchyChanged()
{
    // Once the panel shows in a parent, the focus grab is deferred through callAsyncWhileShowing.
    if (isShowing())
        callAsyncWhileShowing (*this, [] (SavePanel& panel) { panel.takeFocus(); });
}

void SavePanel::refocusName()
{
    // A hidden editor cannot take focus, so the grab is skipped.
    if (nameEditor.isShowing())
        nameEditor.grabKeyboardFocus();
}

// The proposed name is selected, so that typing replaces it.
void SavePanel::takeFocus()
{
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
}
