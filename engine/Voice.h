#pragma once

#include "engine/ParameterTable.h"
#include "engine/VoiceBlocks.h"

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

// The sound of a call as the smoothed values set it: worked out again only when
// one of them moves.
struct VoiceTone
{
    OscShape shapeA, shapeB;
    float mix = 0.0f;
    float feedbackHalf = 0.0f;
    float k1 = 2.0f;         // the first filter stage's damping (resonance)
    FilterResponse response;
    float slope = 0.0f;      // 0 for 12 dB, 1 for 24 dB
    Saturation drive, outDrive;
};

// The frequencies of a call and what follows from them, from the envelopes and the
// smoothed values: worked out for every call.
struct VoiceCallFrequencies
{
    float carrierHz = 0.0f;  // before the frequency limit
    float incA = 0.0f, incB = 0.0f;
    float index = 0.0f;      // 0..12 radians
    float indexCycles = 0.0f;
    float cross = 0.0f;      // A's modulation of B ("A <> B")
    float cutoffHz = 0.0f;   // after its limits
    float g = 0.0f;
};

// Everything the oversampled loop of one render call needs.
struct VoiceCallValues : VoiceCallFrequencies
{
    VoiceTone tone;
    FilterStage stage1, stage2; // stage 1 with the resonance, stage 2 a fixed Butterworth stage
};

struct Voice
{
    // Parameter fields: the block's snapshot of the parameter of the same name.
    bool legato = true;
    float glide = 0.0f, velSens = 0.5f, accent = 0.5f;
    float oscAShape = 0.0f, oscACoarse = 0.0f, oscAFine = 0.0f;
    float oscBShape = 0.0f, oscBFine = 0.0f, oscMix = 0.0f;
    int32_t oscBRatio = 1;
    bool oscBFree = false;
    float oscBFreeRatio = 1.41f;
    float fmIndex = 1.5f, fmFeedback = 0.0f;
    int32_t fmMode = 0;
    float modAttack = 0.5f, modDecay = 250.0f, modCurve = -0.4f;
    float modToIndex = 0.0f, modToCutoff = 0.0f, modToPitch = 0.0f;
    int32_t filterType = 0, filterSlope = 0;
    float cutoff = 20000.0f, resonance = 0.1f, filterEnv = 0.0f, filterDrive = 0.0f, keyTrack = 0.0f;
    float ampAttack = 0.5f, ampDecay = 300.0f, ampSustain = 0.8f, ampRelease = 60.0f;
    float fxDrive = 0.0f;

    // Rates (the host's, and the oversampled one the oscillators and the filter run at).
    double glideRate = 44100.0, ampEnvRate = 44100.0, modEnvRate = 44100.0;
    double renderRate = 88200.0;
    int32_t oversampleFactor = 2;

    AmpEnvelope amp;
    ModEnvelope modEnv;
    SmoothingBank smooth;

    // Signal state.
    float filterState[4] {};
    float phaseA = 0.0f, phaseB = 0.0f;
    float lastA = 0.0f, lastB = 0.0f, prevB = 0.0f;

    // Note state.
    float currentPitch = 60.0f, targetPitch = 60.0f, glideFactor = 1.0f;
    int32_t note = 60;
    bool tied = false, sliding = false, gate = false, noteActive = false, accentOn = false;
    bool smoothingReady = false;
    float velocityGain = 1.0f, lastGain = 0.0f;
    float lkIdx = std::numeric_limits<float>::quiet_NaN();
    float lkCut = std::numeric_limits<float>::quiet_NaN();

    // Readouts.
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
    // plain values (indexed by ParamIndex) and derives the envelope steps, factors
    // and the glide factor from them.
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
    // Returns true when every call was silent: out holds +0 only.
    bool renderBlock (const VoiceModulation* mods, int numCalls, float* out) noexcept;

    // The per-call values for envelope levels e (amp) and m (mod) and accent
    // factor k, from the smoothed values as they are.
    VoiceCallValues callValues (float e, float m, float k) const noexcept;
    VoiceTone currentTone() const noexcept;

    // True when an unmodulated call would leave the voice exactly as it is and
    // sound nothing, and so would any number of them. It sets that call's targets
    // (which every call sets afresh anyway).
    bool restsInSilence() noexcept;

private:
    // A run of calls as the audio loops read it: each call's own values, with its
    // tone and its filter stages among those of the run (a new one only where they
    // change, which is rarely for the tone).
    static constexpr int maxRun = 64;
    struct Call
    {
        float incA, incB, indexCycles, cross;
        float gain, gainStep; // the gain before the call's first sample, its step per sample
        int16_t tone, filter;
        bool silent;
    };
    struct FilterPair
    {
        FilterStage stage1, stage2;
    };
    Call runCalls[maxRun];
    VoiceTone runTones[maxRun];
    FilterPair runFilters[maxRun];
    int numRunTones = 0, numRunFilters = 0;
    float runFilterG = 0.0f, runFilterK = 0.0f; // the last filter pair's inputs

    // The control side of up to maxRun calls: envelopes, glide, targets, smoothing,
    // each call's values. Returns the number of calls done; when it is below
    // numCalls the voice came to rest and every later call repeats the last one.
    int runControl (const VoiceModulation* mods, int numCalls) noexcept;
    void setTargets (const VoiceModulation& mod) noexcept;
    // The call's values beyond its tone and its filter stages.
    void deriveCall (float e, float m, float k, VoiceCallFrequencies& v) const noexcept;
    void recordCall (float e, float m, float k, bool toneMoved, Call& call) noexcept;
    VoiceTone tone;
    bool toneValid = false;
    // calls[i] with its tone and filter, as the audio loops take them.
    const VoiceTone& toneOf (const Call& c) const noexcept { return runTones[c.tone]; }
    const FilterPair& filterOf (const Call& c) const noexcept { return runFilters[c.filter]; }
    bool resting() const noexcept;
    bool silentCall (float gain) const noexcept;
    float glideCoefficient (bool slide) const noexcept;
    // The oscillators, the filter and the drives for `calls` calls; call i takes its
    // values from values[i x stride].
    void renderAudio (const Call* values, int stride, int calls, float* out) noexcept;
    template <int Factor>
    void renderAudioAt (const Call* values, int stride, int calls, float* out) noexcept;
    // The same for calls that all share one value record, without cross-modulation
    // and with a constant gain (a held note at rest): B's chain when it has
    // feedback, the oscillators four samples at a time, then the filter, then the
    // output drive.
    template <int Factor, bool Feedback>
    void renderHeld (const Call& values, int calls, float* __restrict out) noexcept;
    void storeFilterState (float s0, float s1, float s2, float s3) noexcept;
    template <int Factor, bool Feedback, bool Cross>
    void renderSamples (const Call* values, int stride, int calls, float* __restrict out) noexcept;

    // The costlier functions of a call (logarithms, powers of two, the filter's
    // tangent), worked out again only when their input changes.
    struct Memo
    {
        LastResult ratioLog, cutoffNote, tan;
        LastResult carrier, ratio, cutoff; // the three powers of two
    };
    mutable Memo memo;
    // The inputs of the block fields when they were last worked out.
    static constexpr int numBlockInputs = 12;
    double blockInputs[numBlockInputs] {};
    bool blockInputsValid = false;
};
