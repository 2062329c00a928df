#pragma once

#include "engine/core/voice/VoiceBlocks.h"

#include <cstdint>

// The voice's signal path: oscillator B (with its feedback and A's
// cross-modulation) phase-modulating oscillator A, their mix, the filter's drive,
// the two filter stages, the slope, the gain ramp and the output drive, over a run
// of calls whose values the voice's control side has worked out. One call is one
// host-rate sample: 2 or 4 oversampled samples.

// One call's values.
struct VoiceCall
{
    float incA, incB, indexCycles, cross;
    float gain, gainStep; // the gain before the call's first sample, its step per sample
    int16_t tone, filter; // the call's tone and filter among the run's
    bool silent;
};

// A run of calls: call i's values at values[i x stride] (with stride 0 every call
// repeats one record), its tone and its filter at the indices it holds.
struct VoiceCallRun
{
    const VoiceCall* values;
    int stride, calls;
    const VoiceTone* tones;
    const FilterPair* filters;

    const VoiceCall& operator[] (int i) const noexcept { return values[i * stride]; }
    const VoiceTone& toneOf (const VoiceCall& c) const noexcept { return tones[c.tone]; }
    const FilterPair& filterOf (const VoiceCall& c) const noexcept { return filters[c.filter]; }
    VoiceCallRun part (int first, int count) const noexcept
    {
        return { values + first * stride, stride, count, tones, filters };
    }
};

struct VoiceSignal
{
    static constexpr int maxCalls = 64; // the longest run

    // The state: the filter's memories (first stage 0, 1, second stage 2, 3), the
    // oscillators' phases in cycles, A's last output and B's last two.
    float filterState[4] {};
    float phaseA = 0.0f, phaseB = 0.0f;
    float lastA = 0.0f, lastB = 0.0f, prevB = 0.0f;

    // The run's calls at `factor` (2 or 4) samples each into out. A silent call, or
    // one whose last sample is not finite, leaves zeros and clears the histories.
    void renderRun (int factor, const VoiceCallRun& run, float* out) noexcept;
    // Clears the filter's memories and the oscillators' last outputs (not the phases).
    void clearHistories() noexcept;

private:
    template <int Factor>
    void renderAt (const VoiceCallRun& run, float* out) noexcept;
    // A stretch of sounding calls, stage by stage: the serial chains (the phases;
    // B when feedback or cross-modulation makes it a chain, and A too with the
    // latter), then the rest of the oscillators, the mix and the filter's drive four
    // samples at a time, then the filter, then the slope, the gain and the output
    // drive four at a time. Returns the number of calls done: all, or up to the
    // first whose last sample is not finite.
    struct Stretch;
    template <int Factor, bool Feedback, bool Cross>
    int renderStretch (const VoiceCallRun& run, float* out) noexcept;
    template <int Factor, bool Feedback, bool Cross>
    void runChains (const VoiceCallRun& run, Stretch& s) noexcept;
    template <int Factor, bool Feedback, bool Cross>
    void mixOscillators (const VoiceCallRun& run, Stretch& s) noexcept;
    static int spanEnd (const VoiceCallRun& run, int c) noexcept;
    template <int Factor>
    void runFilterSpans (const VoiceCallRun& run, Stretch& s) noexcept;
    template <int Factor>
    int finishStretch (int calls, const Stretch& s, float* out) noexcept;
};
