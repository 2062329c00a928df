#include "AudioThreadGuard.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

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

namespace
{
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
    counts = {};
    armed = true;
}

Counts disarm()
{
    armed = false;
    return counts;
}

bool locksAreCounted() { return ! GUARD_SANITIZED; }
bool mallocIsCounted() { return ! GUARD_SANITIZED; }
} // namespace audio_thread_guard

// operator new in every form goes through here.
void* operator new (std::size_t n)
{
    noteAllocation();
    if (void* p = std::malloc (n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n) { return operator new (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (n ? n : 1);
}
void* operator new[] (std::size_t n, const std::nothrow_t& t) noexcept { return operator new (n, t); }
void* operator new (std::size_t n, std::align_val_t a)
{
    noteAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max<std::size_t> ((std::size_t) a, sizeof (void*)), n ? n : 1) != 0)
        throw std::bad_alloc();
    return p;
}
void* operator new[] (std::size_t n, std::align_val_t a) { return operator new (n, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if ! GUARD_SANITIZED
// The C allocator and the mutex functions, interposed in this executable.
extern "C"
{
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
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (armed)
        ++counts.locks;
    return real (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    if (armed)
        ++counts.locks;
    return real (m);
}
}
#endif
