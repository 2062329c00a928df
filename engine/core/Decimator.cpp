#include "engine/core/Decimator.h"

#include "engine/core/Silence.h"
#include "engine/core/Simd.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

void HalfBandDecimator::design (float normalisedTransitionWidth, float stopbandAmplitudeDb)
{
    // The coefficients as the framework's oversampling stage takes them: the first
    // coefficient of every direct-path all-pass, then of every delayed-path one but
    // the first (a plain delay).
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        normalisedTransitionWidth, stopbandAmplitudeDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int numStages = std::min ((int) coefficients.size(), maxStages);
    std::copy (coefficients.begin(), coefficients.begin() + numStages, alpha);
    delayedStages = numStages / 2;
    directStages = numStages - delayedStages;
    reset();
}

void HalfBandDecimator::reset() noexcept
{
    std::fill (std::begin (memory), std::end (memory), 0.0f);
    delay = 0.0f;
}

bool HalfBandDecimator::isSilent() const noexcept
{
    return allZeroBits (memory, directStages + delayedStages) && allZeroBits (&delay, 1);
}

// Both paths' all-passes over a run, their memories in locals. With the stage counts
// known where this is inlined, the loops unroll and the memories stay in registers.
// Scalar code throughout: packing the stages into vectors costs more shuffles than it saves.
template <int Direct, int Delayed>
BREVAKIN_SCALAR_CHAINS BREVAKIN_HOT void HalfBandDecimator::run (const float* in, float* out, int n) noexcept
{
    const int direct = Direct > 0 ? Direct : directStages;
    const int count = Direct > 0 ? Direct + Delayed : directStages + delayedStages;
    float a[maxStages], m[maxStages];
    std::copy (alpha, alpha + count, a);
    std::copy (memory, memory + count, m);
    float d = delay;

    for (int i = 0; i < n; ++i)
    {
        float input = in[2 * i];
        for (int s = 0; s < direct; ++s)
        {
            const float output = a[s] * input + m[s];
            m[s] = input - a[s] * output;
            input = output;
        }
        const float directOut = input;

        input = in[2 * i + 1];
        for (int s = direct; s < count; ++s)
        {
            const float output = a[s] * input + m[s];
            m[s] = input - a[s] * output;
            input = output;
        }

        out[i] = (d + directOut) * 0.5f;
        d = input;
    }

    std::copy (m, m + count, memory);
    delay = d;
}

void HalfBandDecimator::process (const float* in, float* out, int n) noexcept
{
    if (directStages == 3 && delayedStages == 3)
        run<3, 3> (in, out, n);
    else if (directStages == 2 && delayedStages == 2)
        run<2, 2> (in, out, n);
    else
        run<0, 0> (in, out, n); // any other design: the counts as they are

    // As the framework: memories too small to matter become 0 after each block.
    for (int s = 0; s < directStages + delayedStages; ++s)
        juce::dsp::util::snapToZero (memory[s]);
}

//==============================================================================
VoiceDecimator::VoiceDecimator (int factor)
    : oversampling (factor >= 4 ? 4 : 2),
      full ((size_t) (maxBlock * (factor >= 4 ? 4 : 2))),
      half ((size_t) (maxBlock * 2))
{
    toBase.design (0.06f, -75.0f);
    if (oversampling == 4)
        toHalf.design (0.12f, -65.0f);
}

void VoiceDecimator::reset() noexcept
{
    toBase.reset();
    toHalf.reset();
}

bool VoiceDecimator::isSilent() const noexcept
{
    return toBase.isSilent() && (oversampling != 4 || toHalf.isSilent());
}

void VoiceDecimator::process (float* out, int n) noexcept
{
    n = std::min (n, maxBlock);
    if (oversampling == 4)
    {
        toHalf.process (full.data(), half.data(), 2 * n);
        toBase.process (half.data(), out, n);
    }
    else
    {
        toBase.process (full.data(), out, n);
    }
}
