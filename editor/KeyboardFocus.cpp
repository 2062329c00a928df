// The framework's X11 declarations (the display, its function table) come with
// its header when this is defined before it: this file alone talks to the display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/KeyboardFocus.h"

const juce::Identifier KeyboardFocusKeeper::takesTypingProperty ("takesTyping");

juce::Component* KeyboardFocusKeeper::findTypingTarget (juce::Component& root)
{
    juce::Component* panel = nullptr;
    std::function<juce::Component*(juce::Component&)> search = [&] (juce::Component& c) -> juce::Component*
    {
        if (! c.isVisible())
            return nullptr;
        if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
            if (! field->isReadOnly() && field->isEnabled())
                return field;
        if (panel == nullptr && c.getProperties()[takesTypingProperty])
            panel = &c;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };
    if (! root.isShowing())
        return nullptr;
    if (auto* field = search (root))
        return field;
    return panel;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
using juce::X11Symbols;

::Display* display()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

// Errors on the framework's display are noted and dropped while one of these
// lives (a window of the host can go away between two requests); errors on other
// connections go to the handler that was there before.
class ErrorTrap
{
public:
    ErrorTrap()
    {
        failed = false;
        trappedDisplay = display();
        previous = X11Symbols::getInstance()->xSetErrorHandler (&handler);
    }
    ~ErrorTrap()
    {
        X11Symbols::getInstance()->xSync (trappedDisplay, False);
        X11Symbols::getInstance()->xSetErrorHandler (previous);
        trappedDisplay = nullptr;
    }
    bool hasFailed() const
    {
        X11Symbols::getInstance()->xSync (trappedDisplay, False);
        return failed;
    }

private:
    static int handler (::Display* d, XErrorEvent* e)
    {
        if (d == trappedDisplay)
        {
            failed = true;
            return 0;
        }
        return previous != nullptr ? previous (d, e) : 0;
    }

    static inline ::Display* trappedDisplay = nullptr;
    static inline XErrorHandler previous = nullptr;
    static inline bool failed = false;
};

// The window's ancestor that is a child of the root (the host's top-level
// window, or the window manager's frame around it); 0 when it is gone.
::Window topLevelOf (::Display* d, ::Window w)
{
    auto* x = X11Symbols::getInstance();
    for (int depth = 0; w != 0 && depth < 64; ++depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ErrorTrap trap;
        const auto ok = x->xQueryTree (d, w, &root, &parent, &children, &count);
        if (children != nullptr)
            x->xFree (children);
        if (ok == 0 || trap.hasFailed())
            return 0;
        if (w == root)
            return 0;
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

bool isViewable (::Display* d, ::Window w)
{
    XWindowAttributes attributes {};
    ErrorTrap trap;
    const auto ok = X11Symbols::getInstance()->xGetWindowAttributes (d, w, &attributes);
    return ok != 0 && ! trap.hasFailed() && attributes.map_state == IsViewable;
}

::Window currentFocus (::Display* d)
{
    ::Window focus = 0;
    int revert = 0;
    X11Symbols::getInstance()->xGetInputFocus (d, &focus, &revert);
    return focus;
}

// A window that is no particular window: nothing, the pointer's, the root.
bool isNoWindow (::Display* d, ::Window w)
{
    return w == None || w == PointerRoot || w == X11Symbols::getInstance()->xDefaultRootWindow (d);
}

// One of the framework's own windows of this plug-in (a menu, a tip, the window).
bool isFrameworkWindow (::Window w)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if ((::Window) juce::ComponentPeer::getPeer (i)->getNativeHandle() == w)
            return true;
    return false;
}

void setFocus (::Display* d, ::Window w)
{
    ErrorTrap trap;
    X11Symbols::getInstance()->xSetInputFocus (d, w, RevertToParent, CurrentTime);
}

// Gives the focus back to the host's window that had it, else to the top-level
// window around the plug-in's; false when neither can take it.
bool focusBack (::Display* d, ::Window hostFocus, ::Window topLevel)
{
    const auto back = hostFocus != 0 && isViewable (d, hostFocus) ? hostFocus : topLevel;
    if (back == 0 || ! isViewable (d, back))
        return false;
    setFocus (d, back);
    return true;
}

// Key events reach the framework's window only while it selects them: without
// them, a key pressed over the window goes on to the host's window below it.
void selectKeys (::Display* d, ::Window w, bool take)
{
    XWindowAttributes attributes {};
    ErrorTrap trap;
    auto* x = X11Symbols::getInstance();
    if (x->xGetWindowAttributes (d, w, &attributes) == 0 || trap.hasFailed())
        return;
    const long keys = KeyPressMask | KeyReleaseMask;
    const long mask = take ? (attributes.your_event_mask | keys) : (attributes.your_event_mask & ~keys);
    if (mask != attributes.your_event_mask)
        x->xSelectInput (d, w, mask);
}

// The framework counts its process as the active one (tool tips, menus) from the
// focus events of its window: once the focus has gone back to the host that
// embeds it, it stays the active one, as before.
void keepActive (::Display* d, ::Window w)
{
    XEvent event {};
    event.xfocus.type = FocusIn;
    event.xfocus.display = d;
    event.xfocus.window = w;
    event.xfocus.mode = NotifyNormal;
    event.xfocus.detail = NotifyPointer;
    ErrorTrap trap;
    X11Symbols::getInstance()->xSendEvent (d, w, False, NoEventMask, &event);
}
} // namespace
#endif

//==============================================================================
KeyboardFocusKeeper::KeyboardFocusKeeper (juce::Component& w) : window (w)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    window.addMouseListener (this, true);
    window.addComponentListener (this);
}

