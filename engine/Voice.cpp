#include "engine/Voice.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>


namespace
{
// Limits v to lo..hi; NaN passes through (it never becomes an index downstream).
inline float limit (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}

// A choice or int parameter as an integer, truncated toward zero. Values outside
// the int range saturate and NaN counts as 0, so the conversion is always defined.
inline int32_t truncateToInt (float v) noexcept
{
    if (! (v > -2147483520.0f))
        return v < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
    if (! (v < 2147483520.0f))
        return std::numeric_limits<int32_t>::max();
    return (int32_t) v;
}

inline float smoothToward (float& y, float target, float coef) noexcept
{
    return y += (target - y) * coef;
}

constexpr float semitoneToOctave = 0.083333336f;
constexpr float silenceGain = 0.000001f;
} // namespace

//==============================================================================
OscShape makeOscShape (float s) noexcept
{
    OscShape o;
    if (s < 0.5f)
    {
        o.sineWeight = 1.0f - 2.0f * s;
        o.triangleWeight = 2.0f * s;
        o.saturationWeight = 0.0f;
        o.saturationDrive = 2.0f;
    }
    else
    {
        const float w = 2.0f * s - 1.0f;
        o.saturationWeight = w;
        o.sineWeight = 0.0f;
        o.triangleWeight = 1.0f - w;
        o.saturationDrive = 10.0f * w + 2.0f;
    }
    o.saturationNorm = 1.0f / fastTanh (o.saturationDrive);
    return o;
}

FilterStage makeFilterStage (float a, float g, float k) noexcept
{
    // Closed forms of Q and of P = 2Q + Q^2, products only: nothing cancels
    // however low the cutoff (1 - g^2 only crosses 0 at a quarter of the rate).
    FilterStage c;
    const float ag = a * g;
    c.in0 = 2.0f * ag;
    c.in1 = c.in0 * g;
    c.d00 = -2.0f * a * ((k + g) * g); // 2a - 2
    c.m01 = -c.in0;
    c.m10 = c.in0;
    c.d11 = -c.in1;                    // -2 a g^2
    const float four = 4.0f * a * ag;  // 4 a^2 g
    c.p00 = -four * (2.0f * g + k);
    c.p01 = -four * (1.0f - g * g);
    c.p10 = -c.p01;
    c.p11 = -(four * g) * (k * g + 2.0f);
    return c;
}

//==============================================================================
void Voice::prepare (double hostRate, int factor) noexcept
{
    glideRate = hostRate;
    ampEnvRate = hostRate;
    modEnvRate = hostRate;
    setOversampleFactor (factor);

    sustainCoef = (float) (1.0 - std::exp (-1.0 / (hostRate * 0.005)));
    slowCoef = (float) (1.0 - std::exp (-1.0 / (hostRate * 0.008)));
    fastCoef = (float) (1.0 - std::exp (-1.0 / (hostRate * 0.0015)));

    ampStage = 0;
    ampLevel = 0.0f;
    modLevel = 0.0f;
    modDecayPhase = 1.0f;
    modAttacking = false;

    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    phaseA = phaseB = 0.0f;
    lastA = lastB = prevB = 0.0f;
    lastGain = 0.0f;

    gate = false;
    noteActive = false;
    smoothingReady = false;
    lastCallValid = false;
}

void Voice::setOversampleFactor (int factor) noexcept
{
    oversampleFactor = factor >= 4 ? 4 : 2;
    renderRate = glideRate * oversampleFactor;
}

void Voice::setParameters (const float* v) noexcept
{
    legato = v[pLegato] > 0.5f;
    glide = v[pGlide];
    velSens = v[pVelSens];
    oscAShape = v[pOscAShape];
    oscBShape = v[pOscBShape];
    oscACoarse = v[pOscACoarse];
    oscAFine = v[pOscAFine];
    oscBFine = v[pOscBFine];
    oscMix = v[pOscMix];
    oscBRatio = truncateToInt (v[pOscBRatio]);
    oscBFree = v[pOscBFree] > 0.5f;
    oscBFreeRatio = v[pOscBFreeRatio];
    fmIndex = v[pFmIndex];
    fmFeedback = v[pFmFeedback];
    fmMode = truncateToInt (v[pFmMode]);
    modAttack = v[pModAttack];
    modDecay = v[pModDecay];
    modCurve = v[pModCurve];
    modToIndex = v[pModToIndex];
    modToCutoff = v[pModToCutoff];
    modToPitch = v[pModToPitch];
    filterType = truncateToInt (v[pFilterType]);
    filterSlope = truncateToInt (v[pFilterSlope]);
    cutoff = v[pCutoff];
    resonance = v[pResonance];
    filterEnv = v[pFilterEnv];
    filterDrive = v[pFilterDrive];
    keyTrack = v[pKeyTrack];
    ampAttack = v[pAmpAttack];
    ampDecay = v[pAmpDecay];
    ampSustain = v[pAmpSustain];
    ampRelease = v[pAmpRelease];
    fxDrive = v[pFxDrive];
    accent = v[pAccent];

    updateBlockFields();
}

void Voice::updateBlockFields() noexcept
{
    constexpr double lnThousandth = -6.907755278982137; // 60 dB over the stage time

    ampAttackStep = (float) (1.0 / std::max (1.0, ampAttack * 0.001 * ampEnvRate));
    ampDecayFactor = (float) std::exp (lnThousandth / std::max (1.0, ampDecay * 0.001 * ampEnvRate));
    ampReleaseFactor = (float) std::exp (lnThousandth / std::max (1.0, ampRelease * 0.001 * ampEnvRate));
    sustainLevel = limit (ampSustain, 0.0f, 1.0f);
    modAttackStep = (float) (1.0 / std::max (1.0, modAttack * 0.001 * modEnvRate));
    modDecayStep = (float) (1.0 / std::max (1.0, modDecay * 0.001 * modEnvRate));
    modCurveExponent = std::exp2 (-3.0f * limit (modCurve, -1.0f, 1.0f));

    const float t = (sliding && glide < 1.0f) ? 60.0f : glide;
    glideFactor = onePoleCoefficient (0.25f * t, glideRate);
}

