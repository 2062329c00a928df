#pragma once

#include "engine/core/ParameterTable.h"

#include <cstdint>
#include <limits>

// The fields of a pattern step, declared once: for each, the key the saved state
// and user preset files store it under, its legal range and the value a fresh step
// holds. The step itself, the state reader, the pattern notation, the sequencer's
// clamps and the step grid's menus all read them from here. The two locks range
// over the rows of the parameters they stand in for.
//
// Plain C++ (no framework types).

template <typename T>
struct StepField
{
    const char* key; // attribute of a step child in the saved state
    T low, high;     // the legal range, ends included
    T initial;       // a fresh step's value (NaN for a lock: none)

    // `v` pulled into the range (NaN stays NaN).
    constexpr T clamp (T v) const noexcept { return v < low ? low : (high < v ? high : v); }
    constexpr bool contains (T v) const noexcept { return ! (v < low) && ! (high < v); }
};

namespace stepFields
{
inline constexpr char index[] = "i"; // the step's place in the pattern, 0..maxSteps - 1

inline constexpr StepField<bool> on { "on", false, true, false };
inline constexpr StepField<int32_t> note { "note", -24, 36, 0 }; // semitones above the root
inline constexpr StepField<int32_t> octave { "oct", -2, 2, 0 };
inline constexpr StepField<float> velocity { "vel", 0.0f, 1.0f, 0.8f };
inline constexpr StepField<bool> accent { "acc", false, true, false };
inline constexpr StepField<float> gate { "gate", 0.05f, 1.0f, 0.5f }; // share of the step (of a ratchet hit)
inline constexpr StepField<bool> slide { "slide", false, true, false };
inline constexpr StepField<float> probability { "prob", 0.0f, 1.0f, 1.0f };
inline constexpr StepField<int32_t> ratchets { "rat", 1, 4, 1 }; // hits in the step

constexpr StepField<float> lockOf (const char* key, ParamIndex parameter) noexcept
{
    return { key, parameterTable[parameter].start, parameterTable[parameter].end,
             std::numeric_limits<float>::quiet_NaN() };
}

inline constexpr StepField<float> indexLock = lockOf ("lkIdx", pFmIndex); // FM index
inline constexpr StepField<float> cutoffLock = lockOf ("lkCut", pCutoff); // cutoff in Hz

// The modulation lane's value at the step (stored with the step).
inline constexpr StepField<float> modLane { "mod", -1.0f, 1.0f, 0.0f };
} // namespace stepFields

static_assert (stepFields::note.contains (stepFields::note.initial)
                   && stepFields::octave.contains (stepFields::octave.initial)
                   && stepFields::velocity.contains (stepFields::velocity.initial)
                   && stepFields::gate.contains (stepFields::gate.initial)
                   && stepFields::probability.contains (stepFields::probability.initial)
                   && stepFields::ratchets.contains (stepFields::ratchets.initial)
                   && stepFields::modLane.contains (stepFields::modLane.initial),
               "a fresh step holds legal values");
static_assert (stepFields::gate.low > 0.0f, "a gate never closes before it opens");
