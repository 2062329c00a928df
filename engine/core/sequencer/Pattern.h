#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "engine/core/sequencer/StepFields.h"

// The step pattern shared by the editor, presets, saved state and the audio thread.
// Plain C++ on purpose: no framework types, so it can be tested anywhere.

constexpr int maxSteps = 32;

// The fields' ranges and fresh values are declared in StepFields.h.
struct Step
{
    bool on = stepFields::on.initial;
    int32_t note = stepFields::note.initial; // semitones above the root
    int32_t oct = stepFields::octave.initial;
    float vel = stepFields::velocity.initial;
    bool acc = stepFields::accent.initial;
    float gate = stepFields::gate.initial;
    bool slide = stepFields::slide.initial;
    float prob = stepFields::probability.initial;
    int32_t rat = stepFields::ratchets.initial;
    float lkIdx = stepFields::indexLock.initial;  // FM-index lock; NaN = none
    float lkCut = stepFields::cutoffLock.initial; // cutoff lock in Hz; NaN = none
};

struct Pattern
{
    std::array<Step, maxSteps> steps {};
    std::array<float, maxSteps> mod {};
};

Pattern makeDefaultPattern();
bool patternsEqual (const Pattern& a, const Pattern& b);

// Lock-free triple buffer from the message side (any number of publishers,
// serialised among themselves) to the audio thread (one reader).
class PatternStore
{
public:
    PatternStore();

    // The publishers' working copy. Only touch it while holding `publishLock()`,
    // or through editAndPublish / replaceAndPublish / copyEditPattern.
    Pattern editPattern;

    // Hands `p` to the audio thread. Takes the publishers' lock.
    void publishPattern (const Pattern& p);

    // Replaces editPattern with `p` and publishes it, as one step.
    void replaceAndPublish (const Pattern& p);

    // Runs `edit` on editPattern and publishes the result, as one step.
    template <typename Edit>
    void editAndPublish (Edit&& edit)
    {
        const std::lock_guard<std::recursive_mutex> guard (publishers);
        edit (editPattern);
        publishLocked (editPattern);
    }

    Pattern copyEditPattern() const;

    // Publishers of several steps (read, compute, write) can hold this around them.
    std::recursive_mutex& publishLock() const noexcept { return publishers; }

    // Audio thread, once per block: the newest published pattern (or the last one).
    const Pattern& acquirePattern() noexcept;

    // Inspection for tests.
    int sharedIndexValue() const noexcept { return sharedIndex.load(); }

private:
    void publishLocked (const Pattern& p);

    std::array<Pattern, 3> slots;
    int32_t writeIndex = 0;
    int32_t readIndex = 2;
    std::atomic<int32_t> sharedIndex { 1 };
    mutable std::recursive_mutex publishers;

    static constexpr int32_t newFlag = 4;
};
