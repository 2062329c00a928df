#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "editor/DesktopOpen.h"
#include "editor/SavePanel.h"

class BrevakinAudioProcessor;

// The preset strip at the top of the window: previous arrow, name box (the preset
// menu), next arrow, SAVE, the preset folder and the dice (a random sound). Short
// status messages take the bank tag's place for about two and a half seconds.
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (BrevakinAudioProcessor&);
    ~PresetBar() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // One animation step (every 16 ms, and after each preset action); true while
    // the dice turns or a status shows.
    bool tick();

    // The arrows: the factory presets then the user presets, as one circular list.
    // Entries that fail to load are passed over in the arrow's direction.
    void stepPreset (int delta);
    void rollDice();
    void openPresetFolder();
    void setStatus (const juce::String& text, bool ok);
    void openSavePanel();
    void showPresetMenu();
    void handlePresetMenuResult (int id, const juce::Array<juce::File>& userFiles);
    void onSavePanelDone (bool ok, const juce::String& name);
    int hitRegionAt (int x, int y) const;

    // The preset menu for these user preset files (the ids of their items index it).
    juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& userFiles) const;

    // The colour of the tag for a bank name.
    static juce::Colour bankColour (const juce::String& bank);

    enum Region
    {
        noRegion = 0,
        previousRegion = 1,
        nameRegion = 2,
        nextRegion = 3,
        saveRegion = 4,
        folderRegion = 5,
        diceRegion = 6
    };
    static constexpr float statusSeconds = 2.5f;

    BrevakinAudioProcessor& processor;
    juce::Rectangle<int> prevArea, nameArea, nextArea, saveArea, folderArea, diceArea;
    std::unique_ptr<SavePanel> savePanel;
    juce::String statusText;
    bool statusOk = true;
    float statusTime = 0.0f;
    int hoveredRegion = 0;
    juce::String shownName, shownBank;
    float diceFlash = 0.0f;
    int diceFace = 5;
    DesktopOpener folderOpener;

private:
    // The steps of paint, left to right.
    void paintArrows (juce::Graphics&) const;
    void paintNameBox (juce::Graphics&) const;
    void paintSaveButton (juce::Graphics&) const;
    void paintFolderButton (juce::Graphics&) const;
    void paintDice (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
