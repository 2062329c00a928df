/*
 * Renders one synth voice of two FM oscillators, a filter and two envelopes, one call per host
 * sample and oversampleFactor output samples per call. prepare and setParameters set the rates,
 * the parameter fields and the per-block envelope constants. startNote and releaseNote drive the
 * gate and the envelope stage. renderBlock cuts its calls into runs of at most maxRun. For each
 * run, stepControl advances the targets, envelopes, glide, smoothing, tone and gain call by call
 * into runCalls and runInputs. deriveRun then turns four calls at a time into increments and
 * shared filter stages, before renderRun writes the samples.
 */
#include "engine/core/voice/Voice.h"

#include <algorithm>
#include <cmath>
#include <utility>


namespace
{
// Limits v to lo..hi; NaN passes through (it never becomes an index downstream).
template <typename T>
inline T limit (T v, float lo, float hi) noexcept
{
    // Every comparison with NaN is false, so both selects keep v; for v = 15, lo 0 and hi 12, the
    // inner select gives 12.
    return select (v < lo, broadcast<T> (lo), select (v > hi, broadcast<T> (hi), v));
}

// f on each of four lanes.
template <typename Function>
inline Vec4 eachLane (Vec4 x, Function f) noexcept
{
    Vec4 r;
    // f also gets the lane number, so it can treat lanes differently; deriveRun uses this to skip
    // the tangent of silent calls.
    for (int i = 0; i < 4; ++i)
        r[i] = f (i, x[i]);
    return r;
}

// A choice or int parameter as an integer, truncated toward zero. Values outside
// the int range saturate and NaN counts as 0, so the conversion is always defined.
inline int32_t truncateToInt (float v) noexcept
{
    // 2147483520 is the largest float below 2^31, so every v strictly inside the bounds converts
    // exactly. NaN fails this test and is not below 0, so it gives 0; -3e9 gives the int minimum.
    if (! (v > -2147483520.0f))
        return v < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
    if (! (v < 2147483520.0f))
        return std::numeric_limits<int32_t>::max();
    return (int32_t) v;
}

// 1/12 as a float: semitones times this are octaves for fastExp2.
constexpr float semitoneToOctave = 0.083333336f;
constexpr float silenceGain = 0.000001f;
// Shared by every call rendered without a modulation array.
const VoiceModulation unmodulated;
} // namespace

//==============================================================================
void Voice::prepare (double hostRate, int factor) noexcept
{
    // Envelopes and glide step once per call, which is one host sample; only the audio runs at the
    // oversampled renderRate set below.
    glideRate = hostRate;
    ampEnvRate = hostRate;
    modEnvRate = hostRate;
    setOversampleFactor (factor);

    // The one-pole form of onePoleCoefficient, over seconds: 5 ms at 48 kHz gives 1 - exp(-1/240)
    // ≈ 0.00416.
    const auto coefficient = [hostRate] (double seconds)
    { return (float) (1.0 - std::exp (-1.0 / (hostRate * seconds))); };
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
    // With smoothingReady false, the first call snaps the smoothed values to their targets instead
    // of ramping from stale ones, and the tone is rebuilt.
    smoothingReady = false;
    toneValid = false;
}

void Voice::setOversampleFactor (int factor) noexcept
{
    // Only 2 or 4: a factor of 1 gives 2, 8 gives 4. renderRate derives from glideRate, so
    // glideRate must already be set.
    oversampleFactor = factor >= 4 ? 4 : 2;
    renderRate = glideRate * oversampleFactor;
}

