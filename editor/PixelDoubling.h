#pragma once

#include <juce_graphics/juce_graphics.h>

// The background cache's one step of its own: the half-resolution layer scaled up
// by exactly two, each pixel copied into a 2 x 2 block (what a nearest-neighbour
// draw at scale 2 gives). The framework's transformed-image draw steps through the
// picture pixel by pixel and costs as much as the rest of a full repaint; these
// copies cost a small part of it. Both images RGB, `target` twice the size of
// `source` in each direction; returns false, doing nothing, otherwise (the cache
// then scales its layer with the framework).
bool doublePixels (const juce::Image& source, juce::Image& target);
