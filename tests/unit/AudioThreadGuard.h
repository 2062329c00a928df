#pragma once

// Counts heap allocations and mutex locks made by the current thread while a
// guard is armed. Used to check that audio-thread code neither allocates nor locks.

#include <cstddef>

namespace audio_thread_guard
{
struct Counts
{
    long allocations = 0;
    long locks = 0;
};

void arm();
Counts disarm();
bool locksAreCounted(); // false in sanitizer builds, whose runtimes own the lock functions
bool mallocIsCounted(); // false in sanitizer builds: only operator new is counted there
} // namespace audio_thread_guard
