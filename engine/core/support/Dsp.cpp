/*
 * Builds the shared sine table and its segment form once, in function-local statics, and turns a
 * smoothing time into a one-pole coefficient. sineSegments reads sineTable, so the table is built
 * first, and both pointers stay valid until the program ends.
 */
#include "engine/core/support/Dsp.h"

#include <array>

const float* sineTable() noexcept
{
    static const std::array<float, sineTableSize + 1> table = []
    {
        std::array<float, sineTableSize + 1> t {};
        constexpr double twoPi = 6.283185307179586476925286766559;
        for (int i = 0; i < sineTableSize; ++i)
            t[(size_t) i] = (float) std::sin (twoPi * i / sineTableSize);
        t[sineTableSize] = t[0];
        return t;
    }();
    return table.data();
}

const SineSegment* sineSegments() noexcept
{
    static const std::array<SineSegment, sineTableSize> segments = []
    {
        const float* t = sineTable();
        std::array<SineSegment, sineTableSize> s {};
        for (size_t i = 0; i < (size_t) sineTableSize; ++i)
            s[i] = { t[i], t[i + 1] - t[i] };
        return s;
    }();
    return segments.data();
}

float onePoleCoefficient (float timeMs, double sampleRate) noexcept
{
    if (timeMs <= 0.0f)
        return 1.0f;
    // For 10 ms at 48000 Hz: 1 - exp(-1/480) ≈ 0.00208.
    return (float) (1.0 - std::exp (-1.0 / ((double) timeMs * 0.001 * sampleRate)));
}