void Voice::setParameters (const float* v) noexcept
{
    // The plain float fields, each with its parameter.
    static constexpr std::pair<float Voice::*, ParamIndex> floats[] = {
        { &Voice::glide, pGlide },
        { &Voice::velSens, pVelSens },
        { &Voice::accent, pAccent },
        { &Voice::oscAShape, pOscAShape },
        { &Voice::oscACoarse, pOscACoarse },
        { &Voice::oscAFine, pOscAFine },
        { &Voice::oscBShape, pOscBShape },
        { &Voice::oscBFine, pOscBFine },
        { &Voice::oscMix, pOscMix },
        { &Voice::oscBFreeRatio, pOscBFreeRatio },
        { &Voice::fmIndex, pFmIndex },
        { &Voice::fmFeedback, pFmFeedback },
        { &Voice::modAttack, pModAttack },
        { &Voice::modDecay, pModDecay },
        { &Voice::modCurve, pModCurve },
        { &Voice::modToIndex, pModToIndex },
        { &Voice::modToCutoff, pModToCutoff },
        { &Voice::modToPitch, pModToPitch },
        { &Voice::cutoff, pCutoff },
        { &Voice::resonance, pResonance },
        { &Voice::filterEnv, pFilterEnv },
        { &Voice::filterDrive, pFilterDrive },
        { &Voice::keyTrack, pKeyTrack },
        { &Voice::fxDrive, pFxDrive },
        { &Voice::ampAttack, pAmpAttack },
        { &Voice::ampDecay, pAmpDecay },
        { &Voice::ampSustain, pAmpSustain },
        { &Voice::ampRelease, pAmpRelease },
    };
    // Each field takes v at its parameter's index, so v must hold the whole parameter table.
    for (const auto& [field, index] : floats)
        this->*field = v[index];
    // Switches on above one half, choices truncated.
    legato = v[pLegato] > 0.5f;
    oscBFree = v[pOscBFree] > 0.5f;
    // A choice of 2.9 reads as 2.
    oscBRatio = truncateToInt (v[pOscBRatio]);
    fmMode = truncateToInt (v[pFmMode]);
    filterType = truncateToInt (v[pFilterType]);
    filterSlope = truncateToInt (v[pFilterSlope]);

    // The envelope constants derive from the fields just copied, so this comes last.
    updateBlockFields();
}

void Voice::updateBlockFields() noexcept
{
    // ln(0.001): a per-sample factor exp(ln 0.001 / n) brings a level down 60 dB in n samples. 100
    // ms at 48 kHz is n = 4800, a factor of about 0.998562.
    constexpr double lnThousandth = -6.907755278982137; // 60 dB over the stage time

    // At least one sample, so a 0 ms stage finishes in one step and nothing divides by zero.
    const auto samples = [] (float ms, double rate) { return std::max (1.0, ms * 0.001 * rate); };
    amp.attackStep = (float) (1.0 / samples (ampAttack, ampEnvRate));
    amp.decayFactor = (float) std::exp (lnThousandth / samples (ampDecay, ampEnvRate));
    amp.releaseFactor = (float) std::exp (lnThousandth / samples (ampRelease, ampEnvRate));
    amp.sustainLevel = limit (ampSustain, 0.0f, 1.0f);
    modEnv.attackStep = (float) (1.0 / samples (modAttack, modEnvRate));
    modEnv.decayStep = (float) (1.0 / samples (modDecay, modEnvRate));
    // 2^(-3 x curve): curve -1 gives 8, 0 gives 1, 1 gives 1/8.
    modEnv.curveExponent = std::exp2 (-3.0f * limit (modCurve, -1.0f, 1.0f));
    // Rebuilt with the present sliding flag, so a parameter change during a slide keeps the
    // slide's time.
    glideFactor = glideCoefficient (sliding);
}

float Voice::glideCoefficient (bool slide) const noexcept
{
    // A slide without a glide time of its own glides over 60 ms.
    const float t = (slide && glide < 1.0f) ? 60.0f : glide;
    // The one-pole reaches 63 % after a quarter of t. A glide of 0 with no slide gives a
    // coefficient of 1, an immediate jump. A slide with glide 0.5 uses 60 ms, so 15 ms, which at
    // 48 kHz is 1 - exp(-1/720) ≈ 0.00139.
    return onePoleCoefficient (0.25f * t, glideRate);
}

bool Voice::startNote (int noteNumber, float velocity, bool isAccented, bool slide, float indexLock,
                       float cutoffLock) noexcept
{
    // Tied when the voice still sounds (envelope stage not 0) and either the previous gate is
    // still held or this note slides.
    const bool isTied = noteActive && amp.stage != 0 && (gate || slide);

    // Only an untied note jumps; a tied one glides from currentPitch in stepControl.
    if (! isTied)
        currentPitch = (float) noteNumber;
    targetPitch = (float) noteNumber;
    note = noteNumber;
    tied = isTied;
    sliding = slide;

    glideFactor = glideCoefficient (slide);

    // Envelopes restart unless the note is tied and legato or sliding. Velocity and accent are
    // taken only here, so a legato note keeps the earlier note's loudness.
    if (! isTied || (! legato && ! slide))
    {
        amp.stage = 1;
        modEnv.attacking = true;
        // velSens 0 gives 1 and velSens 1 gives the velocity. Velocity 0.5 with velSens 0.5 gives
        // 0.75; an accent of 1 then makes it 0.975.
        velocityGain = 1.0f + (velocity - 1.0f) * velSens;
        if (isAccented)
            velocityGain *= 1.0f + 0.3f * accent;
        accentOn = isAccented;
    }

    // Stored on every note; NaN means no lock, and setTargets then falls back to the parameter.
    lkIdx = indexLock;
    lkCut = cutoffLock;
    gate = true;
    noteActive = true;

    // False only for a tied note while legato is on.
    return ! isTied || ! legato;
}

