#include "engine/core/effects/Effects.h"

#include "engine/core/support/Dsp.h"

#include "engine/core/support/Silence.h"
#include "engine/core/support/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// 1 - exp(-1 / (seconds x rate)), 1 for a time of 0 or less.
float smoothingCoefficient (double seconds, double rate) noexcept
{
    if (seconds <= 0.0 || rate <= 0.0)
        return 1.0f;
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

constexpr double twoPi = static_cast<double> (2 * 3.141592653589793238L);

float toneCoefficient (double frequency, double rate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / rate));
}

// Where a tap reads: the two neighbouring indices, both inside the line, and the
// weight of the second one.
struct TapPosition
{
    int32_t i;
    int32_t j;
    float frac;
};

inline TapPosition tapPosition (int32_t writePos, int32_t lineLength, float delaySamples) noexcept
{
    float p = (float) writePos - delaySamples;
    if (p < 0.0f)
        p += (float) lineLength;
    auto i = (int32_t) p;
    const float frac = p - (float) i;
    // writePos - d just below 0 can round up to exactly lineLength once the
    // line length is added: that position is index 0 of the next lap.
    if (i >= lineLength)
        i -= lineLength;
    const int32_t j = (i + 1 >= lineLength) ? 0 : i + 1;
    return { i, j, frac };
}

// The linear interpolation of a tap between the cells a and b, one tap (float) or
// four (Vec4) at a time.
template <typename T>
BREVAKIN_INLINE inline T interpolate (T a, T b, T frac) noexcept
{
    return a + (b - a) * frac;
}

inline float readAt (const float* line, TapPosition t) noexcept
{
    return interpolate (line[t.i], line[t.j], t.frac);
}

// One sample (float) or four side by side (Vec4) of the ping-pong: what the two
// lines take and what the output becomes. The input enters the left line only,
// each wet signal feeds the other line, and the saturation keeps the loop bounded.
template <typename T>
struct PingPongSample
{
    T cellL, cellR, left, right;
};

template <typename T>
BREVAKIN_INLINE inline PingPongSample<T> pingPong (T left, T right, T wetL, T wetR, T half, T feedback, T mix) noexcept
{
    const T in = half * (left + right);
    return { fastTanh (in + feedback * wetR), fastTanh (feedback * wetL), left + wetL * mix, right + wetR * mix };
}

// One step of a tone one-pole, state + (input - state) x coef, written as the
// weighted sum it is: the state then waits on one product and one sum from one
// sample to the next instead of a difference, a product and a sum (the feedback
// path's tone filters are the delay's longest chain). keep = 1 - coef.
inline float toneStep (float state, float input, float keep, float coef) noexcept
{
    return state * keep + input * coef;
}

// The delay's tone filter: a lowpass, then a highpass made by taking away a
// slower lowpass of it. step() takes one sample through it and returns it.
struct DelayTone
{
    DelayTone (float lowpassCoef, float highpassCoef) noexcept
        : lpCoef (lowpassCoef),
          lpKeep (1.0f - lowpassCoef),
          hpCoef (highpassCoef),
          hpKeep (1.0f - highpassCoef)
    {
    }

    BREVAKIN_INLINE float step (float& low, float& base, float x) const noexcept
    {
        low = toneStep (low, x, lpKeep, lpCoef);
        base = toneStep (base, low, hpKeep, hpCoef);
        return low - base;
    }

    float lpCoef, lpKeep, hpCoef, hpKeep;
};

// Where the tap is going: the target delay, the glide of small changes and the
// crossfade's step per sample.
struct TapGlide
{
    double target;
    double coef;
    float fadeStep;
};

// The tap read now and, while crossfading, the one faded to.
struct MovingTap
{
    double now;
    float next;
    float fade;
    bool fading;
};

