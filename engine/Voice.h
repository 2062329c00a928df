#pragma once

#include "engine/Dsp.h"
#include "engine/ParameterTable.h"

#include <cstdint>
#include <limits>

// The monophonic two-operator FM voice: oscillator A (carrier) and B (modulator),
// feedback, two routings, a 12/24 dB state-variable filter, drives, an amplitude
// and a modulation envelope, glide. It renders 2 or 4 oversampled samples per
// base-rate sample.

// Ratio of B to A for each "oscBRatio" choice.
inline constexpr auto ratioTable = choiceValues<float> (ratioEntries);
constexpr int numRatios = (int) ratioTable.size();

// The summed LFO and lane modulation of one base-rate sample. A default record
// leaves the sound unmodulated.
struct VoiceModulation
{
    float pitch = 0.0f;     // semitones added to A's pitch
    float fmIndex = 0.0f;   // added to the FM index (radians)
    float ratio = 0.0f;     // octaves added to the log2 of the ratio
    int32_t ratioStep = 0;  // steps added to the ratio choice (fixed ratios only)
    float feedback = 0.0f;
    float cutoff = 0.0f;    // semitones added to the cutoff pitch
    float resonance = 0.0f;
    float shapeA = 0.0f;
    float shapeB = 0.0f;
    float oscMix = 0.0f;
    float drive = 0.0f;     // filter drive
    float amp = 1.0f;       // gain multiplier; below 0 counts as 0
};

// How one oscillator morphs from sine (0) through triangle (0.5) to a saturated sine (1).
struct OscShape
{
    float sineWeight = 1.0f;
    float triangleWeight = 0.0f;
    float saturationWeight = 0.0f;
    float saturationDrive = 2.0f;
    float saturationNorm = 1.0f;
};

OscShape makeOscShape (float shape) noexcept; // shape already limited to 0..1

// One oscillator sample at a phase in cycles: the weighted sine, triangle and
// saturated sine (the stages with weight 0 are skipped).
// The same from the table sine at that phase, already looked up.
inline float oscillatorWaveFromSine (const OscShape& s, float sine, float phase) noexcept
{
    float v = sine * s.sineWeight;
    if (s.triangleWeight > 0.0f)
        v += s.triangleWeight * triangleWave (phase);
    if (s.saturationWeight > 0.0f)
        v += s.saturationWeight * fastTanh (s.saturationDrive * sine) * s.saturationNorm;
    return v;
}

// Four samples of the same, lane by lane.
BREVAKIN_INLINE inline Vec4 oscillatorWaveFromSine4 (const OscShape& s, Vec4 sine, Vec4 phase) noexcept
{
    Vec4 v = sine * splat (s.sineWeight);
    if (s.triangleWeight > 0.0f)
        v += splat (s.triangleWeight) * triangleWave4 (phase);
    if (s.saturationWeight > 0.0f)
        v += splat (s.saturationWeight) * fastTanh4 (splat (s.saturationDrive) * sine) * splat (s.saturationNorm);
    return v;
}

inline float oscillatorWave (const OscShape& s, const float* table, float phase) noexcept
{
    return oscillatorWaveFromSine (s, tableSine (table, phase), phase);
}

// One trapezoidal state-variable stage (cutoff g, damping k) as the linear map it
// is on its two memories s = (s0, s1). Per sample, with x the stage's input and
// u = (in0 x, in1 x):
//   s' = (s + u) + Q s,   Q = [d00 m01; m10 d11]
//   bp = (s0 + s0') / 2,  lp = (s1 + s1') / 2
// which is bp = a (g (x - s1) + s0), lp = s1 + g bp, s0' = 2 bp - s0, s1' = 2 lp - s1
// with a = 1 / ((k + g) g + 1). Q holds the map's departures from the identity
// (d00 = 2a - 2, d11 = -2 a g^2), which keep the low cutoffs' small values exact
// to a few roundings. The memories advance two samples at a time, so that they
// wait on one product and two sums per pair:
//   s'' = (s + w) + P s,  P = 2Q + Q^2,  w = (u + u+) + Q u  (u+ the next sample's)
// and s' = (s + u) + Q s, off that path, gives the taps of the first sample.
struct FilterStage
{
    float in0 = 0.0f, in1 = 0.0f;
    float d00 = 0.0f, m01 = 0.0f, m10 = 0.0f, d11 = 0.0f;
    float p00 = 0.0f, p01 = 0.0f, p10 = 0.0f, p11 = 0.0f;
};

// The stage with damping k at cutoff g, a = 1 / ((k + g) g + 1) as the caller has it.
FilterStage makeFilterStage (float a, float g, float k) noexcept;

struct FilterTaps
{
    float bp, lp;
};

