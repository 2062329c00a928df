#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrevakinAudioProcessor;

// The step grid of the sequencer section (for now an empty area).
class SeqGrid : public juce::Component
{
public:
    explicit SeqGrid (BrevakinAudioProcessor& p) : processor (p) {}

    BrevakinAudioProcessor& processor;
    float playhead = -1.0f; // step position, -1 for none

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqGrid)
};
