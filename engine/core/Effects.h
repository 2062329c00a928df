#pragma once

#include "engine/core/ParameterTable.h"
#include "engine/core/Ramp.h"
#include "engine/core/RoomReverb.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

// The stages after the panned voice: a tempo-synced ping-pong delay, the reverb
// with its own mix law, and the output gain ramp with its soft clipper.
// Everything here is audio-thread code once prepared: no allocation, no locks.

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
    int32_t lineLength = 0;     // ceil(5 s x rate) + 4 once prepared
    int32_t writePos = 0;       // next index written, 0 .. lineLength - 1
    float targetDelay = 1000.0f;
    // The tap read now; below 0: not set yet (first block after prepare). Held in
    // double so that the 60 ms glide still moves at long delays, where a float's
    // step (1/512 sample at 24000 samples) is larger than one glide increment.
    double currentDelay = -1.0;
    float nextDelay = 1000.0f;  // the tap being faded to
    float timeCoef = 0.001f;    // glide of small delay changes (60 ms)
    float smoothCoef = 0.01f;   // feedback and mix smoothing (15 ms)
    float fadePos = 0.0f;
    float fadeStep = 0.001f;    // 1 / (30 ms x rate)
    bool crossfading = false;
    float feedbackTarget = 0.0f;
    float mixTarget = 0.0f;
    float feedbackCurrent = 0.0f;
    float mixCurrent = 0.0f;
    float lowpassCoef = 1.0f;
    float highpassCoef = 0.0f;
    float lpL = 0.0f, lpR = 0.0f;
    float hpBaseL = 0.0f, hpBaseR = 0.0f;
    double toneFor = std::numeric_limits<double>::quiet_NaN(); // the tone and rate the two coefficients were worked out for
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
    void setBlockSettings (float delayTime, double bpm, float delayFeedback,
                           float delayTone, float delayMix) noexcept;

    // Adds the wet signal to n samples of left and right, in place. Does nothing
    // (the lines keep their content) while the mix is off and faded out.
    void process (float* left, float* right, int n) noexcept;

    // The same processing taken one sample at a time throughout. process() gives
    // the same samples, with a shortcut while nothing glides or fades.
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
    void run (float* left, float* right, int n, bool silentInput) noexcept;
    // After n samples were written: the tail's end (see tailFloor).
    void settleTail (int n) noexcept;
};

// Reverb ----------------------------------------------------------------------

// Room size 0.3 .. 0.95 from "reverbSize", damping from "reverbDamp"; the
// reverb always runs fully wet (wet 1, dry 0, width 1, no freeze).
RoomReverb::Parameters makeReverbParameters (float reverbSize, float reverbDamp) noexcept;

// Once per block: hands new parameters to the reverb only when the room size or
// the damping moved by more than 0.0001 from `lastHandedOver`, which then takes
// them. Returns true when it did. A "reverbMix" change never gets here.
bool handOverReverbParameters (RoomReverb& reverb, RoomReverb::Parameters& lastHandedOver,
                               float reverbSize, float reverbDamp) noexcept;

// "reverbMix" clamped to 0..1.
float reverbMixTargetFor (float reverbMix) noexcept;

// The reverb mix's one-pole coefficient (15 ms) at `rate`.
float reverbMixCoefficient (double rate) noexcept;

inline bool isReverbActive (float mixTarget, float mixSmoothed) noexcept
{
    return mixTarget > 0.0f || mixSmoothed >= 0.00001f;
}

// Two channels of scratch samples (sized in prepareToPlay).
struct StereoScratch
{
    std::vector<float> left, right;

    void setSize (int numSamples); // allocates; the samples become 0
    int capacity() const noexcept { return (int) std::min (left.size(), right.size()); }
};

// Per sub-block, after the delay: runs the reverb on a copy of left/right held in
// `scratch` and mixes it in with the smoothed mix m:
// out = in x (1 - 0.35 m) + wet x 0.55 m. Skipped entirely (the reverb's state
// untouched) while the mix is off and faded out.
void processReverb (RoomReverb& reverb, StereoScratch& scratch,
                    float* left, float* right, int n,
                    float mixTarget, float& mixSmoothed, float mixCoef) noexcept;

// The same for an input of exact zeros (left and right all +0) when the reverb is
// silent (RoomReverb::isSilent): the output stays +0; the reverb's clocks and
// smoothed gains and the smoothed mix move exactly as processReverb would move them.
void processReverbSilence (RoomReverb& reverb, float* left, float* right, int n,
                           float mixTarget, float& mixSmoothed, float mixCoef) noexcept;

// Output stage ----------------------------------------------------------------

using OutputGain = GainRamp;

// In prepareToPlay: a 30 ms multiplicative ramp, starting at the target.
void prepareOutputGain (OutputGain& gain, double rate, float outGainDb);

// Once per block: a new "outGain" starts a ramp; the same value changes nothing.
void setOutputGainTarget (OutputGain& gain, float outGainDb) noexcept;

// Identity up to 0.8, then 0.8 + 0.18 x tanh((|y| - 0.8) / 0.18): never beyond 0.98.
float softClip (float y) noexcept;

// Per sub-block, after the reverb: gain ramp and soft clip on both channels in
// place; blockPeak grows to the largest absolute output sample.
void processOutputStage (OutputGain& gain, float* left, float* right, int n, float& blockPeak) noexcept;

// The meter at a block's end: it falls by 0.8 per block and jumps to a new peak.
inline float meterPeakAfterBlock (float previous, float blockPeak) noexcept
{
    return std::max (0.8f * previous, blockPeak);
}

