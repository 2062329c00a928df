#include "editor/DesktopOpen.h"

// The child-process form; Windows has its own in DesktopOpenWindows.cpp.
#if ! JUCE_WINDOWS

 #include <vector>

namespace
{
// Launches whose owner went away before they finished. They are kept until they
// end, so that each one is reaped instead of lingering as a zombie process.
std::vector<std::unique_ptr<juce::ChildProcess>>& orphans()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> list;
    return list;
}

void reapFinishedOrphans()
{
    auto& list = orphans();
    for (auto it = list.begin(); it != list.end();)
        it = (*it)->isRunning() ? it + 1 : list.erase (it);
}
} // namespace

DesktopOpener::~DesktopOpener()
{
    if (process != nullptr && process->isRunning())
        orphans().push_back (std::move (process));
}

bool DesktopOpener::open (const juce::String& target)
{
    reapFinishedOrphans();
    if (process != nullptr && process->isRunning())
        orphans().push_back (std::move (process));

    process = std::make_unique<juce::ChildProcess>();
    // No output is wanted: both streams go to /dev/null, so no pipe can fill up.
    if (target.isEmpty() || program.isEmpty() || ! process->start (juce::StringArray { program, target }, 0))
    {
        process.reset();
        return false;
    }
    return true;
}

DesktopOpener::State DesktopOpener::poll()
{
    if (process == nullptr)
        return State::idle;
    if (process->isRunning())
        return State::running;

    // A program that cannot be executed ends at once with code 255.
    const auto code = process->getExitCode();
    process.reset();
    return code == 0 ? State::opened : State::failed;
}

#endif // ! JUCE_WINDOWS
