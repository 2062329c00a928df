#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/sequencer/Pattern.h"

#include <array>

// The pattern as a "PATTERN" tree of 32 "STEP" children, used by the saved
// state and by user preset files.
juce::ValueTree patternToValueTree (const Pattern& pattern);

// The state tree with its "PATTERN" child (if any) replaced by this pattern's.
void replacePatternChild (juce::ValueTree& state, const Pattern& pattern);

// Lenient reader: never fails; missing values take their defaults and every value
// is pulled back into its legal range (an infinite one to the nearer end). A value
// that is not a number gives the field's default (for a lock: no lock). Stored
// texts are read as the framework's conversions read them, but safely for any text.
Pattern patternFromValueTree (const juce::ValueTree& tree);

// The step index a child of the pattern tree names (its "i"), or -1 when it names
// none of 0..31.
int stepIndexOf (const juce::ValueTree& child);

// The property names of a step child that the reader looks at.
const std::array<juce::Identifier, 13>& patternStepKeys();
