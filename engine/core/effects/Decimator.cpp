#include "engine/core/effects/Decimator.h"

#include "engine/core/support/Silence.h"
#include "engine/core/support/Simd.h"

#include <algorithm>
#include <iterator>

namespace
{
// The framework's designIIRLowpassHalfBandPolyphaseAllpassMethod for (0.06, -75 dB)
// and (0.12, -65 dB), to the bit: three direct-path stages, then the delayed path's;
// two and two.
constexpr float to1xCoefficients[] = {
    0x1.bc2664p-5f, 0x1.88480cp-2f, 0x1.7f585ap-1f, // direct
    0x1.930adp-3f,  0x1.257222p-1f, 0x1.d41e4ep-1f, // delayed
};
constexpr float to2xCoefficients[] = {
    0x1.21db7ap-4f, 0x1.06bde6p-1f, // direct
    0x1.080aa4p-2f, 0x1.a2776cp-1f, // delayed
};

// As the framework's snapToZero on x86: |x| <= 1e-8 (or NaN) becomes 0. On other
// processors the framework leaves the value as it is.
inline void snapToZero (float& x) noexcept
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
#else
    (void) x;
#endif
}
} // namespace

const HalfBandDesign halfBandTo1x { to1xCoefficients, (int) std::size (to1xCoefficients) };
const HalfBandDesign halfBandTo2x { to2xCoefficients, (int) std::size (to2xCoefficients) };

void HalfBandDecimator::design (HalfBandDesign d) noexcept
{
    const int numStages = std::clamp (d.count, 0, (int) maxStages);
    std::copy (d.coefficients, d.coefficients + numStages, alpha);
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
        snapToZero (memory[s]);
}

//==============================================================================
VoiceDecimator::VoiceDecimator (int factor)
    : oversampling (factor >= 4 ? 4 : 2),
      full ((size_t) (maxBlock * (factor >= 4 ? 4 : 2))),
      half ((size_t) (maxBlock * 2))
{
    toBase.design (halfBandTo1x);
    if (oversampling == 4)
        toHalf.design (halfBandTo2x);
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

//==============================================================================
int DecimatorStage::factorOf (int quality) noexcept
{
    return (int) choiceValueAt (qualityEntries, quality);
}

DecimatorStage::DecimatorStage()
    : oversamplers { VoiceDecimator (factorOf (Quality::eco2x)), VoiceDecimator (factorOf (Quality::hq4x)) }
{
}

void DecimatorStage::prepare (double) noexcept
{
    for (auto& decimator : oversamplers)
        decimator.reset();
}

void DecimatorStage::setBlockSettings (const BlockSettings& block) noexcept
{
    wantedOversampler = std::clamp ((int) block[pOversampling], 0, numQualities - 1);
}

void DecimatorStage::switchToWanted() noexcept
{
    activeOversampler = wantedOversampler;
    oversamplers[activeOversampler].reset();
}

void DecimatorStage::processSilence (float* down, int n) noexcept
{
    std::fill (down, down + n, 0.0f);
}
