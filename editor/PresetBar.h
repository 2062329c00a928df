#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrevakinAudioProcessor;

// The preset browser at the top of the window (for now an empty strip at its place).
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (BrevakinAudioProcessor& p) : processor (p) {}

    // One animation step; true while the bar animates.
    bool tick() { return false; }

    BrevakinAudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