void Voice::releaseNote() noexcept
{
    gate = false;
    // An idle envelope stays at stage 0 rather than entering stage 4.
    if (amp.stage != 0)
        amp.stage = 4;
}

//==============================================================================
float Voice::logOfRatio (float ratio) noexcept
{
    // The floor keeps log2 finite: a ratio of 0 reads as log2(0.01) ≈ -6.64.
    return std::log2 (std::max (ratio, 0.01f));
}

float Voice::noteOfCutoff (float hz) noexcept
{
    // Semitones from 440 Hz (0.0022727272 is 1/440), with a floor of 20 Hz: 880 Hz gives 12, and
    // setTargets adds 69 to make a note number.
    return 12.0f * std::log2 (std::max (hz, 20.0f) * 0.0022727272f);
}

// The targets of a call: the parameters plus the call's modulation.
void Voice::setTargets (const VoiceModulation& mod) noexcept
{
    const float logRatio = ratioLog.of (baseRatio (mod.ratioStep));
    const float c = std::isnan (lkCut) ? cutoff : lkCut;
    const float cutoffAsNote = cutoffNote.of (c);

    float* const t = smooth.nextTarget;
    // deriveCall raises 2 to svRatio, so it counts octaves; the fine value is divided by 1200.
    t[svRatio] = logRatio + mod.ratio + oscBFine * 0.00083333335f;
    t[svPitch] = oscAFine * 0.01f + oscACoarse + mod.pitch;
    // Switches and choices are smoothed as 0/1 targets; the routing scales the cross term in
    // deriveCall, so a change of FM mode fades in.
    t[svRouting] = fmMode == FmMode::mutual ? 1.0f : 0.0f;
    t[svIndex] = (std::isnan (lkIdx) ? fmIndex : lkIdx) + mod.fmIndex;
    t[svFeedback] = fmFeedback + mod.feedback;
    t[svShapeA] = oscAShape + mod.shapeA;
    t[svShapeB] = oscBShape + mod.shapeB;
    t[svMix] = oscMix + mod.oscMix;
    // Cutoff 880 Hz, note 72 and keyTrack 0.5 give 12 + 69 + 6 = 87 before modulation.
    t[svCutoff] = cutoffAsNote + 69.0f + (float) (note - 60) * keyTrack + mod.cutoff;
    t[svResonance] = resonance + mod.resonance;
    t[svDrive] = filterDrive + mod.drive;
    t[svFxDrive] = fxDrive;
    t[svLowpass] = filterType == FilterType::lowPass ? 1.0f : 0.0f;
    t[svBandpass] = filterType == FilterType::bandPass ? 1.0f : 0.0f;
    t[svHighpass] = filterType == FilterType::highPass ? 1.0f : 0.0f;
    t[svSlope] = filterSlope == FilterSlope::db24 ? 1.0f : 0.0f;
    t[svFilterEnv] = filterEnv;
    t[svModToIndex] = modToIndex;
    t[svModToCutoff] = modToCutoff;
    t[svModToPitch] = modToPitch;
}

float Voice::baseRatio (int32_t step) const noexcept
{
    // Added in 64 bits and clamped to the table, so any step gives an index in 0..numRatios - 1.
    return oscBFree ? oscBFreeRatio : ratioTable[std::clamp<int64_t> ((int64_t) oscBRatio + step, 0, numRatios - 1)];
}

float Voice::startingIndex() const noexcept
{
    // The same 0..12 range that deriveCall applies to the index.
    return limit (fmIndex, 0.0f, 12.0f);
}

float Voice::startingRatio() const noexcept
{
    // The smoothed ratio's target without modulation (a logarithm and its power
    // would only add their rounding).
    return std::max (baseRatio (0), 0.01f) * std::exp2 (oscBFine * 0.00083333335f);
}

