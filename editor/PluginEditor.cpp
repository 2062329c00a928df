#include "editor/PluginEditor.h"

#include "editor/Drawing.h"
#include "engine/PluginProcessor.h"

UiCacheGuard::UiCacheGuard()
{
    ++liveEditorCount;
}

UiCacheGuard::~UiCacheGuard()
{
    if (--liveEditorCount > 0)
        return;
    liveEditorCount = 0;
    releaseSharedUiCaches();
}

//==============================================================================
BrevakinAudioProcessorEditor::BrevakinAudioProcessorEditor (BrevakinAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      content (p),
      tooltipWindow (this, tooltipDelayMs)
{
    // Tips take the window's colours, like every other child.
    tooltipWindow.setLookAndFeel (&content.look);

    addAndMakeVisible (content);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio ((double) BrevakinContent::canvasWidth / (double) BrevakinContent::canvasHeight);
    setSize (BrevakinContent::canvasWidth, BrevakinContent::canvasHeight);
    startTimer (timerIntervalMs);
}

BrevakinAudioProcessorEditor::~BrevakinAudioProcessorEditor()
{
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
}

void BrevakinAudioProcessorEditor::paint (juce::Graphics&) {}

void BrevakinAudioProcessorEditor::resized()
{
    const float scale = (float) getWidth() / (float) BrevakinContent::canvasWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, BrevakinContent::canvasWidth, BrevakinContent::canvasHeight);
}

void BrevakinAudioProcessorEditor::timerCallback()
{
    content.tick();
}
