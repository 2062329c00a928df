#include "engine/core/effects/RoomReverb.h"

#include "engine/core/support/Silence.h"
#include "engine/core/support/Simd.h"

#include <algorithm>
#include <cstring>

namespace
{
#if defined(__clang__)
 #define BREVAKIN_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
#else
 #define BREVAKIN_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, Lanes4 { i0, i1, i2, i3 })
#endif

// Rows a, b, c, d become columns: on return a holds the first lane of each, and so on.
inline void transpose (Vec4& a, Vec4& b, Vec4& c, Vec4& d) noexcept
{
    const Vec4 t0 = BREVAKIN_SHUFFLE (a, b, 0, 4, 1, 5);
    const Vec4 t1 = BREVAKIN_SHUFFLE (a, b, 2, 6, 3, 7);
    const Vec4 t2 = BREVAKIN_SHUFFLE (c, d, 0, 4, 1, 5);
    const Vec4 t3 = BREVAKIN_SHUFFLE (c, d, 2, 6, 3, 7);
    a = BREVAKIN_SHUFFLE (t0, t2, 0, 1, 4, 5);
    b = BREVAKIN_SHUFFLE (t0, t2, 2, 3, 6, 7);
    c = BREVAKIN_SHUFFLE (t1, t3, 0, 1, 4, 5);
    d = BREVAKIN_SHUFFLE (t1, t3, 2, 3, 6, 7);
}

// The framework's guard against denormals on x86: adding and removing 0.1 rounds
// tiny values to 0 (and every value to the resolution it has next to 0.1).
inline float undenormalise (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

inline Vec4 undenormalise (Vec4 x) noexcept
{
    x += splat (0.1f);
    x -= splat (0.1f);
    return x;
}

// n values of a smoothed gain, as n calls of getNextValue would give them.
void nextValues (LinearRamp& value, float* out, int n) noexcept
{
    if (! value.isSmoothing())
    {
        std::fill (out, out + n, value.getTargetValue());
        return;
    }
    for (int k = 0; k < n; ++k)
        out[k] = value.getNextValue();
}

// Four vectors of four floats, read at a, b, c, d, stored transposed at w, x, y, z:
// w takes the first float of each, and so on.
BREVAKIN_INLINE inline void transposeFour (const float* a, const float* b, const float* c, const float* d, float* w,
                                           float* x, float* y, float* z) noexcept
{
    Vec4 p = load4 (a), q = load4 (b), r = load4 (c), t = load4 (d);
    transpose (p, q, r, t);
    store4 (w, p);
    store4 (x, q);
    store4 (y, r);
    store4 (z, t);
}
} // namespace

//==============================================================================
void RoomReverb::Line::setSize (int32_t newSize)
{
    newSize = std::max (1, newSize);
    if (newSize != size)
    {
        index = 0;
        size = newSize;
        buffer.assign ((size_t) (size + pad), 0.0f);
    }
    clear();
}

void RoomReverb::Line::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

RoomReverb::RoomReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void RoomReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    parameters = newParams;
    updateDamping();
}

void RoomReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    damping.setTargetValue (parameters.damping * dampScaleFactor);
    feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
}

void RoomReverb::setSampleRate (double sampleRate)
{
    static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    const int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        combs[i].setSize ((intSampleRate * combTunings[i]) / 44100);
        combs[numCombs + i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
    }
    std::fill (std::begin (combLast), std::end (combLast), 0.0f);

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPasses[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
    }

    runLimit = maxRun;
    longestLine = 1;
    for (const auto& line : combs)
    {
        runLimit = std::min (runLimit, line.size);
        longestLine = std::max (longestLine, line.size);
    }
    for (const auto& channel : allPasses)
        for (const auto& line : channel)
        {
            runLimit = std::min (runLimit, line.size);
            longestLine = std::max (longestLine, line.size);
        }
    quietSamples = longestLine; // every line was cleared

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void RoomReverb::reset() noexcept
{
    for (auto& line : combs)
        line.clear();
    std::fill (std::begin (combLast), std::end (combLast), 0.0f);
    for (auto& channel : allPasses)
        for (auto& line : channel)
            line.clear();
    quietSamples = longestLine;
}

void RoomReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    run (left, right, numSamples, false);
}

void RoomReverb::processSilence (float* left, float* right, int numSamples) noexcept
{
    run (left, right, numSamples, true);
}

bool RoomReverb::anyGainMoving() const noexcept
{
    return damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing()
           || wetGain2.isSmoothing();
}

bool RoomReverb::isSilent() const noexcept
{
    return quietSamples >= longestLine && allZeroBits (combLast, numCombLines);
}

