#pragma once

#include <cstdint>
#include <vector>

// The voice's way back to the host rate: a polyphase IIR half-band decimator with
// the arithmetic, in the same order, of the framework's oversampling stage
// (juce::dsp::Oversampling with filterHalfBandPolyphaseIIR), so that with the same
// coefficients it gives the same samples bit for bit. Its filter memories stay in
// registers through a run instead of going to memory on every sample.

// A half-band design: the first coefficient of every direct-path all-pass, then of
// every delayed-path one but the first (a plain delay), as the framework's stage
// takes them.
struct HalfBandDesign
{
    const float* coefficients;
    int count;
};

// The two designs the engine uses, as the framework's filter design works them out
// (written out here so that the core needs no framework; the unit tests check
// them against the framework's design).
extern const HalfBandDesign halfBandTo1x; // transition 0.06, -75 dB: the last stage
extern const HalfBandDesign halfBandTo2x; // transition 0.12, -65 dB: 4x to 2x

class HalfBandDecimator
{
public:
    // Takes a design's coefficients (at most 16) and clears the memories.
    void design (HalfBandDesign d) noexcept;

    void reset() noexcept;

    // True when every memory is an exact zero (+0): an input of zeros then gives
    // zeros out and leaves the memories as they are.
    bool isSilent() const noexcept;

    // 2 x n samples in, n out.
    void process (const float* in, float* out, int n) noexcept;

private:
    // Direct and Delayed: the stage counts, or 0 for the design's own counts.
    template <int Direct, int Delayed>
    void run (const float* in, float* out, int n) noexcept;

    static constexpr int maxStages = 16;
    float alpha[maxStages] {};
    float memory[maxStages] {};
    int32_t directStages = 0, delayedStages = 0;
    float delay = 0.0f;
};

// One or two half-band stages (2x or 4x) after the voice, with the buffer the voice
// renders into at the full rate.
class VoiceDecimator
{
public:
    static constexpr int maxBlock = 64; // base-rate samples per call

    // factor 2: one stage (transition 0.06, -75 dB); factor 4: a first stage from
    // 4x to 2x (0.12, -65 dB), then that one. Allocates.
    explicit VoiceDecimator (int factor);

    int factor() const noexcept { return oversampling; }
    float* input() noexcept { return full.data(); }

    void reset() noexcept;

    // True when both stages' memories are exact zeros (see HalfBandDecimator).
    bool isSilent() const noexcept;

    // The first n x factor samples of input() down to n samples at the base rate.
    void process (float* out, int n) noexcept;

private:
    int oversampling;
    HalfBandDecimator toBase, toHalf;
    std::vector<float> full, half;
};
