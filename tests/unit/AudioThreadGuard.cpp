/*
 * Counts the heap allocations and mutex locks that one thread makes between arm and disarm. Every
 * global operator new and delete is replaced, and so are malloc, calloc, realloc and the pthread
 * lock and trylock functions where the build interposes them. Each replacement adds to the
 * thread-local counts only while the thread-local armed flag is set, so other threads and unarmed
 * code never count. Each delete form frees with the function that matches its new form: plain
 * forms use free, aligned forms use alignedFree. arm clears the counts, so each measured span
 * needs its own arm and disarm pair.
 */
#include "AudioThreadGuard.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
 #include <malloc.h>
#else
 #include <dlfcn.h>
 #include <pthread.h>
#endif

// GCC names the sanitizers with macros, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define GUARD_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define GUARD_SANITIZED 1
 #endif
#endif
#ifndef GUARD_SANITIZED
 #define GUARD_SANITIZED 0
#endif

// The C allocator and the lock functions are interposed only where the dynamic
// linker allows it (ELF, outside sanitizer builds). On Windows only operator new
// is counted.
#if GUARD_SANITIZED || defined(_WIN32)
 #define GUARD_INTERPOSES 0
#else
 #define GUARD_INTERPOSES 1
#endif

namespace
{
// posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*). The
// aligned operator new raises smaller alignments to that value before calling here. Returns null
// on failure.
void* alignedAllocate (std::size_t n, std::size_t alignment)
{
#if defined(_WIN32)
    return _aligned_malloc (n, alignment);
#else
    void* p = nullptr;
    return posix_memalign (&p, alignment, n) == 0 ? p : nullptr;
#endif
}

// Only for memory from alignedAllocate, since memory from _aligned_malloc must not go to free.
void alignedFree (void* p)
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}
} // namespace

namespace
{
// Thread-local, so arming one thread leaves every other thread's allocations and locks uncounted.
thread_local bool armed = false;
thread_local audio_thread_guard::Counts counts;

inline void noteAllocation()
{
    if (armed)
        ++counts.allocations;
}
} // namespace

namespace audio_thread_guard
{
void arm()
{
    // Cleared first, so a measurement never includes counts left from an earlier armed span.
    counts = {};
    armed = true;
}

Counts disarm()
{
    armed = false;
    return counts;
}

bool locksAreCounted()
{
    // Both queries report the same build switch: lock counting and C allocator counting exist
    // together or not at all.
    return GUARD_INTERPOSES;
}
bool mallocIsCounted()
{
    return GUARD_INTERPOSES;
}
} // namespace audio_thread_guard

// operator new in every form goes through here.
void* operator new (std::size_t n)
{
    noteAllocation();
    // A zero-byte request becomes one byte, so each successful new returns a distinct non-null
    // pointer. In an interposing build the malloc call counts as well, so one new is counted
    // twice.
    if (void* p = std::malloc (n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n)
{
    return operator new (n);
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (n ? n : 1);
}
void* operator new[] (std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new (n, t);
}
void* operator new (std::size_t n, std::align_val_t a)
{
    noteAllocation();
    // An alignment below sizeof(void*) is raised to it, as posix_memalign requires.
    if (void* p = alignedAllocate (n ? n : 1, std::max<std::size_t> ((std::size_t) a, sizeof (void*))))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    return operator new (n, a);
}
void operator delete (void* p) noexcept
{
    // The plain and sized forms free with std::free because their new forms allocate with
    // std::malloc.
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    alignedFree (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    alignedFree (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    alignedFree (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    alignedFree (p);
}

#if GUARD_INTERPOSES
// The C allocator and the mutex functions, interposed in this executable.
extern "C"
{
    // The C library's own entry points. Calling them lets the replacements below reach the real
    // allocator without calling themselves again.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }
    void* calloc (std::size_t n, std::size_t m)
    {
        noteAllocation();
        return __libc_calloc (n, m);
    }
    void* realloc (void* p, std::size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        using Fn = int (*) (pthread_mutex_t*);
        // The real function is looked up once, on the first call, as the next definition after
        // this executable's own.
        static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (armed)
            ++counts.locks;
        return real (m);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        using Fn = int (*) (pthread_mutex_t*);
        static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
        // A trylock counts whether or not it gets the lock.
        if (armed)
            ++counts.locks;
        return real (m);
    }
}
#endif
