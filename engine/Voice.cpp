/*
 * Renders one monophonic voice: two phase-modulated oscillators, a glide, an amplitude and a
 * modulation envelope, smoothed parameter targets, a two-stage filter and an output drive, all
 * oversampled two or four times. prepare sets rates and clears the histories. setParameters copies
 * a block's parameter values, while startNote and releaseNote drive the gate. renderBlock splits
 * its calls into runs: runControl steps the control state once per call into runCalls, with shared
 * tone and filter tables, and renderAudio turns each call into oversampleFactor output samples. A
 * run of calls with no modulation may stop early once the voice rests, and the remaining calls
 * then repeat the last one.
 */
#include "engine/Voice.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>


namespace
{
// Limits v to lo..hi; NaN passes through (it never becomes an index downstream).
inline float limit (float v, float lo, float hi) noexcept
{
    // NaN passes through because both comparisons are false for it.
    return v < lo ? lo : (hi < v ? hi : v);
}

// A choice or int parameter as an integer, truncated toward zero. Values outside
// the int range saturate and NaN counts as 0, so the conversion is always defined.
inline int32_t truncateToInt (float v) noexcept
{
    // 2147483520 is the largest float below 2^31, so the cast below never overflows. For example,
    // 3.9 gives 3, -2.7 gives -2 and NaN gives 0.
    if (! (v > -2147483520.0f))
        return v < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
    if (! (v < 2147483520.0f))
        return std::numeric_limits<int32_t>::max();
    return (int32_t) v;
}

// One twelfth, which turns semitones into octaves.
constexpr float semitoneToOctave = 0.083333336f;
// A gain of 1e-6, about -120 dB, below which an idle voice counts as silent.
constexpr float silenceGain = 0.000001f;
} // namespace

//==============================================================================
void Voice::prepare (double hostRate, int factor) noexcept
{
    // Envelopes and glide step once per call at the host rate, while audio runs at renderRate.
    // glideRate must be set before setOversampleFactor, which derives renderRate from it.
    glideRate = hostRate;
    ampEnvRate = hostRate;
    modEnvRate = hostRate;
    setOversampleFactor (factor);

    // One-pole coefficient for a time constant in seconds. At 48 kHz and 5 ms it is 1 -
    // exp(-1/240) ≈ 0.00416.
    const auto coefficient = [hostRate] (double seconds) { return (float) (1.0 - std::exp (-1.0 / (hostRate * seconds))); };
    amp.sustainCoef = coefficient (0.005);
    smooth.setCoefficients (coefficient (0.0015), coefficient (0.008));

    amp.stage = 0;
    amp.level = 0.0f;
    modEnv.level = 0.0f;
    modEnv.decayPhase = 1.0f;
    modEnv.attacking = false;

    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    phaseA = phaseB = 0.0f;
    lastA = lastB = prevB = 0.0f;
    lastGain = 0.0f;

    gate = false;
    noteActive = false;
    // Cleared so that the first rendered call snaps the smoothed values to their targets instead
    // of gliding from stale ones.
    smoothingReady = false;
    toneValid = false;
}

void Voice::setOversampleFactor (int factor) noexcept
{
    // Any factor below 4 becomes 2, and 4 or more becomes 4. These are the only two renderAudio
    // dispatches.
    oversampleFactor = factor >= 4 ? 4 : 2;
    renderRate = glideRate * oversampleFactor;
}

