// The X11 form of the native-window questions (Linux), asked of the framework's
// own display connection.

#if ! defined(_WIN32)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "editor/NativeWindow.h"

#if ! JUCE_WINDOWS

namespace
{
bool componentsVisible (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}
} // namespace

bool native_window::isOnScreen (const juce::Component& c)
{
    auto* peer = c.getPeer();
    if (peer == nullptr || ! componentsVisible (c))
        return false;

 #if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (display == nullptr || window == 0)
        return false;

    // The window is viewable when it and every ancestor up to the root are mapped:
    // a window that the window manager minimised is unmapped, and so is a host's
    // hidden top-level window, which leaves the plug-in's window unviewable.
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;

    int rootX = 0, rootY = 0;
    ::Window child = 0;
    if (x->xTranslateCoordinates (display, window, attributes.root, 0, 0, &rootX, &rootY, &child) == 0)
        return false;
    const juce::Rectangle<int> onRoot (rootX, rootY, attributes.width, attributes.height);
    const juce::Rectangle<int> screen (0, 0, WidthOfScreen (attributes.screen), HeightOfScreen (attributes.screen));
    return onRoot.intersects (screen);
 #else
    return ! peer->isMinimised();
 #endif
}

// Every X11 peer reports its vertical blanks from a timer of its own: the
// framework's repaints always flow.
RepaintPump::RepaintPump (juce::Component&) {}
RepaintPump::~RepaintPump() = default;
void RepaintPump::afterTick() {}

#endif // ! JUCE_WINDOWS
