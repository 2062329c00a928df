#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where typed keys go while the window sits inside a host's own window.
//
// On Linux the framework moves the display's input focus to the plug-in's window
// on every click and never hands it back, so the host loses its keys (its space
// bar) for good; and an open value box closes the moment the host takes the
// focus back to its own window (as it does when it activates or shows that
// window), taking the keys with it. The keeper puts both right: while a field or
// panel that takes typing is open (or one of the window's menus, driven by the
// arrow keys), the plug-in's window holds the input focus, taken back at once
// from the host's own window or from no window in particular (never from
// another program's window the user went to); when none is open, the window
// selects no key events at all, so keys pressed over it go on to the host's
// window, and a focus it holds goes back to the host's window that had it.
// Elsewhere than on X11 it does nothing.
class KeyboardFocusKeeper
    : private juce::FocusChangeListener
    , private juce::MouseListener
    , private juce::ComponentListener
    , private juce::AsyncUpdater
{
public:
    explicit KeyboardFocusKeeper (juce::Component& window);
    ~KeyboardFocusKeeper() override;

    // A panel with this property set takes typed keys for as long as it is showing
    // (the about panel's Escape and Return).
    static const juce::Identifier takesTypingProperty;

    // The component that should get typed keys: a showing, editable text field
    // (a value box, the save panel's name), else a showing panel that takes
    // typing; nullptr when none is open.
    static juce::Component* findTypingTarget (juce::Component& root);

    // Brings the input focus in line with what is open now.
    void update();

    // Run by the window's refresh step: while something that takes typing is open,
    // the focus is checked again every few ticks (about 100 ms).
    void tick();

    static constexpr int ticksBetweenChecks = 6;

private:
    void globalFocusChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void handleAsyncUpdate() override;

    void handBack();

    juce::Component& window;
    unsigned long peerWindow = 0; // the native window the key selection below was made for
    int keysSelected = -1;        // whether that window takes key events (-1: not set yet)
    unsigned long hostFocus = 0;  // the host's window that had the focus before the plug-in took it
    bool tookFocus = false;       // the window has held the focus for typing or a menu since it last gave it back
    bool checking = false;        // something that takes typing is open: tick() checks again
    int ticksUntilCheck = 0;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusKeeper)
};
