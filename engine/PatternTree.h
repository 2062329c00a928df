#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/Pattern.h"

// The pattern as a "PATTERN" tree of 32 "STEP" children, used by the saved
// state and by user preset files.
juce::ValueTree patternToValueTree (const Pattern& pattern);

// The state tree with its "PATTERN" child (if any) replaced by this pattern's.
void replacePatternChild (juce::ValueTree& state, const Pattern& pattern);

// Lenient reader: never fails; missing values take their defaults, every value
// is pulled back into its legal range, and a value that is not a finite number
// gives the field's default (for a lock: no lock).
Pattern patternFromValueTree (const juce::ValueTree& tree);