// Two samples of a stage (inputs x and next): advances s0 and s1 by both and gives
// each sample's band-pass and low-pass outputs. Every render path goes through
// this, so all of them give the same bits.
BREVAKIN_INLINE inline void advanceFilterPair (float& s0, float& s1, float x, float next, const FilterStage& c,
                                               FilterTaps& first, FilterTaps& second) noexcept
{
    const float u0 = c.in0 * x, u1 = c.in1 * x;
    const float w0 = (u0 + c.in0 * next) + (c.d00 * u0 + c.m01 * u1);
    const float w1 = (u1 + c.in1 * next) + (c.m10 * u0 + c.d11 * u1);
    const float h0 = (s0 + u0) + (c.d00 * s0 + c.m01 * s1);
    const float h1 = (s1 + u1) + (c.m10 * s0 + c.d11 * s1);
    const float n0 = (s0 + w0) + (c.p00 * s0 + c.p01 * s1);
    const float n1 = (s1 + w1) + (c.p10 * s0 + c.p11 * s1);
    first = FilterTaps { (s0 + h0) * 0.5f, (s1 + h1) * 0.5f };
    second = FilterTaps { (h0 + n0) * 0.5f, (h1 + n1) * 0.5f };
    s0 = n0;
    s1 = n1;
}

// Everything the oversampled loop of one render call needs, derived once per call.
struct VoiceCallValues
{
    float carrierHz = 0.0f;  // before the frequency limit
    float incA = 0.0f, incB = 0.0f;
    float index = 0.0f;      // 0..12 radians
    float indexCycles = 0.0f;
    float feedbackHalf = 0.0f;
    float cross = 0.0f;      // A's modulation of B ("A <> B")
    float mix = 0.0f;
    float cutoffHz = 0.0f;   // after its limits
    float g = 0.0f;
    float k1 = 0.0f, k2 = 1.4142135f; // the stages' damping
    FilterStage stage1, stage2; // the two stages as the render loops run them
    float driveGain = 1.0f, driveNorm = 1.0f, driveMix = 0.0f;
    float outGain = 1.0f, outNorm = 1.0f, outMix = 0.0f;
    OscShape shapeA, shapeB;
};

struct Voice
{
    // Parameter fields: the block's snapshot of the parameter of the same name.
    bool legato = true;
    float glide = 0.0f;
    float velSens = 0.5f;
    float oscAShape = 0.0f;
    float oscBShape = 0.0f;
    float oscACoarse = 0.0f;
    float oscAFine = 0.0f;
    float oscBFine = 0.0f;
    float oscMix = 0.0f;
    int32_t oscBRatio = 1;
    bool oscBFree = false;
    float oscBFreeRatio = 1.41f;
    float fmIndex = 1.5f;
    float fmFeedback = 0.0f;
    int32_t fmMode = 0;
    float modAttack = 0.5f, modDecay = 250.0f;
    float modCurve = -0.4f;
    float modToIndex = 0.0f;
    float modToCutoff = 0.0f;
    float modToPitch = 0.0f;
    int32_t filterType = 0;
    int32_t filterSlope = 0;
    float cutoff = 20000.0f;
    float resonance = 0.1f;
    float filterEnv = 0.0f;
    float filterDrive = 0.0f;
    float keyTrack = 0.0f;
    float ampAttack = 0.5f, ampDecay = 300.0f, ampSustain = 0.8f, ampRelease = 60.0f;
    float fxDrive = 0.0f;
    float accent = 0.5f;

    // Rates and oversampling.
    double glideRate = 44100.0;
    double renderRate = 88200.0;
    int32_t oversampleFactor = 2;
    double ampEnvRate = 44100.0;

    // Amplitude envelope: stage 0 idle, 1 attack, 2 decay, 3 sustain, 4 release.
    int32_t ampStage = 0;
    float ampLevel = 0.0f;
    float ampAttackStep = 1.0f;
    float ampDecayFactor = 0.99f;
    float ampReleaseFactor = 0.99f;
    float sustainLevel = 1.0f;
    float sustainCoef = 0.01f;

    // Modulation envelope (attack, then a curved decay to 0; ignores the gate).
    double modEnvRate = 44100.0;
    float modLevel = 0.0f;
    float modDecayPhase = 1.0f;
    float modAttackStep = 1.0f;
    float modDecayStep = 0.001f;
    float modCurveExponent = 1.0f;
    bool modAttacking = false;

    // Signal state.
    float filterState[4] {};
    float phaseA = 0.0f, phaseB = 0.0f;
    float lastA = 0.0f;
    float lastB = 0.0f, prevB = 0.0f;

    // Note state.
    float currentPitch = 60.0f;
    float targetPitch = 60.0f;
    float glideFactor = 1.0f;
    int32_t note = 60;
    bool tied = false;
    bool sliding = false;
    bool gate = false;
    bool noteActive = false;
    bool accentOn = false;
    bool smoothingReady = false;
    float velocityGain = 1.0f;
    float lastGain = 0.0f;
    float lkIdx = std::numeric_limits<float>::quiet_NaN();
    float lkCut = std::numeric_limits<float>::quiet_NaN();

