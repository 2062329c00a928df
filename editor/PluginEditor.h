#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BrevakinAudioProcessor;

// The plug-in window.
class BrevakinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrevakinAudioProcessorEditor (BrevakinAudioProcessor&);
    ~BrevakinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    BrevakinAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinAudioProcessorEditor)
};