// One sample's tap values a and b of the two lines at write position pos. Small
// changes of the target (tempo drift) glide the tap; a jump crossfades to the new
// tap in 30 ms instead of sweeping through the line. A crossfade runs to its end
// before the target is looked at again.
BREVAKIN_INLINE inline void readMovingTap (MovingTap& tap, const TapGlide& glide, const float* bufL, const float* bufR,
                                           int32_t pos, int32_t length, float& a, float& b) noexcept
{
    if (! tap.fading)
    {
        const double diff = glide.target - tap.now;
        if (std::abs (diff) > 2.0)
        {
            tap.next = (float) glide.target;
            tap.fade = 0.0f;
            tap.fading = true;
        }
        else
        {
            tap.now += diff * glide.coef;
        }
    }

    const auto at = tapPosition (pos, length, (float) tap.now);
    a = readAt (bufL, at);
    b = readAt (bufR, at);

    if (tap.fading)
    {
        tap.fade += glide.fadeStep;
        const float w = std::min (tap.fade, 1.0f);
        const auto next = tapPosition (pos, length, tap.next);
        a += (readAt (bufL, next) - a) * w;
        b += (readAt (bufR, next) - b) * w;
        if (tap.fade >= 1.0f)
        {
            tap.now = tap.next;
            tap.fading = false;
        }
    }
}
} // namespace

// Delay -----------------------------------------------------------------------

void PingPongDelay::prepare (double rate)
{
    sampleRate = rate;
    lineLength = (int32_t) std::ceil (5.0 * rate) + 4;
    lineL.assign ((size_t) lineLength, 0.0f);
    lineR.assign ((size_t) lineLength, 0.0f);
    timeCoef = smoothingCoefficient (0.06, rate);
    fadeStep = (float) (1.0 / (0.03 * rate));
    smoothCoef = smoothingCoefficient (0.015, rate);
    mixCurrent = mixTarget;
    feedbackCurrent = feedbackTarget;
    writePos = 0;
    lpL = lpR = hpBaseL = hpBaseR = 0.0f;
    quietSamples = lineLength; // the lines are all zeros
    currentDelay = -1.0;
    crossfading = false;
    fadePos = 0.0f;
    // A target left from another rate may not fit the new lines; the next
    // block's settings replace it anyway.
    const auto maxDelay = (float) (lineLength - 3);
    targetDelay = std::clamp (targetDelay, 1.0f, maxDelay);
    nextDelay = std::clamp (nextDelay, 1.0f, maxDelay);
}

void PingPongDelay::setBlockSettings (float delayTime, double bpm, float delayFeedback, float delayTone,
                                      float delayMix) noexcept
{
    const auto index = (size_t) std::clamp ((int) std::clamp (delayTime, 0.0f, 9.0f), 0, 9);
    double samples = delayBeats[index] * 60.0 / bpm * sampleRate;
    // Written so that a tempo that is not a number still lands inside the line.
    const double maxDelay = std::max (1.0, (double) lineLength - 3.0);
    if (! (samples >= 1.0))
        samples = 1.0;
    if (samples > maxDelay)
        samples = maxDelay;
    targetDelay = (float) samples;

    if (currentDelay < 0.0)
        currentDelay = targetDelay;

    feedbackTarget = std::clamp (delayFeedback, 0.0f, 0.95f);
    mixTarget = std::clamp (delayMix, 0.0f, 1.0f);

    // The tone's two coefficients cost two powers and two exponentials: worked
    // out again only when the tone or the rate moved.
    const double t = std::clamp ((double) delayTone, -1.0, 1.0);
    if (t == toneFor && sampleRate == toneRate)
        return;
    toneFor = t;
    toneRate = sampleRate;
    const double lowpassHz = t < 0.0 ? 16000.0 * std::pow (0.045, -t) : 16000.0;
    const double highpassHz = t > 0.0 ? 40.0 * std::pow (60.0, t) : 40.0;
    lowpassCoef = toneCoefficient (lowpassHz, sampleRate);
    highpassCoef = toneCoefficient (highpassHz, sampleRate);
}