bool Voice::startNote (int noteNumber, float velocity, bool isAccented, bool slide, float indexLock, float cutoffLock) noexcept
{
    const bool isTied = noteActive && ampStage != 0 && (gate || slide);

    if (! isTied)
        currentPitch = (float) noteNumber;
    targetPitch = (float) noteNumber;
    note = noteNumber;
    tied = isTied;
    sliding = slide;

    const float t = (slide && glide < 1.0f) ? 60.0f : glide;
    glideFactor = onePoleCoefficient (0.25f * t, glideRate);

    if (! isTied || (! legato && ! slide))
    {
        ampStage = 1;
        modAttacking = true;
        velocityGain = 1.0f + (velocity - 1.0f) * velSens;
        if (isAccented)
            velocityGain *= 1.0f + 0.3f * accent;
        accentOn = isAccented;
    }

    lkIdx = indexLock;
    lkCut = cutoffLock;
    gate = true;
    noteActive = true;

    return ! isTied || ! legato;
}

void Voice::releaseNote() noexcept
{
    gate = false;
    if (ampStage != 0)
        ampStage = 4;
}

//==============================================================================
VoiceCallValues Voice::callValues (float e, float m, float k) const noexcept
{
    VoiceCallValues v;
    const float R = (float) renderRate;
    const float nyq = (float) (0.45 * renderRate);

    const float fA = 440.0f * fastExp2 ((modToPitchSmoothed * m * k + pitchOffset + currentPitch - 69.0f) * semitoneToOctave);
    v.carrierHz = fA;
    v.incA = std::min (nyq, fA) / R;
    const float fB = fastExp2 (ratioLog2) * fA;
    v.incB = std::min (nyq, fB) / R;

    v.index = limit (indexSmoothed + m * modToIndexSmoothed * k, 0.0f, 12.0f);
    v.indexCycles = v.index * 0.15915494f;

    const float fb = limit (feedbackSmoothed, 0.0f, 1.0f);
    v.feedbackHalf = 0.5f * 0.9f * fb * fb;

    const float sA = limit (shapeASmoothed, 0.0f, 1.0f);
    if (! (sA == memo.shapeAInput))
    {
        memo.shapeAInput = sA;
        memo.shapeA = makeOscShape (sA);
    }
    v.shapeA = memo.shapeA;
    const float sB = limit (shapeBSmoothed, 0.0f, 1.0f);
    if (! (sB == memo.shapeBInput))
    {
        memo.shapeBInput = sB;
        memo.shapeB = makeOscShape (sB);
    }
    v.shapeB = memo.shapeB;
    v.mix = limit (mixSmoothed, 0.0f, 1.0f);
    v.cross = routingBlend * v.indexCycles;

    float fc = 440.0f * fastExp2 ((m * modToCutoffSmoothed * k + cutoffPitch + e * filterEnvSmoothed - 69.0f) * semitoneToOctave);
    fc = fc > nyq ? nyq : std::max (fc, 16.0f);
    v.cutoffHz = fc;
    const float tanArg = 3.14159265f * fc / R;
    if (! (tanArg == memo.tanInput))
    {
        memo.tanInput = tanArg;
        memo.tanValue = std::tan (tanArg);
    }
    const float g = memo.tanValue;
    v.g = g;

    v.k1 = 2.0f * (1.0f - 0.985f * limit (resonanceSmoothed, 0.0f, 1.0f));
    v.k2 = 1.4142135f;
    v.stage1 = makeFilterStage (1.0f / ((v.k1 + g) * g + 1.0f), g, v.k1);
    v.stage2 = makeFilterStage (1.0f / ((g + 1.4142135f) * g + 1.0f), g, v.k2);

    const float d = limit (driveSmoothed, 0.0f, 1.0f);
    v.driveGain = 7.0f * d + 1.0f;
    if (! (d == memo.driveInput))
    {
        memo.driveInput = d;
        memo.driveNorm = 1.0f / fastTanh (v.driveGain);
    }
    v.driveNorm = memo.driveNorm;
    v.driveMix = std::min (8.0f * d, 1.0f);

    const float o = limit (fxDriveSmoothed, 0.0f, 1.0f);
    v.outGain = 15.0f * o * o + 1.0f;
    if (! (o == memo.outDriveInput))
    {
        memo.outDriveInput = o;
        memo.outNorm = 1.0f / std::sqrt (v.outGain);
    }
    v.outNorm = memo.outNorm;
    v.outMix = std::min (10.0f * o, 1.0f);
    return v;
}

//==============================================================================
void Voice::render (const VoiceModulation& mod, float* out) noexcept
{
    renderBlock (&mod, 1, out);
}

void Voice::renderBlock (const VoiceModulation* mods, int numCalls, float* out) noexcept
{
    if (oversampleFactor == 4)
        renderCalls<4> (mods, numCalls, out);
    else
        renderCalls<2> (mods, numCalls, out);
}

template <int Factor>
void Voice::renderCalls (const VoiceModulation* mods, int numCalls, float* out) noexcept
{
    static const VoiceModulation unmodulated;
    if (mods == nullptr && numCalls > 1 && restsUnmodulated())
    {
        // Already at rest when the run starts: all of it is one stretch.
        renderSounding<Factor> (lastCall, lastGain, 0.0f, out, numCalls);
        return;
    }
    for (int i = 0; i < numCalls; ++i)
    {
        if (renderCall<Factor> (mods != nullptr ? mods[i] : unmodulated, out + Factor * i, mods == nullptr)
            && i + 1 < numCalls)
        {
            // A held note at rest: the remaining calls differ in nothing but their
            // oscillator and filter states, so they run as one stretch.
            renderSounding<Factor> (lastCall, lastGain, 0.0f, out + Factor * (i + 1), numCalls - i - 1);
            return;
        }
    }
}

