// One publisher and one acquirer on two threads: every pattern the audio side
// acquires must be one that was published, whole. Built with ThreadSanitizer.
#include "engine/core/sequencer/Pattern.h"

#include <cstdio>
#include <thread>

namespace
{
// A pattern whose every field encodes `n`, so a torn copy is visible.
Pattern stamped (int n)
{
    Pattern p;
    for (int i = 0; i < maxSteps; ++i)
    {
        auto& s = p.steps[(size_t) i];
        s.note = n;
        s.rat = n;
        s.vel = (float) n;
        p.mod[(size_t) i] = (float) n;
    }
    return p;
}

bool isWhole (const Pattern& p, int& n)
{
    n = p.steps[0].note;
    for (int i = 0; i < maxSteps; ++i)
    {
        const auto& s = p.steps[(size_t) i];
        if (s.note != n || s.rat != n || s.vel != (float) n || p.mod[(size_t) i] != (float) n)
            return false;
    }
    return true;
}
} // namespace

int main()
{
    PatternStore store;
    store.replaceAndPublish (stamped (1));
    constexpr int publishes = 200000;
    std::atomic<bool> done { false };
    int failures = 0, lastSeen = 0, distinct = 0;
    bool wentBackwards = false;

    std::thread reader (
        [&]
        {
        while (! done.load())
        {
            int n = 0;
            const auto& p = store.acquirePattern();
            if (! isWhole (p, n))
                ++failures;
            else if (n == 0)
                continue; // the default pattern, before the first hand-over
            else
            {
                if (n < lastSeen)
                    wentBackwards = true;
                if (n != lastSeen)
                    ++distinct;
                lastSeen = n;
            }
        }
    });

    for (int n = 2; n <= publishes; ++n)
    {
        if ((n & 1) == 0)
            store.editAndPublish ([n] (Pattern& p) { p = stamped (n); });
        else
            store.publishPattern (stamped (n));
    }
    done.store (true);
    reader.join();

    int n = 0;
    const auto& last = store.acquirePattern();
    const bool lastOk = isWhole (last, n) && n == publishes;

    std::printf ("acquired %d distinct patterns, %d torn, last %d\n", distinct, failures, n);
    if (failures != 0 || wentBackwards || ! lastOk)
    {
        std::printf ("FAILED: torn=%d backwards=%d lastOk=%d\n", failures, (int) wentBackwards, (int) lastOk);
        return 1;
    }
    return 0;
}