void RoomReverb::run (float* left, float* right, int numSamples, bool silentInput) noexcept
{
    // Silence into a silent room with its gains at rest: only the line positions move.
    if (silentInput && isSilent() && ! anyGainMoving())
    {
        const auto advance = [numSamples] (Line& line)
        {
            // No division for a run shorter than the line, the common case.
            const int32_t index = line.index + (numSamples < line.size ? numSamples : numSamples % line.size);
            line.index = index >= line.size ? index - line.size : index;
        };
        for (auto& line : combs)
            advance (line);
        for (auto& channel : allPasses)
            for (auto& line : channel)
                advance (line);
        return;
    }

    for (int start = 0; start < numSamples; start += runLimit)
    {
        const int n = std::min (runLimit, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        const bool quietInput = ! anyAbove (l, n, tailFloor) && ! anyAbove (r, n, tailFloor);
        processRun (l, r, n);
        settleTail (n, quietInput);
    }
}

void RoomReverb::settleTail (int n, bool quietInput) noexcept
{
    if (! quietInput)
    {
        quietSamples = 0;
        return;
    }

    // The combs and the all-passes apart: the combs' rounding cycles keep the
    // all-passes they feed above the floor until the combs themselves are at 0.
    const auto settle = [n] (auto& lines)
    {
        RingCells rings[numCombLines];
        int count = 0;
        for (Line& line : lines)
            rings[count++] = { line.buffer.data(), line.size, line.index };
        return settleJustWritten (rings, count, n, tailFloor);
    };
    const bool combsQuiet = settle (combs);
    const bool leftQuiet = settle (allPasses[0]);
    const bool rightQuiet = settle (allPasses[1]);

    for (auto& last : combLast)
        snapBelow (last, tailFloor);

    quietSamples = combsQuiet && leftQuiet && rightQuiet ? std::min (longestLine, quietSamples + n) : 0;
}

//==============================================================================
// What each comb puts out during the run: the n values its line holds from its
// index on (copied out into wrapped when the run crosses the line's end).
BREVAKIN_INLINE inline void RoomReverb::readCombOutputs (const float* outputs[numCombLines],
                                                         float (*wrapped)[maxRun + pad], int n) const noexcept
{
    const int n4 = (n + 3) & ~3;
    for (int c = 0; c < numCombLines; ++c)
    {
        const Line& line = combs[c];
        const float* data = line.buffer.data();
        if (line.index + n <= line.size)
        {
            outputs[c] = data + line.index; // the line's padding covers the last vector
            continue;
        }
        const int first = line.size - line.index;
        std::copy (data + line.index, data + line.size, wrapped[c]);
        std::copy (data, data + (n - first), wrapped[c] + first);
        std::fill (wrapped[c] + n, wrapped[c] + n4, 0.0f);
        outputs[c] = wrapped[c];
    }
}

// Comb feedback over rows (one row per sample, the sixteen combs side by side, so
// that four combs step together in each vector): each row holds the combs' outputs
// on entry and what the lines take on return.
BREVAKIN_INLINE inline void RoomReverb::runCombFeedback (float (*rows)[numCombLines], const float* input,
                                                         const float* dampValues, const float* feedbackValues,
                                                         int n) noexcept
{
    Vec4 last0 = load4 (combLast), last1 = load4 (combLast + 4);
    Vec4 last2 = load4 (combLast + 8), last3 = load4 (combLast + 12);
    for (int k = 0; k < n; ++k)
    {
        const Vec4 damp = splat (dampValues[k]);
        const Vec4 undamped = splat (1.0f - dampValues[k]);
        const Vec4 level = splat (feedbackValues[k]);
        const Vec4 in = splat (input[k]);
        float* row = rows[k];

        // last = output x (1 - damp) + last x damp; the line takes input + last x feedback.
        // Unlike the framework, the damping memory goes without the add-and-remove-0.1
        // guard: that guard doubled the chain from one sample to the next, and the audio
        // thread flushes denormals anyway. What the lines take is still guarded, so a
        // room falls silent to exact zeros as before.
        const auto step = [&] (Vec4& last, float* at) BREVAKIN_INLINE
        {
            last = load4 (at) * undamped + last * damp;
            store4 (at, undenormalise (in + last * level));
        };
        step (last0, row);
        step (last1, row + 4);
        step (last2, row + 8);
        step (last3, row + 12);
    }
    store4 (combLast, last0);
    store4 (combLast + 4, last1);
    store4 (combLast + 8, last2);
    store4 (combLast + 12, last3);
}

// The rows back into the comb lines, which then move on by n: straight in where
// the run lies in one piece of the line and fills whole vectors, else through a copy.
BREVAKIN_INLINE inline void RoomReverb::writeCombRows (const float (*rows)[numCombLines], int n) noexcept
{
    const int n4 = (n + 3) & ~3;
    alignas (16) float written[numCombLines][maxRun + pad];
    float* target[numCombLines];
    bool direct[numCombLines];
    for (int c = 0; c < numCombLines; ++c)
    {
        direct[c] = n4 == n && combs[c].index + n <= combs[c].size;
        target[c] = direct[c] ? combs[c].buffer.data() + combs[c].index : written[c];
    }
    for (int g = 0; g < numCombLines; g += 4)
        for (int k = 0; k < n4; k += 4)
            transposeFour (rows[k] + g, rows[k + 1] + g, rows[k + 2] + g, rows[k + 3] + g, target[g] + k,
                           target[g + 1] + k, target[g + 2] + k, target[g + 3] + k);
    for (int c = 0; c < numCombLines; ++c)
    {
        Line& line = combs[c];
        if (! direct[c])
        {
            float* data = line.buffer.data();
            const int first = std::min (n, line.size - line.index);
            std::copy (written[c], written[c] + first, data + line.index);
            std::copy (written[c] + first, written[c] + n, data);
        }
        line.index += n;
        if (line.index >= line.size)
            line.index -= line.size;
    }
}

// The all-passes of each channel in series, each over the whole run, in place.
BREVAKIN_INLINE inline void RoomReverb::runAllPasses (float (*sum)[maxRun + pad], int n) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = sum[ch];
        for (auto& line : allPasses[ch])
        {
            float* const data = line.buffer.data();
            const auto pass = [data, x] (int from, int count, int at) BREVAKIN_INLINE
            {
                for (int k = 0; k < count; ++k)
                {
                    const float held = data[at + k];
                    const float in = x[from + k];
                    data[at + k] = undenormalise (in + held * 0.5f);
                    x[from + k] = held - in;
                }
            };
            const int first = std::min (n, line.size - line.index);
            pass (0, first, line.index);
            pass (first, n - first, 0);
            line.index += n;
            if (line.index >= line.size)
                line.index -= line.size;
        }
    }
}