namespace
{
inline bool sameBits (const float* a, const float* b, int n) noexcept
{
    uint32_t differ = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t x, y;
        std::memcpy (&x, a + i, sizeof x);
        std::memcpy (&y, b + i, sizeof y);
        differ |= x ^ y;
    }
    return differ == 0;
}
} // namespace

template <int Factor>
bool Voice::renderCall (const VoiceModulation& mod, float* out, bool unmodulated) noexcept
{
    // Amplitude envelope.
    switch (ampStage)
    {
        case 1:
            ampLevel += ampAttackStep;
            if (ampLevel >= 1.0f)
            {
                ampLevel = 1.0f;
                ampStage = 2;
            }
            break;
        case 2:
            ampLevel = (ampLevel - sustainLevel) * ampDecayFactor + sustainLevel;
            if (std::fabs (ampLevel - sustainLevel) < 0.0001f)
            {
                ampLevel = sustainLevel;
                ampStage = 3;
            }
            break;
        case 3:
            ampLevel += (sustainLevel - ampLevel) * sustainCoef;
            if (sustainLevel <= 0.0f && ampLevel < 0.00001f)
            {
                ampStage = 0;
                ampLevel = 0.0f;
            }
            break;
        case 4:
            ampLevel *= ampReleaseFactor;
            if (ampLevel < 0.00001f)
            {
                ampStage = 0;
                ampLevel = 0.0f;
            }
            break;
        default:
            ampLevel = 0.0f;
            break;
    }
    const float e = ampLevel;

    // Modulation envelope.
    if (modAttacking)
    {
        modLevel += modAttackStep;
        if (modLevel >= 1.0f)
        {
            modLevel = 1.0f;
            modDecayPhase = 0.0f;
            modAttacking = false;
        }
    }
    else if (modDecayPhase < 1.0f)
    {
        modDecayPhase = std::min (modDecayPhase + modDecayStep, 1.0f);
        const float rest = 1.0f - modDecayPhase;
        if (modDecayPhase >= 1.0f)
            modLevel = 0.0f;
        else
            modLevel = modCurveExponent == 1.0f ? rest : std::pow (rest, modCurveExponent);
    }
    else
    {
        modLevel = 0.0f;
    }
    const float m = modLevel;

    // Glide.
    if (tied || sliding)
        currentPitch += (targetPitch - currentPitch) * glideFactor;
    else
        currentPitch = targetPitch;

    const float k = accentOn ? 1.0f + accent : 1.0f;

    // Targets of this call.
    const float r0 = oscBFree ? oscBFreeRatio
                              : ratioTable[std::clamp<int64_t> ((int64_t) oscBRatio + mod.ratioStep, 0, numRatios - 1)];
    if (! (r0 == memo.ratioInput))
    {
        memo.ratioInput = r0;
        memo.ratioLog = std::log2 (std::max (r0, 0.01f));
    }
    const float ratioTarget = memo.ratioLog + mod.ratio + oscBFine * 0.00083333335f;
    const float pitchTarget = oscAFine * 0.01f + oscACoarse + mod.pitch;
    const float indexTarget = (std::isnan (lkIdx) ? fmIndex : lkIdx) + mod.fmIndex;

    const float c = std::isnan (lkCut) ? cutoff : lkCut;
    if (! (c == memo.cutoffInput))
    {
        memo.cutoffInput = c;
        memo.cutoffNote = 12.0f * std::log2 (std::max (c, 20.0f) * 0.0022727272f);
    }
    const float cutoffTarget = memo.cutoffNote + 69.0f + (float) (note - 60) * keyTrack + mod.cutoff;

    const float feedbackTarget = fmFeedback + mod.feedback;
    const float shapeATarget = oscAShape + mod.shapeA;
    const float shapeBTarget = oscBShape + mod.shapeB;
    const float mixTarget = oscMix + mod.oscMix;
    const float resonanceTarget = resonance + mod.resonance;
    const float driveTarget = filterDrive + mod.drive;
    const float routingTarget = fmMode == 1 ? 1.0f : 0.0f;
    const float lowpassTarget = filterType == 0 ? 1.0f : 0.0f;
    const float bandpassTarget = filterType == 1 ? 1.0f : 0.0f;
    const float highpassTarget = filterType == 2 ? 1.0f : 0.0f;
    const float slopeTarget = filterSlope == 1 ? 1.0f : 0.0f;

    if (! smoothingReady)
    {
        ratioLog2 = ratioTarget;
        pitchOffset = pitchTarget;
        indexSmoothed = indexTarget;
        cutoffPitch = cutoffTarget;
        feedbackSmoothed = feedbackTarget;
        shapeASmoothed = shapeATarget;
        shapeBSmoothed = shapeBTarget;
        mixSmoothed = mixTarget;
        resonanceSmoothed = resonanceTarget;
        driveSmoothed = driveTarget;
        fxDriveSmoothed = fxDrive;
        filterEnvSmoothed = filterEnv;
        modToIndexSmoothed = modToIndex;
        modToCutoffSmoothed = modToCutoff;
        modToPitchSmoothed = modToPitch;
        routingBlend = routingTarget;
        lowpassWeight = lowpassTarget;
        bandpassWeight = bandpassTarget;
        highpassWeight = highpassTarget;
        slopeBlend = slopeTarget;
        smoothingReady = true;
    }

    smoothToward (ratioLog2, ratioTarget, fastCoef);
    smoothToward (pitchOffset, pitchTarget, fastCoef);
    smoothToward (indexSmoothed, indexTarget, slowCoef);
    smoothToward (feedbackSmoothed, feedbackTarget, slowCoef);
    smoothToward (shapeASmoothed, shapeATarget, slowCoef);
    smoothToward (shapeBSmoothed, shapeBTarget, slowCoef);
    smoothToward (mixSmoothed, mixTarget, slowCoef);
    smoothToward (cutoffPitch, cutoffTarget, slowCoef);
    smoothToward (resonanceSmoothed, resonanceTarget, slowCoef);
    smoothToward (driveSmoothed, driveTarget, slowCoef);
    smoothToward (fxDriveSmoothed, fxDrive, slowCoef);
    smoothToward (routingBlend, routingTarget, fastCoef);
    smoothToward (lowpassWeight, lowpassTarget, slowCoef);
    smoothToward (bandpassWeight, bandpassTarget, slowCoef);
    smoothToward (highpassWeight, highpassTarget, slowCoef);
    smoothToward (slopeBlend, slopeTarget, slowCoef);
    smoothToward (filterEnvSmoothed, filterEnv, slowCoef);
    smoothToward (modToIndexSmoothed, modToIndex, slowCoef);
    smoothToward (modToCutoffSmoothed, modToCutoff, slowCoef);
    smoothToward (modToPitchSmoothed, modToPitch, slowCoef);

    const float G = e * velocityGain * std::max (mod.amp, 0.0f);

    // A silent idle voice skips the oscillators and the filter.
    if (ampStage == 0 && lastGain < silenceGain && G < silenceGain)
    {
        std::fill (out, out + Factor, 0.0f);
        lastGain = lastA = lastB = prevB = 0.0f;
        std::fill (std::begin (filterState), std::end (filterState), 0.0f);
        return false;
    }

    // A held note with settled smoothing has the same per-call values call after call.
    const float inputs[numCallInputs] = {
        e, m, k, currentPitch, (float) renderRate, (float) (0.45 * renderRate),
        ratioLog2, pitchOffset, indexSmoothed, feedbackSmoothed, shapeASmoothed, shapeBSmoothed, mixSmoothed,
        cutoffPitch, resonanceSmoothed, driveSmoothed, fxDriveSmoothed, routingBlend,
        filterEnvSmoothed, modToIndexSmoothed, modToCutoffSmoothed, modToPitchSmoothed
    };
    if (! (lastCallValid && sameBits (inputs, lastCallInputs, numCallInputs)))
    {
        lastCall = callValues (e, m, k);
        std::copy (std::begin (inputs), std::end (inputs), lastCallInputs);
        lastCallValid = true;
    }
    const VoiceCallValues& v = lastCall;
    carrierHz = v.carrierHz;
    effectiveIndex = v.index;

    renderSounding<Factor> (v, lastGain, (G - lastGain) / (float) Factor, out, 1);
    lastGain = G;

    if (! unmodulated)
        return false;
    const float targets[numSmoothed] = {
        ratioTarget, pitchTarget, indexTarget, feedbackTarget, shapeATarget, shapeBTarget, mixTarget,
        cutoffTarget, resonanceTarget, driveTarget, fxDrive, routingTarget, lowpassTarget, bandpassTarget,
        highpassTarget, slopeTarget, filterEnv, modToIndex, modToCutoff, modToPitch
    };
    return nextCallRepeats (targets);
}

