#pragma once

#include "EditorTestSupport.h"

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
