#pragma once

#include "EditorTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/plugin/PluginProcessor.h"
#include "tools/QuietX11.h"

#include <memory>

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its message loop (returns false when nothing is pending).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the messages posted so far (asynchronous deletions, focus steps).
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline juce::KeyPress keyWith (int keyCode, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (keyCode, mods, 0);
}

// HOME pointed at a fresh temporary folder for the test's lifetime, so that the
// user preset folder lies inside it.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          home (juce::File::createTempFile ("home"))
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        home.deleteRecursively();
    }

    const juce::File& folder() const { return home; }

private:
    juce::String previous;
    juce::File home;
};

// A window of its own processor, for the tests that need the X display (a real
// window on the desktop, its menus); skipped where there is none.
class EditorOnDisplayTest : public EditorTest
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
        installQuietXErrorHandler(); // Xvfb has no window manager to answer some requests
        editor.reset (dynamic_cast<BrevakinAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    BrevakinAudioProcessor processor;
    std::unique_ptr<BrevakinAudioProcessorEditor> editor;
};