// Checked from the voice's state as it is, nothing remembered: the targets of an
// unmodulated call, every step of the next call leaving the state where it is, and
// the per-call values kept from the last sounding call made from these very inputs.
bool Voice::restsUnmodulated() const noexcept
{
    if (! lastCallValid || ! smoothingReady || ampStage != 3)
        return false;

    const float r0 = oscBFree ? oscBFreeRatio : ratioTable[std::clamp<int64_t> ((int64_t) oscBRatio, 0, numRatios - 1)];
    const float c = std::isnan (lkCut) ? cutoff : lkCut;
    if (! (r0 == memo.ratioInput) || ! (c == memo.cutoffInput))
        return false; // a target would first have to be worked out

    const float targets[numSmoothed] = {
        memo.ratioLog + 0.0f + oscBFine * 0.00083333335f,
        oscAFine * 0.01f + oscACoarse + 0.0f,
        (std::isnan (lkIdx) ? fmIndex : lkIdx) + 0.0f,
        fmFeedback + 0.0f, oscAShape + 0.0f, oscBShape + 0.0f, oscMix + 0.0f,
        memo.cutoffNote + 69.0f + (float) (note - 60) * keyTrack + 0.0f,
        resonance + 0.0f, filterDrive + 0.0f, fxDrive,
        fmMode == 1 ? 1.0f : 0.0f, filterType == 0 ? 1.0f : 0.0f, filterType == 1 ? 1.0f : 0.0f,
        filterType == 2 ? 1.0f : 0.0f, filterSlope == 1 ? 1.0f : 0.0f,
        filterEnv, modToIndex, modToCutoff, modToPitch
    };
    if (! nextCallRepeats (targets))
        return false;

    const float k = accentOn ? 1.0f + accent : 1.0f;
    const float inputs[numCallInputs] = {
        ampLevel, 0.0f, k, currentPitch, (float) renderRate, (float) (0.45 * renderRate),
        ratioLog2, pitchOffset, indexSmoothed, feedbackSmoothed, shapeASmoothed, shapeBSmoothed, mixSmoothed,
        cutoffPitch, resonanceSmoothed, driveSmoothed, fxDriveSmoothed, routingBlend,
        filterEnvSmoothed, modToIndexSmoothed, modToCutoffSmoothed, modToPitchSmoothed
    };
    return sameBits (inputs, lastCallInputs, numCallInputs);
}

