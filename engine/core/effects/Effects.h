#pragma once

#include "engine/core/ParameterTable.h"
#include "engine/core/support/Ramp.h"
#include "engine/core/effects/RoomReverb.h"
#include "engine/core/Stage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

// The stages after the panned voice: a tempo-synced ping-pong delay, the reverb
// with its own mix law, and the output gain ramp with its soft clipper, each with
// the protocol of Stage.h. Everything here is audio-thread code once prepared: no
// allocation, no locks.

// Delay time in quarter notes for each "delayTime" choice.
inline constexpr auto delayBeats = choiceValues<double> (delayTimeEntries);

// Stereo ping-pong delay with a tone filter and saturation in its feedback path.
// The input enters the left line only; each tap feeds the other line, so the
// echoes alternate left, right, left...
struct PingPongDelay
{
    static constexpr int maxRun = 64; // samples processed in one go, the scratch buffers' size

    double sampleRate = 44100.0;
    std::vector<float> lineL;
    std::vector<float> lineR;
    int32_t lineLength = 0; // ceil(5 s x rate) + 4 once prepared
    int32_t writePos = 0;   // next index written, 0 .. lineLength - 1
    float targetDelay = 1000.0f;
    // The tap read now; below 0: not set yet (first block after prepare). Held in
    // double so that the 60 ms glide still moves at long delays, where a float's
    // step (1/512 sample at 24000 samples) is larger than one glide increment.
    double currentDelay = -1.0;
    float nextDelay = 1000.0f; // the tap being faded to
    float timeCoef = 0.001f;   // glide of small delay changes (60 ms)
    float smoothCoef = 0.01f;  // feedback and mix smoothing (15 ms)
    float fadePos = 0.0f;
    float fadeStep = 0.001f; // 1 / (30 ms x rate)
    bool crossfading = false;
    float feedbackTarget = 0.0f;
    float mixTarget = 0.0f;
    float feedbackCurrent = 0.0f;
    float mixCurrent = 0.0f;
    float lowpassCoef = 1.0f;
    float highpassCoef = 0.0f;
    float lpL = 0.0f, lpR = 0.0f;
    float hpBaseL = 0.0f, hpBaseR = 0.0f;
    double toneFor =
        std::numeric_limits<double>::quiet_NaN(); // the tone and rate the two coefficients were worked out for
    double toneRate = 0.0;

    // The end of a tail: a run whose every written value is at most tailFloor
    // (-140 dB) is written as exact zeros, and filter memories at most tailFloor
    // become 0, so that a dying echo ends in silence instead of decaying for
    // minutes toward the denormal range. quietSamples counts the samples written
    // since the last louder one (at most lineLength: then every cell is 0).
    static constexpr float tailFloor = 1.0e-7f;
    int32_t quietSamples = 0;

    // The only place that allocates: sizes and clears the lines for `rate`,
    // sets the coefficients and snaps feedback and mix to their last targets.
    void prepare (double rate);

    // Once per block. delayTime is the raw "delayTime" choice value, bpm the
    // block's tempo; the other arguments are the raw parameter values.
    void setBlockSettings (float delayTime, double bpm, float delayFeedback, float delayTone, float delayMix) noexcept;
    void setBlockSettings (const BlockSettings& block) noexcept
    {
        setBlockSettings (block[pDelayTime], block.bpm, block[pDelayFeedback], block[pDelayTone], block[pDelayMix]);
    }

    // Adds the wet signal to n samples of left and right, in place. Does nothing
    // (the lines keep their content) while the mix is off and faded out.
    void process (float* left, float* right, int n) noexcept;

    // The same processing taken one sample at a time throughout (the schedule
    // process() takes while anything glides or fades). process() gives the same
    // samples; the held schedule runs four samples at a time.
    void processEachSample (float* left, float* right, int n) noexcept;

    // True while process() does any work.
    bool isActive() const noexcept { return mixTarget > 0.0f || mixCurrent >= 0.00001f; }

    // True when both lines and the four filter memories are exact zeros: the delay
    // then turns silence into silence and leaves its memories as they are.
    bool isSilent() const noexcept;

    // process() for an input of exact zeros (left and right all +0): on a silent
    // delay the lines are neither read nor written, the output stays +0, and what
    // still moves (write position, mix, feedback, tap glide and crossfade) moves
    // exactly as process() would move it. On a delay that is not silent, process().
    void processSilence (float* left, float* right, int n) noexcept;

    // The line's value delaySamples (>= 1) before writePos, linearly interpolated.
    float read (const std::vector<float>& line, float delaySamples) const noexcept;

private:
    // True when, for the next n samples, mix, feedback and tap hold still and no
    // tap reads a sample written within them.
    bool holdsStill (int n) const noexcept;
    void processHeld (float* left, float* right, int n) noexcept;
    void readHeldTaps (float* tapL, float* tapR, int n) const noexcept;
    void writeHeld (float* left, float* right, const float* wetL, const float* wetR, int n) noexcept;
    void runEachSample (float* left, float* right, int n) noexcept;
    // The schedules of one arithmetic: held runs four samples at a time where
    // nothing moves; silence into a silent delay only moving the write position;
    // or every run sample by sample.
    enum class Schedule
    {
        fastest,
        silentInput,
        eachSample
    };
    void run (float* left, float* right, int n, Schedule schedule) noexcept;
    // After n samples were written: the tail's end (see tailFloor).
    void settleTail (int n) noexcept;
};