float PingPongDelay::read (const std::vector<float>& line, float delaySamples) const noexcept
{
    return readAt (line.data(), tapPosition (writePos, lineLength, delaySamples));
}

void PingPongDelay::process (float* left, float* right, int n) noexcept
{
    run (left, right, n, Schedule::fastest);
}

void PingPongDelay::processSilence (float* left, float* right, int n) noexcept
{
    run (left, right, n, Schedule::silentInput);
}

void PingPongDelay::processEachSample (float* left, float* right, int n) noexcept
{
    run (left, right, n, Schedule::eachSample);
}

void PingPongDelay::run (float* left, float* right, int n, Schedule schedule) noexcept
{
    if (n <= 0 || lineLength <= 0 || ! isActive())
        return;

    if (currentDelay < 0.0)
        currentDelay = targetDelay;

    // Silence into a silent delay: taps of zeros, tone filters at 0, zeros written.
    const bool silent = schedule == Schedule::silentInput && isSilent();
    for (int start = 0; start < n; start += maxRun)
    {
        const int count = std::min (maxRun, n - start);
        if (schedule == Schedule::eachSample || ! holdsStill (count))
            runEachSample (left + start, right + start, count);
        else if (silent)
        {
            writePos += count;
            if (writePos >= lineLength)
                writePos -= lineLength;
            continue; // the cells it passed over hold 0, as the writes would have left them
        }
        else
            processHeld (left + start, right + start, count);
        settleTail (count);
    }
}

bool PingPongDelay::isSilent() const noexcept
{
    const float states[] = { lpL, lpR, hpBaseL, hpBaseR };
    return quietSamples >= lineLength && allZeroBits (states, 4);
}

void PingPongDelay::settleTail (int n) noexcept
{
    for (float* state : { &lpL, &lpR, &hpBaseL, &hpBaseR })
        snapBelow (*state, tailFloor);

    const RingCells lines[] = { { lineL.data(), lineLength, writePos }, { lineR.data(), lineLength, writePos } };
    quietSamples = settleJustWritten (lines, 2, n, tailFloor) ? std::min (lineLength, quietSamples + n) : 0;
}

bool PingPongDelay::holdsStill (int n) const noexcept
{
    const auto same = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    if (crossfading)
        return false;
    if (! same (followStep (mixCurrent, mixTarget, smoothCoef), mixCurrent)
        || ! same (followStep (feedbackCurrent, feedbackTarget, smoothCoef), feedbackCurrent))
        return false;
    const double diff = (double) targetDelay - currentDelay;
    if (std::abs (diff) > 2.0 || ! same (currentDelay + diff * (double) timeCoef, currentDelay))
        return false;
    // The taps read at least a few samples behind the earliest one written here.
    return currentDelay > (double) n + 4.0;
}