bool Voice::nextCallRepeats (const float* targets) const noexcept
{
    const auto same = [] (float a, float b)
    {
        uint32_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    };

    // Sustaining at a level the 5 ms glide no longer moves.
    if (ampStage != 3 || ! same (ampLevel + (sustainLevel - ampLevel) * sustainCoef, ampLevel)
        || (sustainLevel <= 0.0f && ampLevel < 0.00001f))
        return false;
    // The mod envelope at rest (its level stays 0).
    if (modAttacking || modDecayPhase < 1.0f)
        return false;
    // No glide left.
    if (tied || sliding ? ! same (currentPitch + (targetPitch - currentPitch) * glideFactor, currentPitch)
                        : ! same (currentPitch, targetPitch))
        return false;
    // Every smoothed value where its next step leaves it.
    const float values[numSmoothed] = {
        ratioLog2, pitchOffset, indexSmoothed, feedbackSmoothed, shapeASmoothed, shapeBSmoothed, mixSmoothed,
        cutoffPitch, resonanceSmoothed, driveSmoothed, fxDriveSmoothed, routingBlend, lowpassWeight, bandpassWeight,
        highpassWeight, slopeBlend, filterEnvSmoothed, modToIndexSmoothed, modToCutoffSmoothed, modToPitchSmoothed
    };
    for (int i = 0; i < numSmoothed; ++i)
    {
        const float coef = (i == 0 || i == 1 || i == 11) ? fastCoef : slowCoef;
        if (! same (values[i] + (targets[i] - values[i]) * coef, values[i]))
            return false;
    }
    // The gain already where the next call's would be: the same envelope level, the
    // same velocity gain, no modulation.
    return same (lastGain, ampLevel * velocityGain * 1.0f);
}

template <int Factor>
void Voice::renderSounding (const VoiceCallValues& v, float gain, float gainStep, float* out, int calls) noexcept
{
    jassert (calls == 1 || gainStep == 0.0f); // a stretch holds its gain
    const bool feedback = v.feedbackHalf != 0.0f;
    if (v.cross != 0.0f)
    {
        if (feedback)
            renderSamples<Factor, true, true> (v, gain, gainStep, out, calls);
        else
            renderSamples<Factor, false, true> (v, gain, gainStep, out, calls);
    }
    else if (calls == 1)
    {
        if (feedback)
            renderSamples<Factor, true, false> (v, gain, gainStep, out, 1);
        else
            renderSamples<Factor, false, false> (v, gain, gainStep, out, 1);
    }
    else
    {
        // A stretch (gain step 0), taken a stretch of up to 64 calls at a time.
        const bool lowOnly = lowpassOnly (v);
        for (int done = 0; done < calls; done += stretchCalls)
        {
            const int count = std::min (stretchCalls, calls - done);
            float* const at = out + done * Factor;
            if (feedback)
                lowOnly ? renderStretch<Factor, true, true> (v, gain, at, count)
                        : renderStretch<Factor, true, false> (v, gain, at, count);
            else
                lowOnly ? renderStretch<Factor, false, true> (v, gain, at, count)
                        : renderStretch<Factor, false, false> (v, gain, at, count);
        }
    }
}

// Every call but the first of a stretch has a gain step of 0. A call whose last
// sample is not finite leaves zeros and clears the histories, as in render.
template <int Factor, bool Feedback, bool Cross>
BREVAKIN_HOT void Voice::renderSamples (const VoiceCallValues& v, float gain, float gainStep, float* out, int calls) noexcept
{
    // Everything the loop reads lives in locals: the output pointer cannot alias them.
    const float* table = sineTable();
    const OscShape shapeA = v.shapeA, shapeB = v.shapeB;
    const float incA = v.incA, incB = v.incB, indexCycles = v.indexCycles;
    const float feedbackHalf = v.feedbackHalf, cross = v.cross, mix = v.mix;
    const float driveGain = v.driveGain, driveNorm = v.driveNorm, driveMix = v.driveMix;
    const float outGain = v.outGain, outNorm = v.outNorm, outMix = v.outMix;
    const FilterStage st1 = v.stage1, st2 = v.stage2;
    const float k1 = v.k1, k2 = v.k2;
    const float lpW = lowpassWeight, hpW = highpassWeight;
    const float bpK1 = bandpassWeight * k1, bpK2 = bandpassWeight * k2;
    const float slope = slopeBlend;

    float pa = phaseA, pb = phaseB;
    float la = lastA, lb = lastB, pvb = prevB;
    float s0 = filterState[0], s1 = filterState[1], s2 = filterState[2], s3 = filterState[3];

    for (int call = 0; call < calls; ++call, out += Factor)
    {
    for (int j = 0; j < Factor; j += 2)
    {
        float xs[2];
        for (int h = 0; h < 2; ++h)
        {
            // B, with its feedback (the mean of its last two outputs) and A's cross-modulation.
            float pB = pb;
            if constexpr (Feedback)
                pB = pB + (lb + pvb) * feedbackHalf;
            if constexpr (Cross)
                pB = pB + cross * la;
            const float B = oscillatorWave (shapeB, table, pB);
            const float pA = pa + B * indexCycles;
            const float A = oscillatorWave (shapeA, table, pA);

            pa = dropWholeCycles (pa + incA);
            pb = dropWholeCycles (pb + incB);
            pvb = lb;
            lb = B;
            la = A;

            float x = A + (B - A) * mix;
            if (driveMix > 0.0f)
                x += (fastTanh (x * driveGain) * driveNorm - x) * driveMix;
            xs[h] = x;
        }

        // Two trapezoidal state-variable stages sharing the cutoff and the response
        // weights, two samples at a time.
        FilterTaps f1[2], f2[2];
        float y1[2], y2[2];
        advanceFilterPair (s0, s1, xs[0], xs[1], st1, f1[0], f1[1]);
        for (int h = 0; h < 2; ++h)
            y1[h] = lpW * f1[h].lp + bpK1 * f1[h].bp + hpW * (xs[h] - k1 * f1[h].bp - f1[h].lp);
        advanceFilterPair (s2, s3, y1[0], y1[1], st2, f2[0], f2[1]);
        for (int h = 0; h < 2; ++h)
        {
            y2[h] = lpW * f2[h].lp + bpK2 * f2[h].bp + hpW * (y1[h] - k2 * f2[h].bp - f2[h].lp);
            gain += gainStep;
            float y = (y1[h] + (y2[h] - y1[h]) * slope) * gain;
            if (outMix > 0.0f)
                y += (fastTanh (y * outGain) * outNorm - y) * outMix;
            out[j + h] = y;
        }
    }
        if (isNonFinite (out[Factor - 1]))
        {
            s0 = s1 = s2 = s3 = 0.0f;
            la = lb = pvb = 0.0f;
            std::fill (out, out + Factor, 0.0f);
        }
    }

    phaseA = pa;
    phaseB = pb;
    lastA = la;
    lastB = lb;
    prevB = pvb;
    filterState[0] = s0;
    filterState[1] = s1;
    filterState[2] = s2;
    filterState[3] = s3;
}

