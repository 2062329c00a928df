#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Hands a folder or a web address to the desktop's opener. The opener is started
// directly with an argument list (no shell ever sees the path or the address), and
// its exit is watched without blocking: poll() is called from the owner's tick.
// On Windows the shell opens the target itself (ShellExecuteW) and its answer is
// known at once: open() fails, or poll() reports the success once.
// Message thread only.
class DesktopOpener
{
public:
    enum class State
    {
        idle,    // nothing started, or the last outcome was already reported
        running, // started, not finished yet
        opened,  // the opener finished and reported success (reported once)
        failed   // the opener could not run or reported failure (reported once)
    };

    DesktopOpener() = default;
    ~DesktopOpener();

    // Starts the opener on `target` (a full path or an address). False when no
    // process could be started (on Windows: when the shell could not open it); the
    // target never passes through a command interpreter.
    bool open (const juce::String& target);

    // The state of the last launch. A finished launch is reported once, as
    // opened or failed; the opener is idle afterwards.
    State poll();

#if JUCE_WINDOWS
private:
    State outcome = State::idle;
#else
    // The program started with the target as its one argument.
    juce::String program { "xdg-open" };

private:
    std::unique_ptr<juce::ChildProcess> process;
#endif

    JUCE_DECLARE_NON_COPYABLE (DesktopOpener)
};
