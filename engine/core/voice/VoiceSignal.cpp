


#include "engine/core/voice/VoiceSignal.h"

#include <algorithm>
#include <iterator>

void VoiceSignal::renderRun (int factor, const VoiceCallRun& run, float* out) noexcept
{
    if (factor == 4)
        renderAt<4> (run, out);
    else
        renderAt<2> (run, out);
}

void VoiceSignal::clearHistories() noexcept
{
    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    lastA = lastB = prevB = 0.0f;
}

template <int Factor>
void VoiceSignal::renderAt (const VoiceCallRun& run, float* out) noexcept
{
    // Calls that share one record (stride 0) are looked at once.
    const int distinct = run.stride == 0 ? 1 : run.calls;
    bool feedback = false, cross = false;
    for (int i = 0; i < distinct; ++i)
    {
        const VoiceCall& v = run[i];
        feedback = feedback || (! v.silent && run.toneOf (v).feedbackHalf != 0.0f);
        cross = cross || (! v.silent && v.cross != 0.0f);
    }
    for (int first = 0; first < run.calls;)
    {
        float* const to = out + first * Factor;
        if (run[first].silent)
        {
            // A silent idle voice skips the oscillators and the filter.
            std::fill (to, to + Factor, 0.0f);
            clearHistories();
            ++first;
            continue;
        }
        int count = run.stride == 0 ? run.calls - first : 1;
        while (first + count < run.calls && ! run[first + count].silent)
            ++count;
        const VoiceCallRun stretch = run.part (first, count);
        if (cross)
            first += feedback ? renderStretch<Factor, true, true> (stretch, to)
                              : renderStretch<Factor, false, true> (stretch, to);
        else
            first += feedback ? renderStretch<Factor, true, false> (stretch, to)
                              : renderStretch<Factor, false, false> (stretch, to);
    }
}

// A stretch's values sample by sample, as each stage hands them to the next (the
// lanes past the last sample, up to a whole group of four, hold zeros), and the
// filter's memories after it.
struct VoiceSignal::Stretch
{
    static constexpr int size = maxCalls * 4;
    alignas (16) float phaseA[size], phaseB[size];
    alignas (16) float a[size], b[size], x[size], y1[size], y2[size];
    float filterState[4];

    // The calls of the four samples from k: two calls of two samples, or one call
    // of four (first and second alike).
    template <int Factor>
    struct Group
    {
        const VoiceCall& first;
        const VoiceCall& second;

        Group (const VoiceCallRun& run, int k) noexcept
            : first (run[k / Factor]),
              second (run[std::min ((k + 3) / Factor, run.calls - 1)])
        {
        }

        // The four samples' index in cycles.
        Vec4 indexCycles() const noexcept
        {
            return Vec4 { first.indexCycles, first.indexCycles, second.indexCycles, second.indexCycles };
        }
        // Their gains: each call's gain, stepped once per sample.
        Vec4 gains() const noexcept
        {
            Vec4 g;
            float now = first.gain;
            for (int j = 0; j < 4; ++j)
            {
                const VoiceCall& c = j < Factor ? first : second;
                now = j == Factor ? c.gain + c.gainStep : now + c.gainStep;
                g[j] = now;
            }
            return g;
        }
        // f (tone) on the four samples, each call's tone on its own.
        template <typename Function>
        BREVAKIN_INLINE Vec4 byTone (const VoiceCallRun& run, Function f) const noexcept
        {
            const VoiceTone& t = run.toneOf (first);
            const Vec4 r = f (t);
            if (Factor == 4 || &t == &run.toneOf (second))
                return r;
            return select (Lanes4 { -1, -1, 0, 0 }, r, f (run.toneOf (second)));
        }
    };
};

template <int Factor, bool Feedback, bool Cross>
BREVAKIN_HOT int VoiceSignal::renderStretch (const VoiceCallRun& run, float* out) noexcept
{
    Stretch s;
    const int n = run.calls * Factor, n4 = (n + 3) & ~3;
    for (int k = n; k < n4; ++k)
        s.phaseA[k] = s.phaseB[k] = s.a[k] = s.b[k] = 0.0f;
    std::copy (std::begin (filterState), std::end (filterState), s.filterState);
    runChains<Factor, Feedback, Cross> (run, s);
    mixOscillators<Factor, Feedback, Cross> (run, s);
    if (spanEnd (run, 0) == run.calls)
        run.filterOf (run[0]).run (s.filterState, run.toneOf (run[0]).response, s.x, s.y1, s.y2, n);
    else
        runFilterSpans<Factor> (run, s);
    std::fill (s.y1 + n, s.y1 + n4, 0.0f);
    std::fill (s.y2 + n, s.y2 + n4, 0.0f);
    for (int k = 0; k < n; k += 4)
    {
        const Stretch::Group<Factor> group (run, k);
        const Vec4 gains = group.gains();
        store4 (s.x + k, group.byTone (run, [&s, k, gains] (const VoiceTone& t) BREVAKIN_INLINE
                                       { return t.output (load4 (s.y1 + k), load4 (s.y2 + k), gains); }));
    }
    return finishStretch<Factor> (run.calls, s, out);
}

