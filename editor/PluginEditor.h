#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BrevakinContent.h"
#include "editor/KeyboardFocus.h"

class BrevakinAudioProcessor;

// Counts a live editor window for as long as it exists; the last window to go
// releases the font cache and scratch paths that all windows share.
struct UiCacheGuard
{
    UiCacheGuard();
    ~UiCacheGuard();
    UiCacheGuard (const UiCacheGuard&) = delete;
    UiCacheGuard& operator= (const UiCacheGuard&) = delete;
};

// The plug-in window: hosts the content on its 900 x 470 canvas scaled to the
// window, and runs the one 16 ms timer that refreshes it.
class BrevakinAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit BrevakinAudioProcessorEditor (BrevakinAudioProcessor&);
    ~BrevakinAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int minWidth = 630, minHeight = 329;
    static constexpr int maxWidth = 1800, maxHeight = 940;
    static constexpr int timerIntervalMs = 16;
    static constexpr int tooltipDelayMs = 700;

    BrevakinAudioProcessor& processor;
    UiCacheGuard cacheGuard;
    BrevakinContent content;
    juce::TooltipWindow tooltipWindow;
    KeyboardFocusKeeper keyboardFocus { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinAudioProcessorEditor)
};