void Voice::setParameters (const float* v) noexcept
{
    // The plain float fields, each with its parameter.
    static constexpr std::pair<float Voice::*, ParamIndex> floats[] = {
        { &Voice::glide, pGlide }, { &Voice::velSens, pVelSens }, { &Voice::accent, pAccent },
        { &Voice::oscAShape, pOscAShape }, { &Voice::oscACoarse, pOscACoarse }, { &Voice::oscAFine, pOscAFine },
        { &Voice::oscBShape, pOscBShape }, { &Voice::oscBFine, pOscBFine }, { &Voice::oscMix, pOscMix },
        { &Voice::oscBFreeRatio, pOscBFreeRatio }, { &Voice::fmIndex, pFmIndex }, { &Voice::fmFeedback, pFmFeedback },
        { &Voice::modAttack, pModAttack }, { &Voice::modDecay, pModDecay }, { &Voice::modCurve, pModCurve },
        { &Voice::modToIndex, pModToIndex }, { &Voice::modToCutoff, pModToCutoff }, { &Voice::modToPitch, pModToPitch },
        { &Voice::cutoff, pCutoff }, { &Voice::resonance, pResonance }, { &Voice::filterEnv, pFilterEnv },
        { &Voice::filterDrive, pFilterDrive }, { &Voice::keyTrack, pKeyTrack }, { &Voice::fxDrive, pFxDrive },
        { &Voice::ampAttack, pAmpAttack }, { &Voice::ampDecay, pAmpDecay }, { &Voice::ampSustain, pAmpSustain },
        { &Voice::ampRelease, pAmpRelease },
    };
    // v is indexed by ParamIndex and must hold every index named in this table.
    for (const auto& [field, index] : floats)
        this->*field = v[index];
    // Switches on above one half, choices truncated.
    legato = v[pLegato] > 0.5f;
    oscBFree = v[pOscBFree] > 0.5f;
    oscBRatio = truncateToInt (v[pOscBRatio]);
    fmMode = truncateToInt (v[pFmMode]);
    filterType = truncateToInt (v[pFilterType]);
    filterSlope = truncateToInt (v[pFilterSlope]);

    updateBlockFields();
}

void Voice::updateBlockFields() noexcept
{
    // A few exponentials: worked out again only when one of their inputs moved.
    const double inputs[numBlockInputs] = { ampAttack, ampDecay, ampRelease, ampSustain, modAttack, modDecay, modCurve,
                                            glide, sliding ? 1.0 : 0.0, ampEnvRate, modEnvRate, glideRate };
    // The inputs are compared as raw bits. Because doubles are compared bit for bit, an unchanged
    // NaN still counts as a change.
    if (blockInputsValid && std::memcmp (inputs, blockInputs, sizeof inputs) == 0)
        return;
    std::memcpy (blockInputs, inputs, sizeof inputs);
    blockInputsValid = true;

    constexpr double lnThousandth = -6.907755278982137; // 60 dB over the stage time

    // A stage lasts at least one sample, so 0 ms still yields a finite step. For example, 10 ms at
    // 48 kHz gives 480 samples and an attack step of 1/480.
    const auto samples = [] (float ms, double rate) { return std::max (1.0, ms * 0.001 * rate); };
    amp.attackStep = (float) (1.0 / samples (ampAttack, ampEnvRate));
    // The level falls by 60 dB over the stage time: 100 ms at 48 kHz gives exp(-6.9078/4800) ≈
    // 0.99856 per call.
    amp.decayFactor = (float) std::exp (lnThousandth / samples (ampDecay, ampEnvRate));
    amp.releaseFactor = (float) std::exp (lnThousandth / samples (ampRelease, ampEnvRate));
    amp.sustainLevel = limit (ampSustain, 0.0f, 1.0f);
    modEnv.attackStep = (float) (1.0 / samples (modAttack, modEnvRate));
    modEnv.decayStep = (float) (1.0 / samples (modDecay, modEnvRate));
    // The curve of -1..1 maps to an exponent of 8..0.125, with 1 at a curve of 0.
    modEnv.curveExponent = std::exp2 (-3.0f * limit (modCurve, -1.0f, 1.0f));
    glideFactor = glideCoefficient (sliding);
}

float Voice::glideCoefficient (bool slide) const noexcept
{
    // A slide without a glide time of its own glides over 60 ms.
    const float t = (slide && glide < 1.0f) ? 60.0f : glide;
    return onePoleCoefficient (0.25f * t, glideRate);
}