// A stretch of calls with the same per-call values and a constant gain, "B > A"
// (A does not reach back into B). The voice is taken apart along its two serial
// chains, B (phase, feedback, table) and the two filter stages, which run side by
// side in one pass: sample t's B, then A, the mix and the drive four samples at a
// time a few samples behind, then the filter a few samples further behind, each
// lane reading only what the lane before it finished some steps earlier. Without
// feedback B is no chain: B's and A's phases with B and A four at a time, then
// the filter with both stages in one vector. The gain and the output drive
// follow, four samples at a time. The arithmetic of each sample is render's;
// should a call end on a sample that is not finite, the stretch is run again the
// plain way from where it started, which handles it. Where the filter runs as
// scalars, the compiler is kept from packing the two stages' memories into one
// vector: that would tie their chains together.
namespace
{
inline bool isPositiveZero (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits == 0;
}
} // namespace

// With the band- and high-pass weights and the slope blend at +0, a sample's
// response terms other than the low pass are signed zeros, and adding them leaves
// the low pass as it is unless that is itself a zero; the 24 dB response is
// multiplied by +0 and likewise adds a zero. So y1 = lowpassWeight x lp and the
// output is y1 x gain, bit for bit, as long as no y1 is 0 and nothing turns
// infinite or NaN: a stretch where that happens runs again the plain way.
bool Voice::lowpassOnly (const VoiceCallValues& v) const noexcept
{
    return isPositiveZero (bandpassWeight) && isPositiveZero (highpassWeight) && isPositiveZero (slopeBlend)
        && lowpassWeight > 0.0f && lowpassWeight < 2.0f && std::fabs (v.k1) < 4.0f && std::fabs (v.g) < 1.0e6f;
}

