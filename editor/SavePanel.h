#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// The overlay in which the current sound and pattern are named and saved as a
// user preset. It warns while the typed name is taken ("REMPLACER"), and a file
// of that name that appears after the check is never replaced unasked: the panel
// stays open and asks. Once saved (or cancelled) it hides and calls onDone once
// with (saved, name) or (false, empty); the owner deletes it later.
class SavePanel : public juce::Component
{
public:
    SavePanel (PresetManager& presetManager, const juce::String& initialName,
               std::function<void (bool, juce::String)> onDone);
    ~SavePanel() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void save();
    void cancel();
    void checkExistingName();
    static void drawButton (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, bool primary,
                            bool hovered);

    PresetManager& presetManager;
    std::function<void (bool, juce::String)> onDone;
    juce::TextEditor nameEditor;
    juce::Rectangle<int> panelArea, saveButtonArea, cancelButtonArea;
    bool nameExists = false;
    juce::String checkedName; // the legal name that nameExists was found for
    bool closing = false;
    int hoveredButton = 0; // 0 none, 1 cancel, 2 save

    static constexpr int maxNameLength = 60;

private:
    void takeFocus();
    void refocusName();
    void finish (bool saved, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePanel)
};