// The wet channels (crossed by the width) and the dry input into left and right.
BREVAKIN_INLINE inline void RoomReverb::mixOutput (const float* outL, const float* outR, float* left, float* right,
                                                   int n) noexcept
{
    alignas (16) float dry[maxRun], wet1[maxRun], wet2[maxRun];
    nextValues (dryGain, dry, n);
    nextValues (wetGain1, wet1, n);
    nextValues (wetGain2, wet2, n);
    for (int k = 0; k < n; ++k)
    {
        const float l = outL[k] * wet1[k] + outR[k] * wet2[k] + left[k] * dry[k];
        const float r = outR[k] * wet1[k] + outL[k] * wet2[k] + right[k] * dry[k];
        left[k] = l;
        right[k] = r;
    }
}

// One run of n samples, n at most every line's length: within the run no line
// position is read after being written, so each filter can take the whole run
// in turn.
BREVAKIN_HOT void RoomReverb::processRun (float* left, float* right, int n) noexcept
{
    const int n4 = (n + 3) & ~3;

    alignas (16) float input[maxRun + pad] {};
    for (int k = 0; k < n; ++k)
        input[k] = (left[k] + right[k]) * inputGain;

    alignas (16) float dampValues[maxRun], feedbackValues[maxRun];
    nextValues (damping, dampValues, n);
    nextValues (feedback, feedbackValues, n);

    alignas (16) float wrapped[numCombLines][maxRun + pad];
    const float* outputs[numCombLines];
    readCombOutputs (outputs, wrapped, n);

    // The combs' sums per channel, accumulated in the filters' order.
    alignas (16) float sum[numChannels][maxRun + pad];
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < n4; k += 4)
        {
            Vec4 acc = splat (0.0f);
            for (int j = 0; j < numCombs; ++j)
                acc += load4 (outputs[ch * numCombs + j] + k);
            store4 (sum[ch] + k, acc);
        }

    alignas (16) float rows[maxRun + pad][numCombLines];
    for (int g = 0; g < numCombLines; g += 4)
        for (int k = 0; k < n4; k += 4)
            transposeFour (outputs[g] + k, outputs[g + 1] + k, outputs[g + 2] + k, outputs[g + 3] + k, rows[k] + g,
                           rows[k + 1] + g, rows[k + 2] + g, rows[k + 3] + g);
    runCombFeedback (rows, input, dampValues, feedbackValues, n);
    writeCombRows (rows, n);

    runAllPasses (sum, n);
    mixOutput (sum[0], sum[1], left, right, n);
}
