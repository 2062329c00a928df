#pragma once

#include "engine/core/Stage.h"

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

// The decimator stage: "Eco 2x" and "HQ 4x" each with its decimator, the one in
// use and the one asked for. The voice renders into the active one's input at the
// full rate; process() takes it back to the host rate.
class DecimatorStage
{
public:
    static constexpr int numQualities = (int) std::size (qualityEntries);
    static constexpr int maxRun = VoiceDecimator::maxBlock;

    // The oversampling factor of a quality ("oversampling" index 0 or 1).
    static int factorOf (int quality) noexcept;

    DecimatorStage();

    // Both decimators' memories cleared (both are always ready, so that a switch
    // needs no allocation).
    void prepare (double rate) noexcept;

    // Once per block: the quality asked for, from "oversampling".
    void setBlockSettings (const BlockSettings& block) noexcept;
    bool switchWanted() const noexcept { return wantedOversampler != activeOversampler; }
    // The quality asked for becomes the one in use at once, its decimator cleared.
    void switchToWanted() noexcept;

    int factor() const noexcept { return oversamplers[activeOversampler].factor(); }
    float* input() noexcept { return oversamplers[activeOversampler].input(); }

    // The first n x factor() samples of input() down to n samples.
    void process (float* down, int n) noexcept { oversamplers[activeOversampler].process (down, n); }
    // True when the active decimator's memories are exact zeros.
    bool isSilent() const noexcept { return oversamplers[activeOversampler].isSilent(); }
    // process() for an input of exact zeros into a silent decimator: zeros out.
    void processSilence (float* down, int n) noexcept;

    int32_t activeOversampler = 0;
    int32_t wantedOversampler = 0;

private:
    VoiceDecimator oversamplers[numQualities];
};