// Reverb ----------------------------------------------------------------------

// Room size 0.3 .. 0.95 from "reverbSize", damping from "reverbDamp"; the
// reverb always runs fully wet (wet 1, dry 0, width 1).
RoomReverb::Parameters makeReverbParameters (float reverbSize, float reverbDamp) noexcept;

// Two channels of scratch samples (sized in prepare).
struct StereoScratch
{
    std::vector<float> left, right;

    void setSize (int numSamples); // allocates; the samples become 0
    int capacity() const noexcept { return (int) std::min (left.size(), right.size()); }
};

// The reverb, run on a copy of the signal after the delay and mixed back in with
// its own smoothed mix m: out = in x (1 - 0.35 m) + wet x 0.55 m.
struct ReverbStage
{
    static constexpr int maxRun = 64; // the scratch copy's size; longer runs go in pieces

    RoomReverb reverb;
    // The parameters last handed to the reverb; room size and damping -1 until the
    // first block, which therefore always hands its parameters over.
    RoomReverb::Parameters reverbParams = unsetParameters();
    float reverbMixTarget = 0.0f, reverbMixSmoothed = 0.0f;
    float reverbMixCoef = 0.01f; // 15 ms once prepared
    StereoScratch reverbBuffer;

    // Allocates: the reverb's lines for `rate`, cleared; the mix coefficient; the
    // scratch copy. The last parameters handed over and the smoothed mix stay.
    void prepare (double rate);

    // Once per block: "reverbMix" clamped to 0..1 as the mix target; the room size
    // and damping go to the reverb only when one moved by more than 0.0001 from
    // what it last took (returns true when they did). The mix never hands over.
    bool setBlockSettings (float reverbSize, float reverbDamp, float reverbMix) noexcept;
    void setBlockSettings (const BlockSettings& block) noexcept
    {
        setBlockSettings (block[pReverbSize], block[pReverbDamp], block[pReverbMix]);
    }

    // True while process() does any work; otherwise a run passes untouched and the
    // reverb's state does not change.
    bool isActive() const noexcept { return reverbMixTarget > 0.0f || reverbMixSmoothed >= 0.00001f; }

    // True when the reverb's lines and memories are exact zeros (RoomReverb::isSilent).
    bool isSilent() const noexcept { return reverb.isSilent(); }

    void process (float* left, float* right, int n) noexcept;

    // process() for an input of exact zeros into a silent reverb: the output stays
    // +0; the reverb's clocks and gains and the smoothed mix move as process() moves them.
    void processSilence (float* left, float* right, int n) noexcept;

private:
    static RoomReverb::Parameters unsetParameters() noexcept
    {
        RoomReverb::Parameters p;
        p.roomSize = p.damping = -1.0f;
        p.wetLevel = p.dryLevel = p.width = 0.0f;
        return p;
    }

    // The mix over a run of n samples: mix (from, to, m) for the samples from..to
    // that take the mix m (all n of them while the mix is at rest).
    template <typename Mix>
    void followMix (int n, Mix mix) noexcept;
};

// Output stage ----------------------------------------------------------------

using OutputGain = GainRamp;

// Identity up to 0.8, then 0.8 + 0.18 x tanh((|y| - 0.8) / 0.18): never beyond 0.98.
float softClip (float y) noexcept;

// The output gain ramp and the soft clip on both channels, and the block's peak.
struct OutputStage
{
    OutputGain outputGain;
    float blockPeak = 0.0f; // the largest absolute output sample since the block's settings

    // A 30 ms multiplicative ramp, at its target.
    void prepare (double rate);
    // The gain at "outGain" at once, without a ramp.
    void startAt (float outGainDb) noexcept;
    // A new "outGain" starts a ramp; the same value changes nothing.
    void setOutputGain (float outGainDb) noexcept;

    // Once per block: the new gain target; the block's peak starts at 0.
    void setBlockSettings (const BlockSettings& block) noexcept
    {
        setOutputGain (block[pOutGain]);
        blockPeak = 0.0f;
    }

    // Gain and clip in place; blockPeak grows to the largest absolute output sample.
    void process (float* left, float* right, int n) noexcept;

    // The stage holds no memory: zeros in give zeros out.
    bool isSilent() const noexcept { return true; }
    bool isActive() const noexcept { return outputGain.isSmoothing(); }

    // Zeros times any gain are zeros: only a moving gain has to take its steps.
    void processSilence (float* left, float* right, int n) noexcept
    {
        if (outputGain.isSmoothing())
            process (left, right, n);
    }
};

// The meter at a block's end: it falls by 0.8 per block and jumps to a new peak.
inline float meterPeakAfterBlock (float previous, float blockPeak) noexcept
{
    return std::max (0.8f * previous, blockPeak);
}
