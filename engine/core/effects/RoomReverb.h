#pragma once

#include "engine/core/support/Ramp.h"

#include <cstdint>
#include <vector>

// The framework's stereo reverb (juce::Reverb: eight damped combs in parallel and
// four all-passes in series per channel), with the same interface, the same state
// and the same arithmetic in the same order, but for one step: the combs' damping
// memories skip the framework's denormal guard, which leaves the samples equal to
// within rounding; and its tails end (see tailFloor) where the framework's ring on
// below -100 dB for good. What differs otherwise is the schedule: a run of samples
// goes through one filter at a time, and the sixteen combs step together four to
// a vector, instead of every filter taking its turn on every sample with an
// integer division to wrap its index.
class RoomReverb
{
public:
    // As juce::Reverb::Parameters, with its defaults, but for the freeze mode:
    // this room never holds its sound.
    struct Parameters
    {
        float roomSize = 0.5f; // 0..1, 1 the largest
        float damping = 0.5f;  // 0..1, 1 the most damped
        float wetLevel = 0.33f;
        float dryLevel = 0.4f;
        float width = 1.0f; // 0..1, 1 the widest
    };

    // Default parameters at 44.1 kHz, like a new juce::Reverb.
    RoomReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParams) noexcept;

    // Sizes the lines for the rate (allocates) and snaps the smoothed gains.
    void setSampleRate (double sampleRate);

    // Clears the lines and the comb filters' memories.
    void reset() noexcept;

    // Replaces left and right by the reverb's output (wet and dry mixed as set).
    void processStereo (float* left, float* right, int numSamples) noexcept;

    // The end of a tail. Unlike the framework's, this reverb does fall silent: the
    // lines' guard rounds to steps of 2^-27, and with a long room the combs settle
    // into rounding cycles of up to some 1e-7 that never die. So while the input is
    // at most tailFloor, a run whose every written value is at most tailFloor is
    // written as exact zeros (as are damping memories at most tailFloor).
    static constexpr float tailFloor = 2.0e-7f;

    // True when every line and damping memory is an exact zero: the reverb then
    // turns silence into silence and leaves its memories as they are.
    bool isSilent() const noexcept;

    // processStereo for an input of exact zeros (left and right all +0): on a
    // silent reverb the lines are neither read nor written and the output stays +0;
    // the line positions and smoothed gains move exactly as processStereo moves them.
    void processSilence (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;
    static constexpr int numCombLines = numCombs * numChannels; // left 0..7, right 8..15
    static constexpr int maxRun = 64;
    static constexpr int pad = 4; // floats a vector read may run past a line's end

    struct Line
    {
        std::vector<float> buffer; // size + pad floats
        int32_t size = 0;
        int32_t index = 0;

        void setSize (int32_t newSize);
        void clear() noexcept;
    };

    void processRun (float* left, float* right, int n) noexcept;
    // The steps of a run, in order.
    void readCombOutputs (const float* outputs[numCombLines], float (*wrapped)[maxRun + pad], int n) const noexcept;
    void runCombFeedback (float (*rows)[numCombLines], const float* input, const float* dampValues,
                          const float* feedbackValues, int n) noexcept;
    void writeCombRows (const float (*rows)[numCombLines], int n) noexcept;
    void runAllPasses (float (*sum)[maxRun + pad], int n) noexcept;
    void mixOutput (const float* outL, const float* outR, float* left, float* right, int n) noexcept;
    void updateDamping() noexcept;
    void run (float* left, float* right, int numSamples, bool silentInput) noexcept;
    // After a run of n samples (quietInput: none above tailFloor): the tail's end.
    void settleTail (int n, bool quietInput) noexcept;
    bool anyGainMoving() const noexcept;

    static constexpr float inputGain = 0.015f;

    Parameters parameters;
    Line combs[numCombLines];
    float combLast[numCombLines] {};
    Line allPasses[numChannels][numAllPasses];
    int32_t runLimit = maxRun; // no line shorter than a run: none is read after it is written within one
    int32_t longestLine = 1;
    int32_t quietSamples = 0; // samples written at most tailFloor in a row (at most longestLine)
    LinearRamp damping, feedback, dryGain, wetGain1, wetGain2;
};
