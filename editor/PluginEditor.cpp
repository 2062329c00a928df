#include "editor/PluginEditor.h"

#include "editor/Drawing.h"
#include "engine/plugin/PluginProcessor.h"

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

    // The tip only needs this window's clicks and wheel moves to go away. As a
    // desktop-wide listener it would make the desktop poll the pointer position
    // (a round trip to the display server) 10 to 50 times a second for as long as
    // the window is open, to report moves outside any window.
    juce::Desktop::getInstance().removeGlobalMouseListener (&tooltipWindow);
    addMouseListener (&tooltipWindow, true);

    addAndMakeVisible (content);
    // A window that was hidden is painted when it is shown again: the content
    // catches up before its parts are drawn in that same pass.
    content.onPaint = [this]
    {
        if (resting && isOnScreen())
            wake (true);
    };
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio ((double) BrevakinContent::canvasWidth
                                           / (double) BrevakinContent::canvasHeight);
    setSize (BrevakinContent::canvasWidth, BrevakinContent::canvasHeight);
    startTimer (timerIntervalMs);
}

BrevakinAudioProcessorEditor::~BrevakinAudioProcessorEditor()
{
    stopTimer();
    content.onPaint = nullptr;
    removeMouseListener (&tooltipWindow);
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
    if (resting)
    {
        if (isOnScreen())
            wake (false);
        return;
    }

    if (--ticksUntilCheck <= 0)
    {
        ticksUntilCheck = ticksBetweenChecks;
        if (! isOnScreen())
        {
            rest();
            return;
        }
    }

    content.tick();
    keyboardFocus.tick();
    repaintPump.afterTick();
}

void BrevakinAudioProcessorEditor::rest()
{
    resting = true;
    restingSince = getAnimClockMilliseconds();
    startTimer (restingIntervalMs);
}

void BrevakinAudioProcessorEditor::wake (bool fromPaint)
{
    resting = false;
    ticksUntilCheck = ticksBetweenChecks;
    content.catchUp ((getAnimClockMilliseconds() - restingSince) * 0.001);
    startTimer (timerIntervalMs);
    // From a paint, the parts are drawn next in that same pass and the first tick
    // follows; the tick itself may change which parts are visible, so it waits.
    if (! fromPaint)
    {
        content.tick();
        repaintPump.afterTick();
    }
}