bool Voice::startNote (int noteNumber, float velocity, bool isAccented, bool slide, float indexLock, float cutoffLock) noexcept
{
    // A note ties onto the last one only while the voice is still sounding and either the gate is
    // still held or this note slides. A tied note keeps currentPitch, so it glides to the new
    // target.
    const bool isTied = noteActive && amp.stage != 0 && (gate || slide);

    if (! isTied)
        currentPitch = (float) noteNumber;
    targetPitch = (float) noteNumber;
    note = noteNumber;
    tied = isTied;
    sliding = slide;

    glideFactor = glideCoefficient (slide);

    // The envelopes restart unless the note is tied and either legato or slide is set. Velocity
    // and accent are taken only at such a restart. With velocity 0.6 and velSens 0.5 the gain is
    // 0.8, and an accent of 1 raises it to 0.8 × 1.3 = 1.04.
    if (! isTied || (! legato && ! slide))
    {
        amp.stage = 1;
        modEnv.attacking = true;
        velocityGain = 1.0f + (velocity - 1.0f) * velSens;
        if (isAccented)
            velocityGain *= 1.0f + 0.3f * accent;
        accentOn = isAccented;
    }

    // A NaN lock means no lock: setTargets then uses the fmIndex or cutoff parameter.
    lkIdx = indexLock;
    lkCut = cutoffLock;
    gate = true;
    noteActive = true;

    return ! isTied || ! legato;
}

void Voice::releaseNote() noexcept
{
    gate = false;
    // An idle voice, at stage 0, stays idle instead of entering stage 4.
    if (amp.stage != 0)
        amp.stage = 4;
}

//==============================================================================
// The targets of a call: the parameters plus the call's modulation.
void Voice::setTargets (const VoiceModulation& mod) noexcept
{
    const float r0 = oscBFree ? oscBFreeRatio
                              : ratioTable[std::clamp<int64_t> ((int64_t) oscBRatio + mod.ratioStep, 0, numRatios - 1)];
    const float ratioLog = memo.ratioLog.of (r0, [] (float r) { return std::log2 (std::max (r, 0.01f)); });
    const float c = std::isnan (lkCut) ? cutoff : lkCut;
    // 12·log2(hz/440) is the distance in semitones from 440 Hz, with a floor of 20 Hz. Adding 69
    // below makes it a note number: 880 Hz gives 81.
    const float cutoffNote = memo.cutoffNote.of (c, [] (float hz) { return 12.0f * std::log2 (std::max (hz, 20.0f) * 0.0022727272f); });

    float* const t = smooth.target;
    // oscBFine is taken as cents, since 1/1200 octave is one cent, and oscAFine × 0.01 is also
    // cents, as semitones.
    t[svRatio] = ratioLog + mod.ratio + oscBFine * 0.00083333335f;
    t[svPitch] = oscAFine * 0.01f + oscACoarse + mod.pitch;
    t[svRouting] = fmMode == 1 ? 1.0f : 0.0f;
    t[svIndex] = (std::isnan (lkIdx) ? fmIndex : lkIdx) + mod.fmIndex;
    t[svFeedback] = fmFeedback + mod.feedback;
    t[svShapeA] = oscAShape + mod.shapeA;
    t[svShapeB] = oscBShape + mod.shapeB;
    t[svMix] = oscMix + mod.oscMix;
    // Key tracking is relative to note 60: note 72 with keyTrack 1 raises the cutoff 12 semitones.
    t[svCutoff] = cutoffNote + 69.0f + (float) (note - 60) * keyTrack + mod.cutoff;
    t[svResonance] = resonance + mod.resonance;
    t[svDrive] = filterDrive + mod.drive;
    t[svFxDrive] = fxDrive;
    // Filter type and slope become 0/1 targets, so a change crossfades through smoothing instead
    // of switching abruptly.
    t[svLowpass] = filterType == 0 ? 1.0f : 0.0f;
    t[svBandpass] = filterType == 1 ? 1.0f : 0.0f;
    t[svHighpass] = filterType == 2 ? 1.0f : 0.0f;
    t[svSlope] = filterSlope == 1 ? 1.0f : 0.0f;
    t[svFilterEnv] = filterEnv;
    t[svModToIndex] = modToIndex;
    t[svModToCutoff] = modToCutoff;
    t[svModToPitch] = modToPitch;
}