template <int Factor, bool Feedback, bool LowpassOnly>
BREVAKIN_SCALAR_CHAINS BREVAKIN_HOT
void Voice::renderStretch (const VoiceCallValues& v, float gain, float* out, int calls) noexcept
{
    // Room for the last vector's lanes and for the packed filter's run-out.
    constexpr int packedLag = 6;
    constexpr auto capacity = (size_t) (stretchCalls * Factor + 2 * packedLag + 4);
    const int total = calls * Factor;

    const float pa0 = phaseA, pb0 = phaseB, la0 = lastA, lb0 = lastB, pvb0 = prevB;
    float state0[4];
    std::copy (std::begin (filterState), std::end (filterState), state0);

    // B's values, with the two before the stretch just ahead of them: bs[-2], bs[-1].
    alignas (16) float bHistory[capacity + 4], pas[capacity], xs[capacity], as[capacity];
    float* const bs = bHistory + 4;
    bs[-3] = bs[-2] = prevB;
    bs[-1] = lastB;
    alignas (16) float y1s[capacity], y2s[capacity];

    const float* const table = sineTable();
    const SineSegment* const segments = sineSegments();
    const OscShape shapeA = v.shapeA, shapeB = v.shapeB;
    const float incA = v.incA, incB = v.incB;
    const float feedbackHalf = v.feedbackHalf;
    const float k1 = v.k1, k2 = v.k2;
    const float lpW = lowpassWeight, hpW = highpassWeight;
    const float bpK1 = bandpassWeight * k1, bpK2 = bandpassWeight * k2;

    // B's chain. With feedback each sample waits on the one before: its phase, the
    // table segment that phase falls in, the interpolation. The segment is guessed
    // from the two samples before (B's last value extrapolated), loaded early and
    // checked against the true one; a wrong guess (a few percent of samples at low
    // B frequencies and feedback) takes the table lookup as usual. While B is high
    // and the feedback strong, guesses would miss too often and are not made.
    const float missEstimate = (6.2831855f * incB) * (6.2831855f * incB) * feedbackHalf * 2048.0f;
    const bool guess = Feedback && missEstimate < 0.1f;
    const bool pureSineB = shapeB.sineWeight == 1.0f && ! (shapeB.triangleWeight > 0.0f) && ! (shapeB.saturationWeight > 0.0f);
    // The chains' states travel by value through the steps, so that they stay in
    // registers (nothing ever takes their address).
    struct ChainB
    {
        float pa, pb, lb;
    };
    ChainB chainB { pa0, pb0, lb0 };

    const auto stepB = [&] (ChainB st, int j) BREVAKIN_INLINE
    {
        pas[j] = st.pa;
        float pB = st.pb;
        st.pa = dropWholeCycles (st.pa + incA);
        st.pb = dropWholeCycles (st.pb + incB);

        // B two and three samples back come from memory (written long enough ago):
        // only the last one is carried in a register, on the chain.
        const float pvb = bs[j - 2];
        float B;
        if (Feedback && guess)
        {
            const float expected = pvb + (pvb - bs[j - 3]);
            const float near = pB + (expected + pvb) * feedbackHalf;
            const int at = near > 0.0f && near < 1.0f ? (int) (near * (float) sineTableSize) : 0;
            const SineSegment segment = segments[at];
            const float start = (float) at;
            pB = pB + (st.lb + pvb) * feedbackHalf;

            // q in [start, start + 1): pB lies in [0, 1) and its segment is `at`, so
            // tableSine would interpolate this very segment (a phase of 0 included).
            float sine;
            const float q = pB * (float) sineTableSize;
            if (__builtin_expect (q >= start && q < start + 1.0f, 1))
                sine = segment.value + segment.rise * (q - start);
            else
                sine = tableSine (table, pB);
            B = pureSineB ? sine : oscillatorWaveFromSine (shapeB, sine, pB);
        }
        else
        {
            if constexpr (Feedback)
                pB = pB + (st.lb + pvb) * feedbackHalf;
            B = oscillatorWave (shapeB, table, pB);
        }
        bs[j] = B;
        st.lb = B;
        return st;
    };

    // A, the mix and the drive for the four samples from k, with B's values and
    // A's phases there.
    const Vec4 indexCycles = splat (v.indexCycles), mix = splat (v.mix);
    const auto stepAFrom = [&] (int k, Vec4 B, Vec4 phases) BREVAKIN_INLINE
    {
        const Vec4 pA = phases + B * indexCycles;
        const Vec4 sine = tableSine4 (segments, pA);
        const Vec4 A = oscillatorWaveFromSine4 (shapeA, sine, pA);
        store4 (as + k, A);

        Vec4 x = A + (B - A) * mix;
        if (v.driveMix > 0.0f)
            x += (fastTanh4 (x * splat (v.driveGain)) * splat (v.driveNorm) - x) * splat (v.driveMix);
        store4 (xs + k, x);
    };
    // The same for samples [from, to), from memory.
    const auto stepA = [&] (int from, int to) BREVAKIN_INLINE
    {
        for (int k = from; k < to; k += 4)
            stepAFrom (k, load4 (bs + k), load4 (pas + k));
    };

    // The filter's coefficients stay in memory (read as operands); the registers
    // go to the chains' states.
    struct FilterCoefficients
    {
        FilterStage st1, st2;
        float lpW, hpW, bpK1, bpK2, k1, k2;
    } fc { v.stage1, v.stage2, lpW, hpW, bpK1, bpK2, k1, k2 };

    struct ChainFilter
    {
        float s0, s1, s2, s3;
    };
    ChainFilter chainF { state0[0], state0[1], state0[2], state0[3] };
    // Samples k and k + 1.
    const auto stepFilter = [&] (ChainFilter f, int k, const FilterCoefficients& c) BREVAKIN_INLINE
    {
        FilterTaps f1[2], f2[2];
        float y1[2];
        advanceFilterPair (f.s0, f.s1, xs[k], xs[k + 1], c.st1, f1[0], f1[1]);
        for (int h = 0; h < 2; ++h)
        {
            const float x = xs[k + h];
            y1[h] = LowpassOnly ? c.lpW * f1[h].lp
                                : c.lpW * f1[h].lp + c.bpK1 * f1[h].bp + c.hpW * (x - c.k1 * f1[h].bp - f1[h].lp);
        }
        advanceFilterPair (f.s2, f.s3, y1[0], y1[1], c.st2, f2[0], f2[1]);
        for (int h = 0; h < 2; ++h)
        {
            y1s[k + h] = y1[h];
            if constexpr (! LowpassOnly) // else the second stage's memories alone are needed
                y2s[k + h] = c.lpW * f2[h].lp + c.bpK2 * f2[h].bp + c.hpW * (y1[h] - c.k2 * f2[h].bp - f2[h].lp);
        }
        return f;
    };

    // The same filter with both stages in one vector, memories (s0, s1, s2, s3): the
    // second stage runs packedLag pairs behind the first, on the first's outputs of
    // then. Lane by lane the operations are stepFilter's (a sum's two terms may come
    // in either order), so the bits are the same.
    const auto packedFilter = [&] (ChainFilter f) BREVAKIN_INLINE
    {
        const FilterStage& p = v.stage1;
        const FilterStage& q = v.stage2;
        const Vec4 in { p.in0, p.in1, q.in0, q.in1 };
        const Vec4 qd { p.d00, p.d11, q.d00, q.d11 }, qo { p.m01, p.m10, q.m01, q.m10 };
        const Vec4 pd { p.p00, p.p11, q.p00, q.p11 }, po { p.p01, p.p10, q.p01, q.p10 };
        const auto swap = [] (Vec4 x) BREVAKIN_INLINE { return __builtin_shufflevector (x, x, 1, 0, 3, 2); };

        const int pairs = total / 2;
        for (int j = total; j < total + 2 * packedLag; ++j)
            xs[j] = 0.0f; // the first stage's run-out, whose results are not kept
        Vec4 st { f.s0, f.s1, f.s2, f.s3 };
        float first0 = f.s0, first1 = f.s1;
        for (int pr = 0; pr < pairs + packedLag; ++pr)
        {
            const int k = 2 * pr, behind = k - 2 * packedLag;
            const float z0 = behind >= 0 ? y1s[behind] : 0.0f, z1 = behind >= 0 ? y1s[behind + 1] : 0.0f;
            const Vec4 u = in * Vec4 { xs[k], xs[k], z0, z0 };
            const Vec4 un = in * Vec4 { xs[k + 1], xs[k + 1], z1, z1 };
            const Vec4 w = (u + un) + (qd * u + qo * swap (u));
            const Vec4 sw = swap (st);
            const Vec4 h = (st + u) + (qd * st + qo * sw);
            Vec4 n = (st + w) + (pd * st + po * sw);
            const Vec4 t1 = (st + h) * splat (0.5f), t2 = (h + n) * splat (0.5f);
            if (behind < 0)
                n = __builtin_shufflevector (n, st, 0, 1, 6, 7); // the second stage has not started
            st = n;
            if (pr < pairs)
            {
                const float taps[2][2] = { { t1[0], t1[1] }, { t2[0], t2[1] } }; // bp, lp
                for (int h2 = 0; h2 < 2; ++h2)
                {
                    const float x = xs[k + h2], bp = taps[h2][0], lp = taps[h2][1];
                    y1s[k + h2] = LowpassOnly ? fc.lpW * lp : fc.lpW * lp + fc.bpK1 * bp + fc.hpW * (x - fc.k1 * bp - lp);
                }
                if (pr == pairs - 1)
                {
                    first0 = st[0];
                    first1 = st[1];
                }
            }
            if constexpr (! LowpassOnly)
            {
                if (behind >= 0)
                {
                    const float taps[2][2] = { { t1[2], t1[3] }, { t2[2], t2[3] } };
                    for (int h2 = 0; h2 < 2; ++h2)
                    {
                        const float y1 = y1s[behind + h2], bp = taps[h2][0], lp = taps[h2][1];
                        y2s[behind + h2] = fc.lpW * lp + fc.bpK2 * bp + fc.hpW * (y1 - fc.k2 * bp - lp);
                    }
                }
            }
        }
        return ChainFilter { first0, first1, st[2], st[3] };
    };

    constexpr int lagA = 8, lagFilter = 12;
    for (int j = total; j < ((total + 3) & ~3); ++j)
        bs[j] = pas[j] = y1s[j] = y2s[j] = 0.0f; // the last vector's unused lanes
    if constexpr (Feedback)
    {
        // One pass in three lanes: sample t's B, A four samples at a time eight
        // samples behind, the filter twelve behind, so that B's chain and the
        // filter's run side by side.
        for (int t = 0; t < total + lagFilter; ++t)
        {
            const FilterCoefficients* c = &fc;
            asm volatile ("" : "+r"(c) : : "memory"); // keeps c's fields in memory
            if (t < total)
                chainB = stepB (chainB, t);
            const int a = t - lagA;
            if (a >= 0 && a < total && (a & 3) == 0)
                stepA (a, a + 4);
            if (t >= lagFilter && ((t - lagFilter) & 1) != 0)
                chainF = stepFilter (chainF, t - lagFilter - 1, *c);
        }
    }
    else
    {
        // Without feedback only the phases form a chain, and a quick one: the
        // phases with B, A, the mix and the drive four samples at a time, then
        // the filter in a loop of its own.
        const int total4 = (total + 3) & ~3;
        float pa = pa0, pb = pb0;
        // Phases that start in their first cycle and step by less than one stay in
        // [0, 2) before their whole cycle is dropped: then dropping it is taking 1
        // off at or above 1, and every phase handed on lies in [0, 1).
        const bool tame = pa0 >= 0.0f && pa0 < 1.0f && pb0 >= 0.0f && pb0 < 1.0f
                       && incA > 0.0f && incA < 1.0f && incB > 0.0f && incB < 1.0f;
        // Four phases, then B and A for them, the phases handed over in registers:
        // the phases' chain runs on while the oscillators of the samples before are
        // worked out.
        const auto run = [&] (auto tameTag) BREVAKIN_INLINE
        {
            constexpr bool Tame = decltype (tameTag)::value;
            const auto next = [] (float phase, float increment) BREVAKIN_INLINE
            {
                if constexpr (Tame)
                {
                    const float q = phase + increment;
                    return q < 1.0f ? q : q - 1.0f;
                }
                else
                {
                    return dropWholeCycles (phase + increment);
                }
            };
            for (int k = 0; k < total4; k += 4)
            {
                float pa4[4] {}, pb4[4] {}; // the last vector's unused lanes at 0
                for (int j = 0; j < 4 && k + j < total; ++j)
                {
                    pa4[j] = pa;
                    pb4[j] = pb;
                    pa = next (pa, incA);
                    pb = next (pb, incB);
                }
                const Vec4 pB { pb4[0], pb4[1], pb4[2], pb4[3] };
                Vec4 sine;
                if (Tame || inFirstCycle4 (pB))
                    sine = tableSineInCycle4 (segments, pB);
                else
                    sine = tableSine4 (segments, pB);
                const Vec4 B = oscillatorWaveFromSine4 (shapeB, sine, pB);
                store4 (bs + k, B);
                stepAFrom (k, B, Vec4 { pa4[0], pa4[1], pa4[2], pa4[3] });
            }
        };
        if (tame)
            run (std::true_type {});
        else
            run (std::false_type {});
        chainF = packedFilter (chainF);
        chainB = ChainB { pa, pb, bs[total - 1] };
    }

    // The gain and the output drive, four at a time.
    const Vec4 slope = splat (slopeBlend), level = splat (gain);
    Lanes4 zeros {};
    if constexpr (LowpassOnly)
        for (int j = total; j < ((total + 3) & ~3); ++j)
            y1s[j] = 1.0f; // the last vector's unused lanes count as no zero
    for (int k = 0; k < total; k += 4)
    {
        const Vec4 y1 = load4 (y1s + k);
        Vec4 y;
        if constexpr (LowpassOnly)
        {
            zeros |= y1 == splat (0.0f);
            y = y1 * level;
        }
        else
        {
            y = (y1 + (load4 (y2s + k) - y1) * slope) * level;
        }
        if (v.outMix > 0.0f)
            y += (fastTanh4 (y * splat (v.outGain)) * splat (v.outNorm) - y) * splat (v.outMix);
        // Straight into the output (the plain way writes it again should it be needed).
        if (k + 4 <= total)
            store4 (out + k, y);
        else
            for (int j = 0; k + j < total; ++j)
                out[k + j] = y[j];
    }
    bool finite = true;
    for (int c = 0; c < calls; ++c)
        finite = finite && ! isNonFinite (out[c * Factor + Factor - 1]);
    if constexpr (LowpassOnly)
    {
        // A non-finite second stage stays so to the end: its memories tell.
        finite = finite && ! (zeros[0] | zeros[1] | zeros[2] | zeros[3])
              && ! isNonFinite (chainF.s2) && ! isNonFinite (chainF.s3);
    }

    if (! finite)
    {
        phaseA = pa0;
        phaseB = pb0;
        lastA = la0;
        lastB = lb0;
        prevB = pvb0;
        std::copy (std::begin (state0), std::end (state0), filterState);
        renderSamples<Factor, Feedback, false> (v, gain, 0.0f, out, calls);
        return;
    }

    phaseA = chainB.pa;
    phaseB = chainB.pb;
    lastA = as[total - 1];
    lastB = chainB.lb;
    prevB = bs[total - 2];
    filterState[0] = chainF.s0;
    filterState[1] = chainF.s1;
    filterState[2] = chainF.s2;
    filterState[3] = chainF.s3;
}
