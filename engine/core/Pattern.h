#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

// The step pattern shared by the editor, presets, saved state and the audio thread.
// Plain C++ on purpose: no framework types, so it can be tested anywhere.

constexpr int maxSteps = 32;

struct Step
{
    bool on = false;
    int32_t note = 0;    // semitones above the root (-24..36)
    int32_t oct = 0;     // -2..2
    float vel = 0.8f;    // 0..1
    bool acc = false;
    float gate = 0.5f;   // 0.05..1
    bool slide = false;
    float prob = 1.0f;   // 0..1
    int32_t rat = 1;     // 1..4
    float lkIdx = std::numeric_limits<float>::quiet_NaN(); // FM-index lock; NaN = none
    float lkCut = std::numeric_limits<float>::quiet_NaN(); // cutoff lock in Hz; NaN = none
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