VoiceTone Voice::currentTone() const noexcept
{
    const float* const s = smooth.value;
    VoiceTone t;
    t.shapeA = makeOscShape (limit (s[svShapeA], 0.0f, 1.0f));
    t.shapeB = makeOscShape (limit (s[svShapeB], 0.0f, 1.0f));
    t.mix = limit (s[svMix], 0.0f, 1.0f);
    const float fb = limit (s[svFeedback], 0.0f, 1.0f);
    // Feedback is applied to the sum of B's last two outputs, hence the half. A full feedback of 1
    // gives 0.45.
    t.feedbackHalf = 0.5f * 0.9f * fb * fb;
    // Resonance 0 gives a first-stage damping of 2, and resonance 1 gives 0.03. The second stage
    // always uses √2.
    t.k1 = 2.0f * (1.0f - 0.985f * limit (s[svResonance], 0.0f, 1.0f));
    t.response = FilterResponse { s[svLowpass], s[svBandpass], s[svHighpass] };
    t.slope = s[svSlope];
    t.drive = makeFilterDrive (limit (s[svDrive], 0.0f, 1.0f));
    t.outDrive = makeOutputDrive (limit (s[svFxDrive], 0.0f, 1.0f));
    return t;
}

VoiceCallValues Voice::callValues (float e, float m, float k) const noexcept
{
    VoiceCallValues v;
    v.tone = currentTone();
    deriveCall (e, m, k, v);
    v.stage1 = makeFilterStage (v.g, v.tone.k1);
    v.stage2 = makeFilterStage (v.g, 1.4142135f);
    return v;
}

void Voice::deriveCall (float e, float m, float k, VoiceCallFrequencies& v) const noexcept
{
    const float* const s = smooth.value;
    const float R = (float) renderRate;
    const float nyq = (float) (0.45 * renderRate);

    const auto exp2 = [] (float x) { return fastExp2 (x); };
    // The carrier is 440·2^((note − 69)/12) with the envelope pitch modulation added. At note 69,
    // 2× oversampling and 48 kHz, incA = 440/96000 ≈ 0.00458 cycles per sample.
    const float fA = 440.0f * memo.carrier.of ((s[svModToPitch] * m * k + s[svPitch] + currentPitch - 69.0f) * semitoneToOctave, exp2);
    v.carrierHz = fA;
    // Frequencies are capped at 0.45 of renderRate before becoming phase steps.
    v.incA = std::min (nyq, fA) / R;
    const float fB = memo.ratio.of (s[svRatio], exp2) * fA;
    v.incB = std::min (nyq, fB) / R;

    v.index = limit (s[svIndex] + m * s[svModToIndex] * k, 0.0f, 12.0f);
    // The index in radians becomes cycles, as 1/(2π), because phases are kept in cycles.
    v.indexCycles = v.index * 0.15915494f;
    v.cross = s[svRouting] * v.indexCycles;

    float fc = 440.0f * memo.cutoff.of ((m * s[svModToCutoff] * k + s[svCutoff] + e * s[svFilterEnv] - 69.0f) * semitoneToOctave, exp2);
    // The cutoff is held between 16 Hz and the 0.45·renderRate cap.
    fc = fc > nyq ? nyq : std::max (fc, 16.0f);
    v.cutoffHz = fc;
    // g = tan(π·fc/R) is the prewarped frequency coefficient shared by both filter stages.
    v.g = memo.tan.of (3.14159265f * fc / R, [] (float x) { return std::tan (x); });
}

