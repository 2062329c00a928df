#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

// The keys held in "KEYS" mode, oldest first: the voice plays the newest, and goes
// back to the newest still held when it is let go. Sixteen at most; further keys
// are not kept (they still sound when pressed), and letting go a key that is not
// kept changes nothing here.
struct HeldKeys
{
    int32_t heldNotes[16] {};
    int32_t heldCount = 0;

    void press (int note) noexcept
    {
        if (heldCount < (int32_t) std::size (heldNotes))
            heldNotes[heldCount++] = note;
    }

    // Takes the oldest entry of note off the stack, if there is one.
    void letGo (int note) noexcept
    {
        for (int k = 0; k < heldCount; ++k)
            if (heldNotes[k] == note)
            {
                std::copy (heldNotes + k + 1, heldNotes + heldCount, heldNotes + k);
                --heldCount;
                return;
            }
    }

    void clear() noexcept { heldCount = 0; }
    bool empty() const noexcept { return heldCount == 0; }
    int newest() const noexcept { return heldNotes[heldCount - 1]; }
};
