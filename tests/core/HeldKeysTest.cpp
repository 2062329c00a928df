/*
 * Drives a HeldKeys stack through sequences of presses and let-gos, then checks the held count,
 * empty(), the held notes from oldest to newest and newest(). Each case starts from a fresh stack.
 */
#include <gtest/gtest.h>

#include "engine/core/voice/HeldKeys.h"

#include <vector>

// The stack after a sequence of presses (positive notes) and let-gos (negative).
TEST (HeldKeys, PressesAndLetGos)
{
    // Seventeen distinct notes, 41 to 57. The last two cases show that only sixteen are kept: the
    // seventeenth press (57) is dropped, so letting 57 go afterwards leaves the same sixteen.
    std::vector<int> seventeen;
    for (int n = 1; n <= 17; ++n)
        seventeen.push_back (40 + n);
    std::vector<int> seventeenThenLast = seventeen;
    seventeenThenLast.push_back (-57);
    std::vector<int> sixteen (seventeen.begin(), seventeen.end() - 1);

    struct Case
    {
        const char* name;
        std::vector<int> events;
        std::vector<int> held;
    };
    const Case cases[] = {
        { "newest last", { 60, 64, 67 }, { 60, 64, 67 } },
        { "the newest let go", { 60, 64, 67, -67 }, { 60, 64 } },
        { "an older one let go", { 60, 64, 67, -60 }, { 64, 67 } },
        { "a key not held", { 60, 64, -61 }, { 60, 64 } },
        { "the same key twice: the older entry goes", { 60, 64, 60, -60 }, { 64, 60 } },
        { "all let go", { 60, -60 }, {} },
        { "a let-go with nothing held", { -60 }, {} },
        { "sixteen kept", seventeen, sixteen },
        { "the seventeenth was never kept", seventeenThenLast, sixteen },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldKeys keys;
        for (int e : c.events)
            e > 0 ? keys.press (e) : keys.letGo (-e);
        // ASSERT ends the case here when the count is wrong, so the loop below never reads
        // heldNotes past what the case expects.
        ASSERT_EQ (keys.heldCount, (int32_t) c.held.size());
        EXPECT_EQ (keys.empty(), c.held.empty());
        for (size_t k = 0; k < c.held.size(); ++k)
            EXPECT_EQ (keys.heldNotes[k], c.held[k]) << k;
        if (! c.held.empty())
            EXPECT_EQ (keys.newest(), c.held.back());
    }
}
