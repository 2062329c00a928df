#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BrevakinContent.h"
#include "editor/KeyboardFocus.h"
#include "editor/NativeWindow.h"

#include <functional>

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
// window, and runs the one 16 ms timer that refreshes it. While the window cannot
// be seen (hidden by the host, minimised, off the screen) the refresh rests: the
// timer only asks four times a second whether the window is back, and a paint of
// the window while resting asks at once. When it is back, what the window shows
// catches up with the present before anything is drawn.
class BrevakinAudioProcessorEditor
    : public juce::AudioProcessorEditor
    , public juce::Timer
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
    static constexpr int restingIntervalMs = 250; // the timer's period while the window cannot be seen
    static constexpr int ticksBetweenChecks = 16; // while refreshing, whether it can be seen is asked every 16th tick

    bool isResting() const noexcept { return resting; }

    BrevakinAudioProcessor& processor;
    UiCacheGuard cacheGuard;
    BrevakinContent content;
    juce::TooltipWindow tooltipWindow;
    KeyboardFocusKeeper keyboardFocus { *this };

    // Whether the window can be seen: the window system's answer (tests stand in for it).
    std::function<bool()> isOnScreen = [this] { return native_window::isOnScreen (*this); };

private:
    void rest();
    void wake (bool fromPaint);

    RepaintPump repaintPump { *this };
    bool resting = false;
    int ticksUntilCheck = ticksBetweenChecks;
    double restingSince = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevakinAudioProcessorEditor)
};
