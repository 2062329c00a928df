#pragma once

#include <juce_core/juce_core.h>

#include "engine/core/sequencer/Pattern.h"

// The compact pattern notation of the factory presets.
//
// A pattern text is a list of tokens separated by blanks, tabs or newlines:
//   "@g35"   from here on, steps take gate 0.35 (no limit)
//   "@v60"   from here on, steps take velocity 0.6 (no limit)
//   "@..."   any other "@" token is ignored; "@" tokens fill no step
//   "."      a rest: the next step, off
//   other    an active step: optional "-", decimal pitch in semitones above the root,
//            then modifiers, each may repeat (the last wins):
//            "!" accent, "~" slide, "?n" probability n/100, "vn" velocity n/100,
//            "gn" gate n/100, "xn" ratchets, "in" FM index lock, "cn" cutoff lock (Hz).
//            Any other character is skipped.
// Example: "@g40 0! . 12~ 0x3v70 -2?50".
//
// Steps past the last token stay off with the last default gate and velocity.
// At most 32 steps are filled; the tokens after the 32nd step token are ignored.

// Fills `pattern`'s steps from the text (its lane values are left alone) and returns
// the number of steps the tokens filled (0..32).
int parsePatternText (const juce::String& text, Pattern& pattern);

// Sets the lane values of steps 0..31 from blank-separated numbers, each limited to
// -1..1 (a token that is no number gives 0); steps without a token keep their value.
// Returns the number of values taken (0..32).
int parseModLaneText (const juce::String& text, Pattern& pattern);

// A fresh pattern from a pattern text and an optional lane text (nullptr: no lane).
Pattern patternFromNotation (const char* patternText, const char* modLaneText);
