#pragma once

#include "engine/core/Stage.h"

#include <array>

// A block's parameter snapshot for a stage, every parameter at its default until set.
struct ParameterSnapshot
{
    std::array<float, numParameters> values {};

    ParameterSnapshot()
    {
        for (int i = 0; i < numParameters; ++i)
            values[(size_t) i] = parameterTable[i].defaultValue;
    }

    float& operator[] (int index) { return values[(size_t) index]; }
    BlockSettings block (double bpm = 120.0) const { return { values.data(), bpm }; }
};