//==============================================================================
void Voice::render (const VoiceModulation& mod, float* out) noexcept
{
    renderBlock (&mod, 1, out);
}

bool Voice::renderBlock (const VoiceModulation* mods, int numCalls, float* out) noexcept
{
    const int factor = oversampleFactor;
    bool silent = true;
    // Calls are handled in runs of at most maxRun because the run tables hold that many. Each call
    // advances out by oversampleFactor samples.
    for (int done = 0; done < numCalls;)
    {
        const int count = std::min (maxRun, numCalls - done);
        const int varied = runControl (mods != nullptr ? mods + done : nullptr, count);
        float* const at = out + done * factor;
        renderAudio (runCalls, 1, varied, at);
        for (int i = 0; i < varied; ++i)
            silent = silent && runCalls[i].silent;
        // runControl stops early only for unmodulated runs once resting. The rest is then one call
        // rendered with stride 0 and a flat gain.
        if (varied < count)
        {
            // At rest: the remaining calls repeat the last one, at its final gain.
            Call rest = runCalls[varied - 1];
            rest.gain = lastGain;
            rest.gainStep = 0.0f;
            renderAudio (&rest, 0, count - varied, at + varied * factor);
        }
        done += count;
    }
    // The result reflects the calls that runControl computed. The repeated tail copies the last of
    // those calls.
    return silent;
}

int Voice::runControl (const VoiceModulation* mods, int numCalls) noexcept
{
    static const VoiceModulation unmodulated;
    numRunTones = numRunFilters = 0;
    for (int i = 0; i < numCalls; ++i)
    {
        const VoiceModulation& mod = mods != nullptr ? mods[i] : unmodulated;
        // The targets first: the envelopes' work lies between their writing and the
        // smoothing step's reading them four at a time.
        setTargets (mod);
        const float e = amp.step();
        const float m = modEnv.step();
        if (tied || sliding)
            currentPitch += (targetPitch - currentPitch) * glideFactor;
        else
            currentPitch = targetPitch;
        // The accent multiplies only the modulation depths below (pitch, index and cutoff), not
        // the gain.
        const float k = accentOn ? 1.0f + accent : 1.0f;

        if (! smoothingReady)
        {
            smooth.snapToTargets();
            smoothingReady = true;
            toneValid = false;
        }
        // The mask covers the smoothed values from svFeedback upward, which are the ones
        // currentTone reads. The tone is rebuilt only when one of them moved, or when no tone is
        // valid yet.
        constexpr uint32_t toneValues = ((1u << numSmoothedValues) - 1) & ~((1u << svFeedback) - 1);
        const bool toneMoved = (smooth.step() & toneValues) != 0 || ! toneValid;
        if (toneMoved)
        {
            tone = currentTone();
            toneValid = true;
        }

        // Negative amplitude modulation counts as zero.
        const float G = e * velocityGain * std::max (mod.amp, 0.0f);
        Call& v = runCalls[i];
        if (silentCall (G))
        {
            // A silent idle voice skips the oscillators and the filter.
            v.silent = true;
            lastGain = 0.0f;
        }
        else
        {
            recordCall (e, m, k, toneMoved, v);
            v.gain = lastGain;
            // The gain ramps linearly across the call's oversampled samples. From 0 to 0.5 at 2×
            // the step is 0.25, so the two samples get 0.25 and 0.5.
            v.gainStep = (G - lastGain) / (float) oversampleFactor;
            lastGain = G;
        }
        // The next call's gain is this one's when at rest: the same kind of call.
        if (mods == nullptr && resting() && v.silent == silentCall (lastGain))
            return i + 1;
    }
    return numCalls;
}