VoiceTone Voice::currentTone() const noexcept
{
    const float* const s = smooth.value;
    VoiceTone t;
    t.shapeA = makeOscShape (limit (s[svShapeA], 0.0f, 1.0f));
    t.shapeB = makeOscShape (limit (s[svShapeB], 0.0f, 1.0f));
    t.mix = limit (s[svMix], 0.0f, 1.0f);
    const float fb = limit (s[svFeedback], 0.0f, 1.0f);
    // 0.45 fb²: full feedback gives 0.45.
    t.feedbackHalf = 0.5f * 0.9f * fb * fb;
    // Resonance 0 gives 2, resonance 1 gives 0.03; the second stage keeps √2 whatever the
    // resonance.
    t.k1 = 2.0f * (1.0f - 0.985f * limit (s[svResonance], 0.0f, 1.0f));
    t.response = FilterResponse { s[svLowpass], s[svBandpass], s[svHighpass] };
    t.slope = s[svSlope];
    t.drive = makeFilterDrive (limit (s[svDrive], 0.0f, 1.0f));
    t.outDrive = makeOutputDrive (limit (s[svFxDrive], 0.0f, 1.0f));
    return t;
}

// One call's values in plain floats, with the scalar tangent: the same derivation deriveRun makes
// four lanes at a time.
VoiceCallValues Voice::callValues (float e, float m, float k) const noexcept
{
    VoiceCallValues v;
    v.tone = currentTone();
    float in[numCallInputs];
    // The call inputs start with the smoothed values in their own order, so the sv indices double
    // as input indices and all lie below ciAmpEnv.
    std::copy (smooth.value, smooth.value + ciAmpEnv, in);
    in[ciAmpEnv] = e;
    in[ciModEnv] = m;
    in[ciAccent] = k;
    in[ciNote] = currentPitch;
    deriveCall (in, v, [] (float x) { return std::tan (x); });
    v.stage1 = makeFilterStage (v.g, v.tone.k1);
    v.stage2 = makeFilterStage (v.g, 1.4142135f);
    return v;
}

template <typename T, typename Tangent>
void Voice::deriveCall (const T* in, CallFrequencies<T>& v, Tangent tangent) const noexcept
{
    const float R = (float) renderRate;
    // Caps both oscillators and the cutoff: at 48 kHz with factor 2, 0.45 x 96000 = 43200 Hz.
    const T nyq = broadcast<T> ((float) (0.45 * renderRate));
    const T e = in[ciAmpEnv], m = in[ciModEnv], k = in[ciAccent];

    // 440 x 2^((pitch - 69)/12): note 69 gives 440 Hz. The pitch modulation is scaled by the mod
    // envelope and the accent.
    const T fA = 440.0f * fastExp2 ((in[svModToPitch] * m * k + in[svPitch] + in[ciNote] - 69.0f) * semitoneToOctave);
    v.carrierHz = fA;
    // Cycles per rendered sample: 440 Hz at 96 kHz advances about 0.00458.
    v.incA = select (fA < nyq, fA, nyq) / R;
    const T fB = fastExp2 (in[svRatio]) * fA;
    v.incB = select (fB < nyq, fB, nyq) / R;

    v.index = limit (in[svIndex] + m * in[svModToIndex] * k, 0.0f, 12.0f);
    // 1/(2π): the index turned from radians into the cycles the phases count in.
    v.indexCycles = v.index * 0.15915494f;
    v.cross = in[svRouting] * v.indexCycles;

    T fc =
        440.0f * fastExp2 ((m * in[svModToCutoff] * k + in[svCutoff] + e * in[svFilterEnv] - 69.0f) * semitoneToOctave);
    fc = select (fc > nyq, nyq, select (fc < 16.0f, broadcast<T> (16.0f), fc));
    v.cutoffHz = fc;
    // The cap at 0.45 of the rate keeps the tangent's argument below π/2, so g stays finite; fc =
    // R/4 gives g = 1.
    v.g = tangent (3.14159265f * fc / R);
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
    for (int done = 0; done < numCalls;)
    {
        // The run arrays hold at most maxRun calls.
        const int count = std::min (maxRun, numCalls - done);
        const int varied = runControl (mods != nullptr ? mods + done : nullptr, count);
        float* const at = out + done * factor;
        // Each call fills factor samples, so the run's output starts at done x factor.
        renderRun (factor, VoiceCallRun { runCalls, 1, varied, runTones, runFilters }, at);
        for (int i = 0; i < varied; ++i)
            silent = silent && runCalls[i].silent;
        // Only when stepControl stopped early. For count 64 and varied 10, one call stands for the
        // 54 left, written from at + 10 x factor.
        if (varied < count)
        {
            // At rest: the remaining calls repeat the last one, at its final gain.
            VoiceCall rest = runCalls[varied - 1];
            // stepControl stopped because the gain holds, so the rest keeps the final gain flat.
            rest.gain = lastGain;
            rest.gainStep = 0.0f;
            renderRun (factor, VoiceCallRun { &rest, 0, count - varied, runTones, runFilters }, at + varied * factor);
        }
        done += count;
    }
    // True only when every computed call was silent; the repeated rest copies a call already
    // counted.
    return silent;
}