    // Smoothing and readouts.
    float slowCoef = 0.01f;
    float fastCoef = 0.1f;
    float ratioLog2 = 0.0f;
    float pitchOffset = 0.0f;
    float indexSmoothed = 0.0f;
    float feedbackSmoothed = 0.0f, shapeASmoothed = 0.0f, shapeBSmoothed = 0.0f, mixSmoothed = 0.0f;
    float cutoffPitch = 100.0f;
    float resonanceSmoothed = 0.0f, driveSmoothed = 0.0f, fxDriveSmoothed = 0.0f;
    float routingBlend = 0.0f;
    float lowpassWeight = 1.0f, bandpassWeight = 0.0f, highpassWeight = 0.0f;
    float slopeBlend = 0.0f;
    float filterEnvSmoothed = 0.0f, modToIndexSmoothed = 0.0f, modToCutoffSmoothed = 0.0f, modToPitchSmoothed = 0.0f;
    float effectiveIndex = 0.0f;
    float carrierHz = 130.8f;

    //==========================================================================
    // Lifecycle, called by the processor.

    // prepareToPlay: rates, smoothing coefficients, the voice back at rest.
    // Pitches, glide, locks, velocity gain and the smoothed values are kept.
    void prepare (double hostRate, int factor) noexcept;

    // The oversampler switch: the factor and the oversampled rate, nothing else.
    void setOversampleFactor (int factor) noexcept;

    // Once per block: copies the voice's parameters from the block's snapshot of
    // plain values (indexed like the processor's parameter pointers) and derives
    // the envelope steps, factors and the glide factor from them.
    void setParameters (const float* plainValues) noexcept;

    // The per-block derivations alone, from the parameter fields as they are.
    void updateBlockFields() noexcept;

    // A note-on (fresh or tied). Returns true when the LFOs with retrigger on must
    // restart: the note is fresh or legato is off.
    bool startNote (int noteNumber, float velocity, bool isAccented, bool slide, float indexLock, float cutoffLock) noexcept;

    // A note-off: closes the gate; a sounding note goes to its release.
    void releaseNote() noexcept;

    // Advances the voice by one base-rate sample and writes `oversampleFactor`
    // samples to out.
    void render (const VoiceModulation& mod, float* out) noexcept;

    // The same as numCalls calls of render, call i with mods[i] (or, when mods is
    // null, with the unmodulated record) writing to out + i x `oversampleFactor`.
    void renderBlock (const VoiceModulation* mods, int numCalls, float* out) noexcept;

    // The per-call values for envelope levels e (amp) and m (mod) and accent
    // factor k, from the smoothed state as it is.
    VoiceCallValues callValues (float e, float m, float k) const noexcept;

private:
    template <int Factor>
    void renderCalls (const VoiceModulation* mods, int numCalls, float* out) noexcept;
    // One call; returns true when it sounded and every later unmodulated call would
    // repeat it exactly (settled envelopes, glide and smoothing, the same gain).
    template <int Factor>
    bool renderCall (const VoiceModulation& mod, float* out, bool unmodulated) noexcept;
    bool nextCallRepeats (const float* targets) const noexcept;
    bool restsUnmodulated() const noexcept;
    // The oscillators and the filter for `calls` calls with the same per-call values.
    template <int Factor>
    void renderSounding (const VoiceCallValues& v, float gain, float gainStep, float* out, int calls) noexcept;
    template <int Factor, bool Feedback, bool Cross>
    void renderSamples (const VoiceCallValues& v, float gain, float gainStep, float* out, int calls) noexcept;
    static constexpr int stretchCalls = 64;
    // Low pass only: the band- and high-pass weights and the slope blend at +0.
    template <int Factor, bool Feedback, bool LowpassOnly>
    void renderStretch (const VoiceCallValues& v, float gain, float* out, int calls) noexcept;
    bool lowpassOnly (const VoiceCallValues& v) const noexcept;

    // The per-call values of the last sounding call with everything they were
    // derived from: a call whose inputs are the same bit for bit reuses them.
    static constexpr int numSmoothed = 20;
    static constexpr int numCallInputs = 22;
    float lastCallInputs[numCallInputs] {};
    bool lastCallValid = false;
    VoiceCallValues lastCall;

    // Results of the costlier per-call functions with the inputs they were computed
    // from, reused while those inputs hold still (a held note with settled smoothing).
    struct Memo
    {
        float ratioInput = std::numeric_limits<float>::quiet_NaN(), ratioLog = 0.0f;
        float cutoffInput = std::numeric_limits<float>::quiet_NaN(), cutoffNote = 0.0f;
        float tanInput = std::numeric_limits<float>::quiet_NaN(), tanValue = 0.0f;
        float shapeAInput = std::numeric_limits<float>::quiet_NaN(), shapeBInput = std::numeric_limits<float>::quiet_NaN();
        OscShape shapeA, shapeB;
        float driveInput = std::numeric_limits<float>::quiet_NaN(), driveNorm = 1.0f;
        float outDriveInput = std::numeric_limits<float>::quiet_NaN(), outNorm = 1.0f;
    };
    mutable Memo memo;
};
