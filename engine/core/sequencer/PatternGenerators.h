#pragma once

#include <cstdint>

#include "engine/core/sequencer/Pattern.h"

// Rhythm and note generators for a pattern's steps. Deterministic: the
// randomness comes from the caller (a seed, or draws it made itself).
// They work on at most the first 32 steps and write nothing else.

// Spreads `hits` as evenly as possible over the first `length` steps (clamped to
// 1..32), the first hit on step `rotation` (mod length). Writes only `on`.
void fillEuclidGates (Step* steps, int length, int hits, int rotation) noexcept;

// Gives each of the first `length` steps (clamped to 1..32) a degree of the scale
// and an octave, repeatably for a seed: about 30 % fall on the root, 15 % go an
// octave up and 5 % an octave down. Writes only `note` and `oct`.
void randomiseNotes (Step* steps, int length, int scaleIndex, uint32_t seed) noexcept;