int Voice::runControl (const VoiceModulation* mods, int numCalls) noexcept
{
    // Tone and filter indices start again with each run.
    numRunTones = numRunFilters = 0;
    // deriveRun reads runInputs and the silent flags that stepControl has just written.
    const int calls = stepControl (mods, numCalls);
    deriveRun (calls);
    return calls;
}

int Voice::stepControl (const VoiceModulation* mods, int numCalls) noexcept
{
    // Unmodulated calls share their targets: nothing they read changes in a run.
    if (mods == nullptr)
    {
        setTargets (unmodulated);
        smooth.takeTargets();
    }
    for (int i = 0; i < numCalls; ++i)
    {
        const VoiceModulation& mod = mods != nullptr ? mods[i] : unmodulated;
        // The targets first: the envelopes' work lies between their writing and the
        // smoothing step's reading them four at a time.
        if (mods != nullptr)
            setTargets (mod);
        // Each call first steps both envelopes and the glide, then the smoother.
        const float e = amp.step();
        const float m = modEnv.step();
        if (tied || sliding)
            currentPitch += (targetPitch - currentPitch) * glideFactor;
        else
            currentPitch = targetPitch;
        const float k = accentOn ? 1.0f + accent : 1.0f;

        uint32_t moved;
        if (! smoothingReady)
        {
            // With modulation, the targets were just written to nextTarget and must be taken
            // before snapping; without, they were taken above.
            if (mods != nullptr)
                smooth.takeTargets();
            smooth.snapToTargets();
            smoothingReady = true;
            toneValid = false;
            moved = smooth.step();
        }
        else
        {
            moved = mods != nullptr ? smooth.takeTargetsAndStep() : smooth.step();
        }
        // The tone is rebuilt only when a value it reads moved, or when it is stale.
        const bool toneMoved = (moved & toneValueMask) != 0 || ! toneValid;
        if (toneMoved)
        {
            tone = currentTone();
            toneValid = true;
        }

        // A negative amplitude modulation counts as 0.
        const float G = e * velocityGain * std::max (mod.amp, 0.0f);
        VoiceCall& v = runCalls[i];
        v.silent = silentCall (G);
        if (v.silent)
        {
            // A silent idle voice skips the oscillators and the filter.
            lastGain = 0.0f;
        }
        else
        {
            recordInputs (e, m, k, i);
            // Calls share tones by index; a new entry is added only when the tone changed or the
            // run has none yet.
            if (toneMoved || numRunTones == 0)
                runTones[numRunTones++] = tone;
            v.tone = (int16_t) (numRunTones - 1);
            v.gain = lastGain;
            // Over 2 or 4 samples: a product by the exact inverse, the same value as the quotient.
            v.gainStep = (G - lastGain) * (oversampleFactor == 4 ? 0.25f : 0.5f);
            lastGain = G;
        }
        // The next call's gain is this one's when at rest: the same kind of call.
        if (mods == nullptr && resting() && v.silent == silentCall (lastGain))
            return i + 1;
    }
    return numCalls;
}

void Voice::recordInputs (float e, float m, float k, int call) noexcept
{
    // Laid out input by input, so four neighbouring calls load as one Vec4 in deriveRun.
    for (int j = 0; j < ciAmpEnv; ++j)
        runInputs[j][call] = smooth.value[j];
    runInputs[ciAmpEnv][call] = e;
    runInputs[ciModEnv][call] = m;
    runInputs[ciAccent][call] = k;
    runInputs[ciNote][call] = currentPitch;
}

