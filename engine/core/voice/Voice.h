#pragma once

#include "engine/core/ParameterTable.h"
#include "engine/core/modulation/VoiceModulation.h"
#include "engine/core/voice/VoiceBlocks.h"
#include "engine/core/voice/VoiceSignal.h"

#include <cstdint>
#include <limits>

// The monophonic two-operator FM voice: oscillator A (carrier) and B (modulator),
// feedback, two routings, a 12/24 dB state-variable filter, drives, an amplitude
// and a modulation envelope, glide. It renders 2 or 4 oversampled samples per
// base-rate sample.

// Ratio of B to A for each "oscBRatio" choice.
inline constexpr auto ratioTable = choiceValues<float> (ratioEntries);
constexpr int numRatios = (int) ratioTable.size();

// The frequencies of a call and what follows from them, from the envelopes and the
// smoothed values: worked out for every call (for one call, or four at once).
template <typename T>
struct CallFrequencies
{
    T carrierHz {}; // before the frequency limit
    T incA {}, incB {};
    T index {}; // 0..12 radians
    T indexCycles {};
    T cross {};    // A's modulation of B ("A <> B")
    T cutoffHz {}; // after its limits
    T g {};
};
using VoiceCallFrequencies = CallFrequencies<float>;

// Everything the oversampled loop of one render call needs.
struct VoiceCallValues : VoiceCallFrequencies
{
    VoiceTone tone;
    FilterStage stage1, stage2; // stage 1 with the resonance, stage 2 a fixed Butterworth stage
};

struct Voice : VoiceSignal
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

    // The signal state (filterState, the phases, lastA, lastB, prevB) is the
    // signal path's (VoiceSignal).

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
    bool startNote (int noteNumber, float velocity, bool isAccented, bool slide, float indexLock,
                    float cutoffLock) noexcept;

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

    // True when the next call would sound: a note is on, or still dying away.
    bool sounding() const noexcept { return ! silentCall (0.0f); }

    // What a note started now would begin with, from the parameter fields alone (no
    // modulation, no step lock, the mod envelope at rest): its FM index, and B's
    // ratio to A with the fine detune. The readouts of a voice that sounds nothing.
    float startingIndex() const noexcept;
    float startingRatio() const noexcept;

private:
    // A run of calls as the audio loops read it: each call's own values, with its
    // tone and its filter stages among those of the run (a new one only where they
    // change, which is rarely for the tone).
    static constexpr int maxRun = VoiceSignal::maxCalls;
    VoiceCall runCalls[maxRun];
    VoiceTone runTones[maxRun];
    FilterPair runFilters[maxRun];
    int numRunTones = 0, numRunFilters = 0;
    float runFilterG = 0.0f, runFilterK = 0.0f; // the last filter pair's inputs

    // The control side of up to maxRun calls: envelopes, glide, targets, smoothing,
    // each call's values. Returns the number of calls done; when it is below
    // numCalls the voice came to rest and every later call repeats the last one.
    int runControl (const VoiceModulation* mods, int numCalls) noexcept;
    // The envelopes, the glide, the targets and the smoothing of the calls, in
    // order, with each sounding call's tone, gain and the inputs of its frequencies.
    int stepControl (const VoiceModulation* mods, int numCalls) noexcept;
    void setTargets (const VoiceModulation& mod) noexcept;
    // The inputs of a call's frequencies: the smoothed values below
    // numCallInputValues, then these.
    enum CallInput
    {
        ciAmpEnv = numCallInputValues,
        ciModEnv,
        ciAccent,
        ciNote,
        numCallInputs
    };
    alignas (16) float runInputs[numCallInputs][maxRun] {};
    void recordInputs (float e, float m, float k, int call) noexcept;
    // The frequencies and the filter stages of the run's sounding calls, four calls
    // at a time.
    void deriveRun (int calls) noexcept;
    void recordFilters (int first, const bool* sounding, const CallFrequencies<Vec4>& v) noexcept;
    // The call's values beyond its tone and its filter stages (for one call or four):
    // in[] indexed by SmoothedValue and CallInput, tangent the filter's tangent.
    template <typename T, typename Tangent>
    void deriveCall (const T* in, CallFrequencies<T>& v, Tangent tangent) const noexcept;
    VoiceTone tone;
    bool toneValid = false;
    const VoiceTone& toneOf (const VoiceCall& c) const noexcept { return runTones[c.tone]; }
    bool resting() const noexcept;
    bool silentCall (float gain) const noexcept;
    // B's ratio to A before the fine detune, the ratio choice moved by step entries.
    float baseRatio (int32_t step) const noexcept;
    float glideCoefficient (bool slide) const noexcept;
    // The logarithms of a call's targets, worked out again only when their input
    // changes (a new ratio, cutoff or lock: rarely within a note).
    static float logOfRatio (float ratio) noexcept; // log2 of B's ratio to A
    static float noteOfCutoff (float hz) noexcept;  // a cutoff as a note number
    LastResult<logOfRatio> ratioLog;
    LastResult<noteOfCutoff> cutoffNote;
};
