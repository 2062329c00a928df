// The Windows form of the native-window questions, and the repaint pump for a
// peer that gets no vertical blanks (wine).

#include "editor/NativeWindow.h"

#if JUCE_WINDOWS

 #include <windows.h>

bool native_window::isOnScreen (const juce::Component& c)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return false;
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    // Visible only when the window and all its parents have the visible style; a
    // minimised top-level window keeps it, so ask the top-level window itself.
    auto* window = static_cast<HWND> (peer->getNativeHandle());
    if (window == nullptr || ! ::IsWindowVisible (window) || ::IsIconic (::GetAncestor (window, GA_ROOT)))
        return false;

    RECT area {};
    return ::GetWindowRect (window, &area) && ::MonitorFromRect (&area, MONITOR_DEFAULTTONULL) != nullptr;
}

RepaintPump::RepaintPump (juce::Component& w) : window (w), attachment (&w, [this] { ++blanks; }) {}

RepaintPump::~RepaintPump() = default;

void RepaintPump::afterTick()
{
    if (blanks > 0)
    {
        blanks = 0;
        quietTicks = 0;
        return;
    }
    if (quietTicks < quietTicksBeforePumping)
        ++quietTicks;

    // The framework paints what is pending at once: its deferred repaint areas are
    // made invalid and the paint message they raise is handled here.
    if (isPumping())
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
}

#endif // JUCE_WINDOWS