// A sounding call's values: its tone and filter stages added to the run's when they
// differ from the last ones.
void Voice::recordCall (float e, float m, float k, bool toneMoved, Call& call) noexcept
{
    VoiceCallFrequencies v;
    deriveCall (e, m, k, v);
    carrierHz = v.carrierHz;
    effectiveIndex = v.index;
    call = Call { v.incA, v.incB, v.indexCycles, v.cross, 0.0f, 0.0f, 0, 0, false };

    // A tone is added only when it changed, so most calls share index 0. A new filter pair is
    // likewise added only when g or k1 differ.
    if (toneMoved || numRunTones == 0)
        runTones[numRunTones++] = tone;
    call.tone = (int16_t) (numRunTones - 1);

    if (numRunFilters == 0 || ! (v.g == runFilterG && tone.k1 == runFilterK))
    {
        runFilterG = v.g;
        runFilterK = tone.k1;
        runFilters[numRunFilters++] = FilterPair { makeFilterStage (v.g, tone.k1), makeFilterStage (v.g, 1.4142135f) };
    }
    call.filter = (int16_t) (numRunFilters - 1);
}

// A call of an idle voice whose gain stays below the silence threshold.
bool Voice::silentCall (float gain) const noexcept
{
    return amp.stage == 0 && lastGain < silenceGain && gain < silenceGain;
}

// True when an unmodulated call would leave every envelope, the glide, every
// smoothed value and the gain where they are: the calls from here on repeat.
bool Voice::resting() const noexcept
{
    // For a glide, the next step is predicted and compared bit for bit, so rounding that no longer
    // moves the pitch counts as rest.
    const bool glided = tied || sliding ? sameBits (currentPitch + (targetPitch - currentPitch) * glideFactor, currentPitch)
                                        : sameBits (currentPitch, targetPitch);
    return amp.resting() && modEnv.resting() && glided && smooth.settled()
        && sameBits (lastGain, amp.level * velocityGain * 1.0f);
}

bool Voice::restsInSilence() noexcept
{
    static const VoiceModulation unmodulated;
    // Until the first call has snapped the smoothing and built a tone, the state cannot be judged.
    if (! (smoothingReady && toneValid))
        return false;
    // The targets are reset to unmodulated values so that the settled check compares against what
    // an unmodulated call would aim at.
    setTargets (unmodulated);
    // A silent call clears the filter and the oscillators' histories: they must be
    // cleared already.
    const float histories[] = { filterState[0], filterState[1], filterState[2], filterState[3], lastA, lastB, prevB };
    for (const float h : histories)
        if (! sameBits (h, 0.0f))
            return false;
    return silentCall (0.0f) && sameBits (lastGain, 0.0f) && resting();
}

void Voice::renderAudio (const Call* values, int stride, int calls, float* out) noexcept
{
    if (oversampleFactor == 4)
        renderAudioAt<4> (values, stride, calls, out);
    else
        renderAudioAt<2> (values, stride, calls, out);
}

template <int Factor>
void Voice::renderAudioAt (const Call* values, int stride, int calls, float* out) noexcept
{
    bool feedback = false, cross = false;
    for (int i = 0; i < calls; ++i)
    {
        const Call& v = values[i * stride];
        feedback = feedback || (! v.silent && toneOf (v).feedbackHalf != 0.0f);
        cross = cross || (! v.silent && v.cross != 0.0f);
    }
    // The vectorised held path needs every call to be the same, with stride 0, no
    // cross-modulation, sound and a constant gain.
    if (stride == 0 && ! cross && ! values->silent && values->gainStep == 0.0f)
        feedback ? renderHeld<Factor, true> (*values, calls, out) : renderHeld<Factor, false> (*values, calls, out);
    else if (cross)
        feedback ? renderSamples<Factor, true, true> (values, stride, calls, out)
                 : renderSamples<Factor, false, true> (values, stride, calls, out);
    else
        feedback ? renderSamples<Factor, true, false> (values, stride, calls, out)
                 : renderSamples<Factor, false, false> (values, stride, calls, out);
}

