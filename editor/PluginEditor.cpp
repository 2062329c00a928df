#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

BrevakinAudioProcessorEditor::BrevakinAudioProcessorEditor (BrevakinAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (900, 470);
}

BrevakinAudioProcessorEditor::~BrevakinAudioProcessorEditor() = default;

void BrevakinAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0e14));
}
