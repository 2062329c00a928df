#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the editor's refresh step asks of the window system about the native
// window that holds it. One unit per platform: NativeWindow.cpp (X11) and
// NativeWindowWindows.cpp. Message thread only.
namespace native_window
{
// Whether the window holding `c` can be seen now: `c` and its parents are visible
// and on the desktop, the native window and every window it is embedded in are
// shown (a host that hides its plug-in window hides its own top-level window, not
// the plug-in's), none is minimised, and the window lies at least partly on the
// screen. On X11 this asks the server (two round trips): call it a few times a
// second at most.
bool isOnScreen (const juce::Component& c);
} // namespace native_window

// Keeps a window's repaints flowing where the platform's vertical blank never
// comes. The framework's Windows peer turns repaint requests into paint messages
// only when a vertical blank is reported (IDXGIOutput::WaitForVBlank); under wine
// that wait is a stub that never succeeds, and the window would keep its first
// frame. Where no vertical blank has come for `quietTicksBeforePumping` refresh
// ticks, the pending repaints are painted from the owner's refresh tick instead.
// Where the blanks come (every X11 peer, whose vertical blank is a timer of its
// own, and Windows with a working display) it does nothing.
class RepaintPump
{
public:
    explicit RepaintPump (juce::Component& window);
    ~RepaintPump();

    // Called at the end of each refresh tick, after its repaints were asked for.
    void afterTick();

    // True while the pending repaints are painted from the tick.
    bool isPumping() const noexcept { return quietTicks >= quietTicksBeforePumping; }

    static constexpr int quietTicksBeforePumping = 6; // about 100 ms at 16 ms ticks

private:
    int quietTicks = 0;
#if JUCE_WINDOWS
    juce::Component& window;
    int blanks = 0;
    juce::VBlankAttachment attachment;
#endif

    JUCE_DECLARE_NON_COPYABLE (RepaintPump)
};
