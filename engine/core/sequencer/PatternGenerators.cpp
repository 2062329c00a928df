/*
 * Fills pattern steps deterministically: the gate generator spreads hits evenly from a rotation,
 * and the note generator derives each step's degree and octave from hashes of the seed and step
 * index.
 */
#include "engine/core/sequencer/PatternGenerators.h"

#include "engine/core/support/Hash.h"
#include "engine/core/sequencer/Sequencer.h"

#include <algorithm>

void fillEuclidGates (Step* steps, int length, int hits, int rotation) noexcept
{
    if (steps == nullptr)
        return;

    const int n = std::clamp (length, 1, maxSteps);
    const int k = std::clamp (hits, 0, n);
    const int shift = rotation % n; // the same figure, without overflow for any rotation

    for (int i = 0; i < n; ++i)
    {
        // Step position counted from the rotation, wrapped non-negative: i=0, shift=2, n=8 gives
        // r=6.
        const int r = ((i - shift) % n + n) % n;
        // With n=8, k=3 this holds for r=0, 3 and 6 only.
        steps[i].on = k > 0 && (k * r) % n < k;
    }
}

void randomiseNotes (Step* steps, int length, int scaleIndex, uint32_t seed) noexcept
{
    if (steps == nullptr)
        return;

    int degrees[12] {};
    const int count = scaleDegrees (scaleIndex, degrees);
    const int n = std::clamp (length, 1, maxSteps);

    for (int i = 0; i < n; ++i)
    {
        // Distinct hash inputs per step give separate degree and octave draws.
        const float u1 = hashToUnit (hashCombine (seed, 3u * (uint32_t) i));
        const float u2 = hashToUnit (hashCombine (seed, 3u * (uint32_t) i + 1u));

        // Keeps the index below count if u1 reaches 1.
        const int d = std::clamp ((int) (u1 * (float) count), 0, count - 1);
        auto& step = steps[i];
        step.note = u2 < 0.3f ? 0 : degrees[d];
        step.oct = u2 > 0.85f ? 1 : (u2 < 0.05f ? -1 : 0);
    }
}