// Per sample, in order: the phases, and B (with its feedback, the mean of its last
// two outputs, and A's cross-modulation) with A phase-modulated by it when they
// make a chain.
template <int Factor, bool Feedback, bool Cross>
BREVAKIN_INLINE inline void VoiceSignal::runChains (const VoiceCallRun& run, Stretch& s) noexcept
{
    const SineSegment* const table = sineSegments();
    float pa = phaseA, pb = phaseB, la = lastA, lb = lastB, pvb = prevB;
    // Calls that share one record (stride 0) are taken as one long call.
    const int n = run.calls * Factor, length = run.stride == 0 ? n : Factor;
    for (int first = 0; first < n; first += length)
    {
        const VoiceCall& v = run[first / Factor];
        const VoiceTone& t = run.toneOf (v);
        for (int k = first; k < first + length; ++k)
        {
            s.phaseA[k] = pa;
            s.phaseB[k] = pb;
            if constexpr (Feedback || Cross)
            {
                float pB = pb;
                if constexpr (Feedback)
                    pB = pB + (lb + pvb) * t.feedbackHalf;
                if constexpr (Cross)
                    pB = pB + v.cross * la;
                s.b[k] = oscillatorWave (t.shapeB, table, pB);
                if constexpr (Cross)
                    la = s.a[k] = oscillatorWave (t.shapeA, table, pa + s.b[k] * v.indexCycles);
                pvb = lb;
                lb = s.b[k];
            }
            pa = dropWholeCycles (pa + v.incA);
            pb = dropWholeCycles (pb + v.incB);
        }
    }
    phaseA = pa;
    phaseB = pb;
}

// Four samples at a time: the oscillators outside the chains, the mix and the
// filter's drive.
template <int Factor, bool Feedback, bool Cross>
BREVAKIN_INLINE inline void VoiceSignal::mixOscillators (const VoiceCallRun& run, Stretch& s) noexcept
{
    const SineSegment* const table = sineSegments();
    for (int k = 0; k < run.calls * Factor; k += 4)
    {
        const Stretch::Group<Factor> group (run, k);
        const Vec4 indexCycles = group.indexCycles();
        Vec4 b, a;
        if constexpr (Feedback || Cross)
            b = load4 (s.b + k);
        else
            b = group.byTone (run, [&] (const VoiceTone& t) BREVAKIN_INLINE
                              { return oscillatorWave (t.shapeB, table, load4 (s.phaseB + k)); });
        if constexpr (Cross)
            a = load4 (s.a + k);
        else
            a = group.byTone (run, [&] (const VoiceTone& t) BREVAKIN_INLINE
                              { return oscillatorWave (t.shapeA, table, load4 (s.phaseA + k) + b * indexCycles); });
        store4 (s.a + k, a);
        store4 (s.b + k, b);
        store4 (s.x + k, group.byTone (run, [&] (const VoiceTone& t) BREVAKIN_INLINE { return t.filterInput (a, b); }));
    }
}

// One past the last call from c on that shares c's filter and tone.
int VoiceSignal::spanEnd (const VoiceCallRun& run, int c) noexcept
{
    int end = c + 1;
    while (end < run.calls && run[end].filter == run[c].filter && run[end].tone == run[c].tone)
        ++end;
    return end;
}

// The filter over a stretch of several spans of calls that share their filter and
// tone: the first stage over the whole stretch, then the second, each span by span.
template <int Factor>
BREVAKIN_INLINE inline void VoiceSignal::runFilterSpans (const VoiceCallRun& run, Stretch& s) noexcept
{
    for (int stage = 0; stage < 2; ++stage)
        for (int c = 0, end; c < run.calls; c = end)
        {
            end = spanEnd (run, c);
            const VoiceCall& v = run[c];
            const FilterPair& f = run.filterOf (v);
            const float* const in = (stage == 0 ? s.x : s.y1) + c * Factor;
            float* const response = (stage == 0 ? s.y1 : s.y2) + c * Factor;
            (stage == 0 ? f.stage1 : f.stage2)
                .run (s.filterState + 2 * stage, run.toneOf (v).response, in, response, (end - c) * Factor);
        }
}

// The stretch's outputs and the state it leaves, up to the first call whose last
// sample is not finite: that call leaves zeros and cleared histories, and the
// phases as they were after it.
template <int Factor>
BREVAKIN_INLINE inline int VoiceSignal::finishStretch (int calls, const Stretch& s, float* out) noexcept
{
    int done = 0;
    while (done < calls && ! isNonFinite (s.x[done * Factor + Factor - 1]))
        ++done;
    std::copy (s.x, s.x + done * Factor, out);
    if (done < calls)
    {
        std::fill (out + done * Factor, out + (done + 1) * Factor, 0.0f);
        clearHistories();
        if (done + 1 < calls)
        {
            phaseA = s.phaseA[(done + 1) * Factor];
            phaseB = s.phaseB[(done + 1) * Factor];
        }
        return done + 1;
    }
    std::copy (std::begin (s.filterState), std::end (s.filterState), filterState);
    const int n = calls * Factor;
    lastA = s.a[n - 1];
    lastB = s.b[n - 1];
    prevB = s.b[n - 2];
    return calls;
}
