#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Small steps that the window's widgets share. Message thread only.

// Stores `value` in `field` and repaints `c` when it differs from what was there
// (a hover or a selection that moved); returns whether it did.
template <typename T>
bool changeAndRepaint (juce::Component& c, T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    c.repaint();
    return true;
}

// Runs `step` on `c` from the message loop, after the current message: only if `c`
// still exists and is showing by then. Overlays take the focus this way once added.
template <typename ComponentType, typename Step>
void callAsyncWhileShowing (ComponentType& c, Step step)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<ComponentType> (&c), step]
        {
        if (safe != nullptr && safe->isShowing())
            step (*safe);
    });
}