// Per oversampled sample: B (with its feedback, the mean of its last two outputs,
// and A's cross-modulation), A phase-modulated by B, the mix, the filter's drive,
// two filter stages sharing the cutoff and the response (two samples at a time),
// the slope blend, the gain ramp and the output drive. A silent call, or one whose
// last sample is not finite, leaves zeros and clears the histories.
template <int Factor, bool Feedback, bool Cross>
BREVAKIN_HOT void Voice::renderSamples (const Call* values, int stride, int calls, float* __restrict out) noexcept
{
    const SineSegment* const table = sineSegments();
    // The state is kept in locals and written back once at the end.
    float pa = phaseA, pb = phaseB;
    float la = lastA, lb = lastB, pvb = prevB;
    float s0 = filterState[0], s1 = filterState[1], s2 = filterState[2], s3 = filterState[3];

    for (int call = 0; call < calls; ++call, out += Factor)
    {
        const Call& v = values[call * stride];
        bool clear = v.silent;
        if (! clear)
        {
            const VoiceTone& t = toneOf (v);
            const FilterPair& f = filterOf (v);
            float gain = v.gain;
            // Factor is 2 or 4, so the samples come in pairs, which is how the filter advances.
            for (int j = 0; j < Factor; j += 2)
            {
                float xs[2];
                for (int h = 0; h < 2; ++h)
                {
                    float pB = pb;
                    if constexpr (Feedback)
                        pB = pB + (lb + pvb) * t.feedbackHalf;
                    if constexpr (Cross)
                        pB = pB + v.cross * la;
                    const float B = oscillatorWave (t.shapeB, table, pB);
                    const float A = oscillatorWave (t.shapeA, table, pa + B * v.indexCycles);
                    pa = dropWholeCycles (pa + v.incA);
                    pb = dropWholeCycles (pb + v.incB);
                    pvb = lb;
                    lb = B;
                    la = A;
                    xs[h] = t.drive.apply (A + (B - A) * t.mix);
                }
                FilterTaps f1[2], f2[2];
                float y1[2];
                advanceFilterPair (s0, s1, xs[0], xs[1], f.stage1, f1[0], f1[1]);
                for (int h = 0; h < 2; ++h)
                    y1[h] = t.response.mix (xs[h], f1[h], f.stage1.k);
                advanceFilterPair (s2, s3, y1[0], y1[1], f.stage2, f2[0], f2[1]);
                for (int h = 0; h < 2; ++h)
                {
                    const float y2 = t.response.mix (y1[h], f2[h], f.stage2.k);
                    gain += v.gainStep;
                    out[j + h] = t.outDrive.apply ((y1[h] + (y2 - y1[h]) * t.slope) * gain);
                }
            }
            // Only the last sample of each call is checked. A non-finite value spreads through the
            // histories, so the whole call is zeroed.
            clear = isNonFinite (out[Factor - 1]);
        }
        if (clear)
        {
            std::fill (out, out + Factor, 0.0f);
            s0 = s1 = s2 = s3 = 0.0f;
            la = lb = pvb = 0.0f;
        }
    }

    phaseA = pa;
    phaseB = pb;
    lastA = la;
    lastB = lb;
    prevB = pvb;
    storeFilterState (s0, s1, s2, s3);
}