// The taps of a held run (tap still), four samples at a time: where the four
// positions follow one another inside the line (nearly always), two loads per
// line serve them all.
BREVAKIN_INLINE inline void PingPongDelay::readHeldTaps (float* tapL, float* tapR, int n) const noexcept
{
    const float* const bufL = lineL.data();
    const float* const bufR = lineR.data();
    const int32_t length = lineLength;
    const float tap = (float) currentDelay;
    const Vec4 delay = splat (tap), lineEnd = splat ((float) length);
    const Lanes4 steps { 0, 1, 2, 3 }, last = { length, length, length, length };
    int s = 0;
    for (int32_t pos = writePos; s + 4 <= n; s += 4)
    {
        Lanes4 positions = steps + pos;
        positions = positions >= last ? positions - last : positions;
        Vec4 p = toFloats (positions) - delay;
        p = select (p < splat (0.0f), p + lineEnd, p);
        Lanes4 i = truncateToLanes (p);
        const Vec4 frac = p - toFloats (i);
        i = i >= last ? i - last : i;
        const Lanes4 j = i + 1 >= last ? Lanes4 {} : i + 1;
        const Lanes4 inRow = i == (steps + i[0]);
        if (i[0] + 4 < length && (inRow[0] & inRow[1] & inRow[2] & inRow[3]) != 0)
        {
            const Vec4 a = load4 (bufL + i[0]), a1 = load4 (bufL + i[0] + 1);
            const Vec4 b = load4 (bufR + i[0]), b1 = load4 (bufR + i[0] + 1);
            store4 (tapL + s, interpolate (a, a1, frac));
            store4 (tapR + s, interpolate (b, b1, frac));
        }
        else
        {
            const Vec4 a { bufL[i[0]], bufL[i[1]], bufL[i[2]], bufL[i[3]] };
            const Vec4 a1 { bufL[j[0]], bufL[j[1]], bufL[j[2]], bufL[j[3]] };
            const Vec4 b { bufR[i[0]], bufR[i[1]], bufR[i[2]], bufR[i[3]] };
            const Vec4 b1 { bufR[j[0]], bufR[j[1]], bufR[j[2]], bufR[j[3]] };
            store4 (tapL + s, interpolate (a, a1, frac));
            store4 (tapR + s, interpolate (b, b1, frac));
        }
        pos += 4;
        if (pos >= length)
            pos -= length;
    }
    for (; s < n; ++s)
    {
        int32_t pos = writePos + s;
        if (pos >= length)
            pos -= length;
        const auto at = tapPosition (pos, length, tap);
        tapL[s] = readAt (bufL, at);
        tapR[s] = readAt (bufR, at);
    }
}

// The wet signals of a held run into the lines and, mixed, into the output (the
// ping-pong, four samples at a time); the write position then moves on by n.
BREVAKIN_INLINE inline void PingPongDelay::writeHeld (float* left, float* right, const float* wetL, const float* wetR,
                                                      int n) noexcept
{
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    const int32_t length = lineLength;
    const float mix = mixCurrent, feedback = feedbackCurrent;

    // In up to two stretches of the line.
    const Vec4 half = splat (0.5f), fb = splat (feedback), wet = splat (mix);
    const auto write = [&] (int from, int count, int at) BREVAKIN_INLINE
    {
        int s = 0;
        for (; s + 4 <= count; s += 4)
        {
            const int k = from + s;
            const auto out =
                pingPong (load4 (left + k), load4 (right + k), load4 (wetL + k), load4 (wetR + k), half, fb, wet);
            store4 (bufL + at + s, out.cellL);
            store4 (bufR + at + s, out.cellR);
            store4 (left + k, out.left);
            store4 (right + k, out.right);
        }
        for (; s < count; ++s)
        {
            const int k = from + s;
            const auto out = pingPong (left[k], right[k], wetL[k], wetR[k], 0.5f, feedback, mix);
            bufL[at + s] = out.cellL;
            bufR[at + s] = out.cellR;
            left[k] = out.left;
            right[k] = out.right;
        }
    };
    const int first = std::min (n, length - writePos);
    write (0, first, writePos);
    write (first, n - first, 0);
    writePos += n;
    if (writePos >= length)
        writePos -= length;
}

// Mix, feedback and tap still: the taps and tone filters run first, then the line
// writes and the outputs, four samples at a time.
BREVAKIN_HOT void PingPongDelay::processHeld (float* left, float* right, int n) noexcept
{
    alignas (16) float tapL[maxRun + 4], tapR[maxRun + 4];
    readHeldTaps (tapL, tapR, n);

    const DelayTone tone { lowpassCoef, highpassCoef };
    alignas (16) float wetL[maxRun + 4], wetR[maxRun + 4];
    float lowL = lpL, lowR = lpR, baseL = hpBaseL, baseR = hpBaseR;
    for (int s = 0; s < n; ++s)
    {
        wetL[s] = tone.step (lowL, baseL, tapL[s]);
        wetR[s] = tone.step (lowR, baseR, tapR[s]);
    }
    lpL = lowL;
    lpR = lowR;
    hpBaseL = baseL;
    hpBaseR = baseR;

    writeHeld (left, right, wetL, wetR, n);
}