KeyboardFocusKeeper::~KeyboardFocusKeeper()
{
    cancelPendingUpdate();
    window.removeComponentListener (this);
    window.removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // The window is going: a focus it holds goes back to the host now rather than
    // to whatever the display picks when the window disappears.
    handBack();
}

// At once: when the host takes the focus while a value box is open, the box
// would close for want of it when the framework tells it so, just after this.
void KeyboardFocusKeeper::globalFocusChanged (juce::Component*)
{
    update();
}
void KeyboardFocusKeeper::mouseDown (const juce::MouseEvent&)
{
    triggerAsyncUpdate();
}
void KeyboardFocusKeeper::mouseUp (const juce::MouseEvent&)
{
    triggerAsyncUpdate();
}
void KeyboardFocusKeeper::componentVisibilityChanged (juce::Component&)
{
    triggerAsyncUpdate();
}
void KeyboardFocusKeeper::componentParentHierarchyChanged (juce::Component&)
{
    triggerAsyncUpdate();
}
void KeyboardFocusKeeper::tick()
{
    if (checking && --ticksUntilCheck <= 0)
        update();
}
void KeyboardFocusKeeper::handleAsyncUpdate()
{
    update();
}

void KeyboardFocusKeeper::update()
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    if (peer == nullptr || ! window.isShowing() || ! juce::XWindowSystem::getInstance()->isX11Available())
    {
        checking = false;
        return;
    }

    // Keys are wanted while a field or panel that takes typing is open, and while
    // one of the window's menus is (it is driven with the arrow keys and Return).
    auto* target = findTypingTarget (window);
    const bool wanted = target != nullptr || juce::Component::getCurrentlyModalComponent() != nullptr;
    auto* d = display();
    const auto w = (::Window) peer->getNativeHandle();
    if (w == 0)
        return;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (w != peerWindow)
        {
            peerWindow = w;
            keysSelected = -1;
            hostFocus = 0;
        }
        if (keysSelected != (wanted ? 1 : 0))
        {
            selectKeys (d, w, wanted);
            keysSelected = wanted ? 1 : 0;
        }

        const auto focus = currentFocus (d);
        const bool ours = focus == w;
        const auto ownTopLevel = topLevelOf (d, w);
        const bool hostHasIt =
            ! ours && ! isNoWindow (d, focus) && ownTopLevel != 0 && topLevelOf (d, focus) == ownTopLevel;
        if (hostHasIt)
            hostFocus = focus;

        if (! wanted)
        {
            checking = false;
            // A focus the window holds goes back, and so does one that a menu of
            // the window left to no window in particular when it closed.
            if ((ours || (tookFocus && isNoWindow (d, focus))) && focusBack (d, hostFocus, ownTopLevel))
                keepActive (d, w);
            tookFocus = false;
            return;
        }

        // The focus is taken from the host's own window or from no window in
        // particular, never from another program's window the user has gone to.
        if (! ours && (hostHasIt || isNoWindow (d, focus)) && isViewable (d, w))
        {
            setFocus (d, w);
            tookFocus = true;
        }
        else if (ours || isFrameworkWindow (focus))
        {
            tookFocus = true; // also when an open menu holds it: it leaves it to no window
        }
    }

    checking = true;
    ticksUntilCheck = ticksBetweenChecks;
    if (target != nullptr && peer->isFocused() && ! target->hasKeyboardFocus (true))
        target->grabKeyboardFocus();
#endif
}

void KeyboardFocusKeeper::handBack()
{
#if JUCE_LINUX || JUCE_BSD
    if (peerWindow == 0 || ! juce::XWindowSystem::getInstance()->isX11Available())
        return;
    auto* peer = window.getPeer();
    if (peer == nullptr || (::Window) peer->getNativeHandle() != peerWindow)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* d = display();
    if (currentFocus (d) == peerWindow)
        focusBack (d, hostFocus, topLevelOf (d, peerWindow));
#endif
}
