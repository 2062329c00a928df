/*
 * Builds a pattern in which every step field and every mod value varies with the step index, with
 * locks set on only some steps. Also compares two patterns exactly, field by field, with two NaNs
 * counting as equal.
 */
#pragma once

#include "engine/core/sequencer/Pattern.h"

#include <cmath>
#include <limits>

// Patterns shared by the pattern model's tests and the value-tree tests.
namespace pattern_fixtures
{
// NaN marks a step with no lock. Since NaN never equals NaN, locked fields are compared through
// sameBits' same rather than with ==.
inline const float noLock = std::numeric_limits<float>::quiet_NaN();

inline Pattern varied()
{
    Pattern p;
    for (int i = 0; i < maxSteps; ++i)
    {
        auto& s = p.steps[(size_t) i];
        s.on = (i % 3) != 0;
        s.note = -24 + (i * 7) % 61;
        s.oct = (i % 5) - 2;
        s.vel = 0.03f * (float) i;
        s.acc = (i % 4) == 1;
        s.gate = 0.05f + 0.029f * (float) i;
        s.slide = (i % 6) == 2;
        s.prob = 1.0f - 0.031f * (float) i;
        s.rat = 1 + i % 4;
        // Only every fifth step locks the index and every seventh locks the cutoff. The rest keep
        // noLock, so locked and unlocked steps both appear.
        s.lkIdx = (i % 5) == 0 ? 0.33f * (float) (i % 30) : noLock;
        s.lkCut = (i % 7) == 0 ? 20.0f + 611.3f * (float) i : noLock;
        p.mod[(size_t) i] = -1.0f + 0.0625f * (float) i;
    }
    return p;
}

inline bool sameBits (const Pattern& a, const Pattern& b)
{
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
    {
        const auto& x = a.steps[i];
        const auto& y = b.steps[i];
        // No tolerance: floats must match exactly, except that two NaNs count as the same.
        auto same = [] (float u, float v) { return (std::isnan (u) && std::isnan (v)) || u == v; };
        if (x.on != y.on || x.note != y.note || x.oct != y.oct || x.acc != y.acc || x.slide != y.slide || x.rat != y.rat
            || ! same (x.vel, y.vel) || ! same (x.gate, y.gate) || ! same (x.prob, y.prob) || ! same (x.lkIdx, y.lkIdx)
            || ! same (x.lkCut, y.lkCut) || a.mod[i] != b.mod[i])
            return false;
    }
    return true;
}
} // namespace pattern_fixtures

using pattern_fixtures::noLock;
using pattern_fixtures::sameBits;
using pattern_fixtures::varied;
