// The shell form of DesktopOpener: Windows opens a folder in the file browser and
// an address in the default web browser itself, and says at once whether it could.

#include "editor/DesktopOpen.h"

#if JUCE_WINDOWS

 #include <windows.h>
 #include <shellapi.h>

 #include <utility>

DesktopOpener::~DesktopOpener() = default;

bool DesktopOpener::open (const juce::String& target)
{
    outcome = State::idle;
    if (target.isEmpty())
        return false;

    // The target is handed to the shell whole, as the file to open: never split
    // into a program and its arguments.
    const auto result = ::ShellExecuteW (nullptr, L"open", target.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR> (result) <= 32)
        return false;
    outcome = State::opened;
    return true;
}

DesktopOpener::State DesktopOpener::poll()
{
    return std::exchange (outcome, State::idle);
}

#endif // JUCE_WINDOWS
