#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/sequencer/Pattern.h"

// The pattern-wide tools of the sequencer section, apart from the window.

// The menu of Euclidean gate fills for a pattern of `length` steps: a header, then
// one submenu per number of hits (1 .. length - 1) with one item per rotation
// (0 .. min(length, 8) - 1). Item id = rotation + 100 x hits + 1.
juce::PopupMenu buildEuclidMenu (int length);

// Hits and rotation of a Euclid menu item id (id / 100 and id % 100 - 1).
inline int euclidHitsOf (int id) noexcept
{
    return id / 100;
}
inline int euclidRotationOf (int id) noexcept
{
    return id % 100 - 1;
}

// Rotates the first `length` steps (clamped to 1..32) and the same span of the
// modulation lane by one place: direction +1 toward the end, -1 toward the start.
// Steps and lane values past the length stay.
void shiftSteps (Pattern& pattern, int length, int direction);

// The window's own random generator, one per thread, seeded from the time on first
// use: the random-notes button draws its seeds from it and the dice its faces.
juce::Random& editorRandom();
