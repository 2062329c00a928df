#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrevakinAudioProcessor;

// The scope and FM display at the left of the synth pages (for now an empty area).
class FmScreen : public juce::Component
{
public:
    explicit FmScreen (BrevakinAudioProcessor& p) : processor (p) {}

    // One animation step; true while the scope animates.
    bool tick() { return false; }

    BrevakinAudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FmScreen)
};