template <int Factor, bool Feedback>
BREVAKIN_HOT void Voice::renderHeld (const Call& v, int calls, float* __restrict out) noexcept
{
    const int n = calls * Factor;
    // The count is rounded up to whole groups of four: 3 calls at 2× gives n = 6 and n4 = 8.
    const int n4 = (n + 3) & ~3;
    const SineSegment* const table = sineSegments();
    const VoiceTone& t = toneOf (v);
    const FilterPair& f = filterOf (v);
    alignas (16) float xs[maxRun * 4 + 4], as[maxRun * 4 + 4], bs[maxRun * 4 + 4];

    // The phases (and B, which feedback makes a chain of its own), then the
    // oscillators, the mix and the filter's drive four samples at a time (the
    // lanes past the end are not used).
    alignas (16) float phasesA[maxRun * 4 + 4], phasesB[maxRun * 4 + 4];
    float pa = phaseA, pb = phaseB, lb = lastB, pvb = prevB;
    for (int k = 0; k < n; ++k)
    {
        phasesA[k] = pa;
        phasesB[k] = pb;
        if constexpr (Feedback)
        {
            bs[k] = oscillatorWave (t.shapeB, table, pb + (lb + pvb) * t.feedbackHalf);
            pvb = lb;
            lb = bs[k];
        }
        pa = dropWholeCycles (pa + v.incA);
        pb = dropWholeCycles (pb + v.incB);
    }
    for (int k = n; k < n4; ++k)
        phasesA[k] = phasesB[k] = bs[k] = 0.0f;
    for (int k = 0; k < n4; k += 4)
    {
        const Vec4 B = Feedback ? load4 (bs + k) : oscillatorWave (t.shapeB, table, load4 (phasesB + k));
        const Vec4 A = oscillatorWave (t.shapeA, table, load4 (phasesA + k) + B * v.indexCycles);
        store4 (as + k, A);
        store4 (bs + k, B);
        store4 (xs + k, t.drive.apply (A + (B - A) * t.mix));
    }

    // The two filter stages, two samples at a time.
    alignas (16) float y1s[maxRun * 4 + 4], y2s[maxRun * 4 + 4];
    float s0 = filterState[0], s1 = filterState[1], s2 = filterState[2], s3 = filterState[3];
    for (int k = 0; k < n; k += 2)
    {
        FilterTaps f1[2], f2[2];
        advanceFilterPair (s0, s1, xs[k], xs[k + 1], f.stage1, f1[0], f1[1]);
        for (int h = 0; h < 2; ++h)
            y1s[k + h] = t.response.mix (xs[k + h], f1[h], f.stage1.k);
        advanceFilterPair (s2, s3, y1s[k], y1s[k + 1], f.stage2, f2[0], f2[1]);
        for (int h = 0; h < 2; ++h)
            y2s[k + h] = t.response.mix (y1s[k + h], f2[h], f.stage2.k);
    }

    // The slope, the gain and the output drive, four at a time.
    for (int k = n; k < n4; ++k)
        y1s[k] = y2s[k] = 0.0f;
    for (int k = 0; k < n4; k += 4)
    {
        const Vec4 y1 = load4 (y1s + k);
        store4 (xs + k, t.outDrive.apply ((y1 + (load4 (y2s + k) - y1) * t.slope) * (v.gain + 0.0f)));
    }
    bool finite = true;
    for (int c = 0; c < calls; ++c)
        finite = finite && ! isNonFinite (xs[c * Factor + Factor - 1]);
    // No member has been written yet, so renderSamples restarts from the same phases and histories
    // the held path began with.
    if (! finite)
    {
        // A call that is not finite: the plain way, which clears it, from the start.
        renderSamples<Factor, Feedback, false> (&v, 0, calls, out);
        return;
    }
    std::copy (xs, xs + n, out);
    phaseA = pa;
    phaseB = pb;
    lastA = as[n - 1];
    lastB = bs[n - 1];
    // Reading index n − 2 is valid because n is at least Factor, which is at least 2.
    prevB = bs[n - 2];
    storeFilterState (s0, s1, s2, s3);
}

void Voice::storeFilterState (float s0, float s1, float s2, float s3) noexcept
{
    filterState[0] = s0;
    filterState[1] = s1;
    filterState[2] = s2;
    filterState[3] = s3;
}
