/*
 * Provides the default 16-step groove, a tolerant pattern comparison, and a three-slot handoff
 * from publishers to the audio thread. Publishers lock a recursive mutex, write the slot at
 * `writeIndex`, then swap it into `sharedIndex` with `newFlag` set. The slot that comes back
 * becomes the next write slot. The audio thread swaps its own slot into `sharedIndex` only when
 * the flag is set. `writeIndex`, `readIndex` and the low two bits of `sharedIndex` always name
 * three different slots.
 */
#include "engine/core/sequencer/Pattern.h"

#include <cmath>

Pattern makeDefaultPattern()
{
    struct Entry
    {
        bool on;
        int note;
        bool acc;
    };
    // Only steps 0..15 are set; steps 16..31 keep the Step defaults.
    static constexpr Entry groove[16] = {
        { true, 0, true },  { false, 0, false }, { true, 7, false },  { true, 0, false },
        { false, 0, true }, { true, 3, false },  { false, 0, false }, { true, 10, false },
        { true, 0, true },  { false, 0, false }, { true, 7, false },  { true, 0, false },
        { false, 5, true }, { true, 0, false },  { false, 3, false }, { true, 0, false },
    };

    Pattern p;
    for (int i = 0; i < 16; ++i)
    {
        p.steps[(size_t) i].on = groove[i].on;
        p.steps[(size_t) i].note = groove[i].note;
        p.steps[(size_t) i].acc = groove[i].acc;
    }
    return p;
}

namespace
{
// `lkIdx` and `lkCut` use NaN for "no lock", so two unlocked steps must compare equal.
bool closeOrBothNaN (float a, float b)
{
    if (std::isnan (a) && std::isnan (b))
        return true;
    return std::abs (a - b) < 1.0e-5f;
}
} // namespace

bool patternsEqual (const Pattern& a, const Pattern& b)
{
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
    {
        const auto& x = a.steps[i];
        const auto& y = b.steps[i];
        if (x.on != y.on || x.acc != y.acc || x.slide != y.slide || x.note != y.note || x.oct != y.oct
            || x.rat != y.rat)
            return false;
        if (! closeOrBothNaN (x.vel, y.vel) || ! closeOrBothNaN (x.gate, y.gate) || ! closeOrBothNaN (x.prob, y.prob)
            || ! closeOrBothNaN (x.lkIdx, y.lkIdx) || ! closeOrBothNaN (x.lkCut, y.lkCut))
            return false;
        if (std::abs (a.mod[i] - b.mod[i]) > 1.0e-5f)
            return false;
    }
    return true;
}

//==============================================================================
PatternStore::PatternStore()
{
    for (auto& s : slots)
        s = makeDefaultPattern();
    // The edit copy starts equal to every slot.
    editPattern = slots[0];
}

void PatternStore::publishPattern (const Pattern& p)
{
    const std::lock_guard<std::recursive_mutex> guard (publishers);
    publishLocked (p);
}

void PatternStore::replaceAndPublish (const Pattern& p)
{
    const std::lock_guard<std::recursive_mutex> guard (publishers);
    // `p` is copied before `editPattern` is overwritten, so a `p` referring into this store is
    // still read as it was.
    const Pattern copy = p;
    editPattern = copy;
    publishLocked (copy);
}

Pattern PatternStore::copyEditPattern() const
{
    const std::lock_guard<std::recursive_mutex> guard (publishers);
    return editPattern;
}

void PatternStore::publishLocked (const Pattern& p)
{
    const Pattern local = p; // p may be editPattern or a slot's neighbour: copy first
    slots[(size_t) writeIndex] = local;
    // Bit 4 marks the slot as unread. `old & 3` strips it, and the slot handed back, whether it
    // was read or not, becomes the next write target.
    const int32_t old = sharedIndex.exchange (writeIndex | newFlag, std::memory_order_seq_cst);
    writeIndex = old & 3;
}

const Pattern& PatternStore::acquirePattern() noexcept
{
    // The relaxed load only peeks. The seq_cst exchange orders the reads of the new slot, and it
    // stores `readIndex` without the flag, so repeated calls keep the same slot until the next
    // publish.
    if ((sharedIndex.load (std::memory_order_relaxed) & newFlag) != 0)
    {
        const int32_t old = sharedIndex.exchange (readIndex, std::memory_order_seq_cst);
        readIndex = old & 3;
    }
    // Publishers write only the `writeIndex` slot, so this reference stays unchanged until the
    // next `acquirePattern`.
    return slots[(size_t) readIndex];
}