void PingPongDelay::runEachSample (float* left, float* right, int n) noexcept
{
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    const int32_t length = lineLength;
    const DelayTone tone { lowpassCoef, highpassCoef };
    const float smooth = smoothCoef;
    const float mixGoal = mixTarget;
    const float feedbackGoal = feedbackTarget;
    const TapGlide glide { targetDelay, timeCoef, fadeStep };

    float mix = mixCurrent, feedback = feedbackCurrent;
    float lowL = lpL, lowR = lpR, baseL = hpBaseL, baseR = hpBaseR;
    MovingTap tap { currentDelay, nextDelay, fadePos, crossfading };
    int32_t pos = writePos;

    for (int s = 0; s < n; ++s)
    {
        mix = followStep (mix, mixGoal, smooth);
        feedback = followStep (feedback, feedbackGoal, smooth);

        float a, b;
        readMovingTap (tap, glide, bufL, bufR, pos, length, a, b);
        const float wetL = tone.step (lowL, baseL, a);
        const float wetR = tone.step (lowR, baseR, b);

        const auto out = pingPong (left[s], right[s], wetL, wetR, 0.5f, feedback, mix);
        bufL[pos] = out.cellL;
        bufR[pos] = out.cellR;
        if (++pos >= length)
            pos = 0;
        left[s] = out.left;
        right[s] = out.right;
    }

    mixCurrent = mix;
    feedbackCurrent = feedback;
    lpL = lowL;
    lpR = lowR;
    hpBaseL = baseL;
    hpBaseR = baseR;
    currentDelay = tap.now;
    nextDelay = tap.next;
    fadePos = tap.fade;
    crossfading = tap.fading;
    writePos = pos;
}

// Reverb ----------------------------------------------------------------------

RoomReverb::Parameters makeReverbParameters (float reverbSize, float reverbDamp) noexcept
{
    RoomReverb::Parameters p;
    p.roomSize = 0.3f + 0.65f * std::clamp (reverbSize, 0.0f, 1.0f);
    p.damping = std::clamp (reverbDamp, 0.0f, 1.0f);
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    return p;
}

void StereoScratch::setSize (int numSamples)
{
    left.assign ((size_t) std::max (numSamples, 0), 0.0f);
    right.assign ((size_t) std::max (numSamples, 0), 0.0f);
}

void ReverbStage::prepare (double rate)
{
    reverb.setSampleRate (rate);
    reverb.reset();
    reverbMixCoef = smoothingCoefficient (0.015, rate);
    reverbBuffer.setSize (maxRun);
}

bool ReverbStage::setBlockSettings (float reverbSize, float reverbDamp, float reverbMix) noexcept
{
    reverbMixTarget = std::clamp (reverbMix, 0.0f, 1.0f);

    const auto p = makeReverbParameters (reverbSize, reverbDamp);
    if (std::abs (p.roomSize - reverbParams.roomSize) <= 0.0001f
        && std::abs (p.damping - reverbParams.damping) <= 0.0001f)
        return false;

    reverb.setParameters (p);
    reverbParams = p;
    return true;
}

template <typename Mix>
BREVAKIN_INLINE inline void ReverbStage::followMix (int n, Mix mix) noexcept
{
    float m = reverbMixSmoothed;
    // A step that leaves the mix where it is: the same gains for every sample.
    if (sameBits (followStep (m, reverbMixTarget, reverbMixCoef), m))
    {
        mix (0, n, m);
        return;
    }
    for (int s = 0; s < n; ++s)
    {
        m = followStep (m, reverbMixTarget, reverbMixCoef);
        mix (s, s + 1, m);
    }
    reverbMixSmoothed = m;
}