void Voice::deriveRun (int calls) noexcept
{
    for (int first = 0; first < calls; first += 4)
    {
        bool sounding[4];
        // Lanes past the run's end count as silent, like silent calls.
        for (int i = 0; i < 4; ++i)
            sounding[i] = first + i < calls && ! runCalls[first + i].silent;
        // A group with no sounding call is skipped whole.
        if (! (sounding[0] || sounding[1] || sounding[2] || sounding[3]))
            continue;
        Vec4 in[numCallInputs];
        for (int j = 0; j < numCallInputs; ++j)
            in[j] = load4 (runInputs[j] + first);
        // The tangent of the sounding calls only, one at a time.
        const auto tangent = [&sounding] (int i, float x) { return sounding[i] ? std::tan (x) : 0.0f; };
        CallFrequencies<Vec4> v;
        deriveCall (in, v, [&tangent] (Vec4 x) { return eachLane (x, tangent); });
        for (int i = 0; i < 4; ++i)
        {
            if (! sounding[i])
                continue;
            VoiceCall& call = runCalls[first + i];
            call.incA = v.incA[i];
            call.incB = v.incB[i];
            call.indexCycles = v.indexCycles[i];
            call.cross = v.cross[i];
            // Overwritten call by call, so both end with the last sounding call's values.
            carrierHz = v.carrierHz[i];
            effectiveIndex = v.index[i];
        }
        recordFilters (first, sounding, v);
    }
}

// The filter stages of four calls, added to the run's where they differ from the
// last ones.
void Voice::recordFilters (int first, const bool* sounding, const CallFrequencies<Vec4>& v) noexcept
{
    // Silent lanes take 2, the value for zero resonance, so makeFilterStage gets a finite k1 in
    // every lane.
    Vec4 k1 = splat (2.0f);
    for (int i = 0; i < 4; ++i)
        if (sounding[i])
            k1[i] = toneOf (runCalls[first + i]).k1;
    const auto stage1 = makeFilterStage (v.g, k1);
    const auto stage2 = makeFilterStage (v.g, splat (1.4142135f));
    for (int i = 0; i < 4; ++i)
    {
        if (! sounding[i])
            continue;
        VoiceCall& call = runCalls[first + i];
        // Exact comparison with the last entry, which persists across groups in a run:
        // neighbouring calls with equal g and k1 share a stage pair, and any change adds one.
        if (numRunFilters == 0 || ! (v.g[i] == runFilterG && k1[i] == runFilterK))
        {
            runFilterG = v.g[i];
            runFilterK = k1[i];
            runFilters[numRunFilters++] = FilterPair { laneOf (stage1, i), laneOf (stage2, i) };
        }
        call.filter = (int16_t) (numRunFilters - 1);
    }
}

// A call of an idle voice whose gain stays below the silence threshold.
bool Voice::silentCall (float gain) const noexcept
{
    // The gain must stay below the threshold on both sides of the call, before and after.
    return amp.stage == 0 && lastGain < silenceGain && gain < silenceGain;
}

// True when an unmodulated call would leave every envelope, the glide, every
// smoothed value and the gain where they are: the calls from here on repeat.
bool Voice::resting() const noexcept
{
    // While gliding, one more glide step must leave the pitch bit for bit unchanged; otherwise the
    // pitch must already be at its target.
    const bool glided = tied || sliding
                            ? sameBits (currentPitch + (targetPitch - currentPitch) * glideFactor, currentPitch)
                            : sameBits (currentPitch, targetPitch);
    // lastGain must equal, bit for bit, the gain the next call would compute from the held
    // envelope level.
    return amp.resting() && modEnv.resting() && glided && smooth.settled()
           && sameBits (lastGain, amp.level * velocityGain * 1.0f);
}

bool Voice::restsInSilence() noexcept
{
    if (! (smoothingReady && toneValid))
        return false;
    // This writes and takes the unmodulated targets, so calling it changes the smoother's targets.
    setTargets (unmodulated);
    smooth.takeTargets();
    // A silent call clears the filter and the oscillators' histories: they must be
    // cleared already.
    const float histories[] = { filterState[0], filterState[1], filterState[2], filterState[3], lastA, lastB, prevB };
    // Every history must already be +0; sameBits rejects -0.
    for (const float h : histories)
        if (! sameBits (h, 0.0f))
            return false;
    return silentCall (0.0f) && sameBits (lastGain, 0.0f) && resting();
}