void ReverbStage::process (float* left, float* right, int n) noexcept
{
    if (n <= 0 || ! isActive())
        return;

    const int capacity = reverbBuffer.capacity();
    if (capacity <= 0)
        return;

    float* const wetL = reverbBuffer.left.data();
    float* const wetR = reverbBuffer.right.data();
    for (int start = 0; start < n; start += capacity)
    {
        const int count = std::min (capacity, n - start);
        float* const l = left + start;
        float* const r = right + start;
        std::copy (l, l + count, wetL);
        std::copy (r, r + count, wetR);
        reverb.processStereo (wetL, wetR, count);

        followMix (count,
                   [l, r, wetL, wetR] (int from, int to, float m) BREVAKIN_INLINE
                   {
            const float dry = 1.0f - 0.35f * m;
            const float wet = 0.55f * m;
            for (int s = from; s < to; ++s)
            {
                l[s] = l[s] * dry + wetL[s] * wet;
                r[s] = r[s] * dry + wetR[s] * wet;
            }
        });
    }
}

void ReverbStage::processSilence (float* left, float* right, int n) noexcept
{
    if (n <= 0 || ! isActive())
        return;

    // The reverb's own output is +0 here, and so is the mix of +0 dry and +0 wet
    // with gains of 0 or more: left and right are already what process() gives.
    reverb.processSilence (left, right, n);
    followMix (n, [] (int, int, float) {});
}

// Output stage ----------------------------------------------------------------

namespace
{
// A level in decibels as a gain; -100 dB and below (and NaN) give 0.
float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// The largest of three, comparing as (a < b ? b : a) twice: a NaN in b or c never wins.
inline float max3 (float a, float b, float c) noexcept
{
    return a < b ? (b < c ? c : b) : (a < c ? c : a);
}
} // namespace

void OutputStage::prepare (double rate)
{
    outputGain.reset (rate, 0.03);
}

void OutputStage::startAt (float outGainDb) noexcept
{
    outputGain.setCurrentAndTargetValue (decibelsToGain (outGainDb));
}

void OutputStage::setOutputGain (float outGainDb) noexcept
{
    outputGain.setTargetValue (decibelsToGain (outGainDb));
}

float softClip (float y) noexcept
{
    const float a = std::abs (y);
    if (! (a > 0.8f))
        return y;
    const float c = 0.8f + 0.18f * fastTanh ((a - 0.8f) * 5.5555553f);
    return y < 0.0f ? -c : c;
}

BREVAKIN_HOT void OutputStage::process (float* left, float* right, int n) noexcept
{
    OutputGain& gain = outputGain;
    float peak = blockPeak;

    if (! gain.isSmoothing())
    {
        const float g = gain.getTargetValue();
        // Four at a time while no sample needs the clip; the peak kept per lane the
        // way the scalar loop keeps it (a NaN never replaces it), then gathered.
        const Vec4 level = splat (g), knee = splat (0.8f);
        Vec4 peaks = splat (peak);
        int s = 0;
        for (; s + 4 <= n; s += 4)
        {
            const Vec4 l = level * load4 (left + s), r = level * load4 (right + s);
            const Vec4 al = abs4 (l), ar = abs4 (r);
            const Lanes4 over = (al > knee) | (ar > knee);
            if (over[0] | over[1] | over[2] | over[3])
                break;
            store4 (left + s, l);
            store4 (right + s, r);
            peaks = select (peaks < al, al, peaks);
            peaks = select (peaks < ar, ar, peaks);
        }
        for (int k = 0; k < 4; ++k)
            peak = std::max (peak, peaks[k]);
        for (; s < n; ++s)
        {
            const float l = softClip (g * left[s]);
            const float r = softClip (g * right[s]);
            left[s] = l;
            right[s] = r;
            peak = max3 (peak, std::abs (l), std::abs (r));
        }
    }
    else
    {
        for (int s = 0; s < n; ++s)
        {
            const float g = gain.getNextValue();
            const float l = softClip (g * left[s]);
            const float r = softClip (g * right[s]);
            left[s] = l;
            right[s] = r;
            peak = max3 (peak, std::abs (l), std::abs (r));
        }
    }

    blockPeak = peak;
}
