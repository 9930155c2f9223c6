#include "tests/RealtimeGuard.h"

#include <cstdarg>
#include <dlfcn.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define KNAR_SANITIZED_RUNTIME 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define KNAR_SANITIZED_RUNTIME 1
 #endif
#endif

namespace
{
    // Per-thread state of the guard in scope; plain data, so that reading and
    // writing it never allocates (initial-exec TLS of the executable).
    thread_local bool guarding = false;
    thread_local size_t lockCount = 0;
    thread_local size_t syscallCount = 0;
    thread_local const char* firstForbidden = nullptr;
    thread_local std::array<const void*, knar::test::RealtimeGuard::maxMutexes> mutexesSeen {};
    thread_local int numMutexesSeen = 0;
    thread_local std::array<knar::test::RealtimeGuard::Event, knar::test::RealtimeGuard::maxEvents> eventsSeen {};
    thread_local int numEventsSeen = 0;

    using Kind = knar::test::RealtimeGuard::Event::Kind;

    inline void log (Kind kind, const void* object, const void* caller, const char* name) noexcept
    {
        if (numEventsSeen < knar::test::RealtimeGuard::maxEvents)
            eventsSeen[static_cast<size_t> (numEventsSeen)] = { kind, object, caller, name };

        ++numEventsSeen;
    }

    inline void noteCall (const char* name) noexcept
    {
        if (firstForbidden == nullptr)
            firstForbidden = name;
    }

    void noteAllocatorCall (bool isRelease)
    {
        if (guarding)
            log (isRelease ? Kind::release : Kind::allocation, nullptr, nullptr, isRelease ? "free" : "malloc");
    }

    [[maybe_unused]] inline void noteUnlock (const void* mutex, const void* caller) noexcept
    {
        if (guarding)
            log (Kind::unlock, mutex, caller, "pthread_mutex_unlock");
    }

    [[maybe_unused]] inline void noteLock (const char* name, const void* mutex, const void* caller) noexcept
    {
        if (! guarding)
            return;

        ++lockCount;
        noteCall (name);
        log (Kind::lock, mutex, caller, name);

        for (int i = 0; i < numMutexesSeen; ++i)
            if (mutexesSeen[static_cast<size_t> (i)] == mutex)
                return;

        if (numMutexesSeen < knar::test::RealtimeGuard::maxMutexes)
            mutexesSeen[static_cast<size_t> (numMutexesSeen++)] = mutex;
    }

    [[maybe_unused]] inline void noteSyscall (const char* name, const void* caller) noexcept
    {
        if (! guarding)
            return;

        ++syscallCount;
        noteCall (name);
        log (Kind::syscall, nullptr, caller, name);
    }
}

#if ! KNAR_SANITIZED_RUNTIME
namespace
{
    /** The next definition of a function after this executable's: the C
        library's. Looked up once; dlsym takes only the loader's internal lock. */
    template <typename Function>
    Function next (std::atomic<void*>& cache, const char* name) noexcept
    {
        auto* f = cache.load (std::memory_order_acquire);

        if (f == nullptr)
        {
            f = dlsym (RTLD_NEXT, name);
            cache.store (f, std::memory_order_release);
        }

        return reinterpret_cast<Function> (f);
    }
}

// Each wrapper notes the call, then forwards to the C library.
#define KNAR_FORWARD(returnType, name, params, args, note)               \
    returnType name params                                               \
    {                                                                    \
        note;                                                            \
        static std::atomic<void*> cache { nullptr };                     \
        return next<returnType (*) params> (cache, #name) args;         \
    }

extern "C"
{
    KNAR_FORWARD (int, pthread_mutex_lock, (pthread_mutex_t* m), (m), noteLock ("pthread_mutex_lock", m, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m), noteLock ("pthread_mutex_trylock", m, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t), noteLock ("pthread_mutex_timedlock", m, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l), noteLock ("pthread_rwlock_rdlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l), noteLock ("pthread_rwlock_wrlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l), noteLock ("pthread_rwlock_tryrdlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l), noteLock ("pthread_rwlock_trywrlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t), noteLock ("pthread_rwlock_timedrdlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t), noteLock ("pthread_rwlock_timedwrlock", l, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_spin_lock, (pthread_spinlock_t* l), (l), noteLock ("pthread_spin_lock", const_cast<const int*> (l), __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_spin_trylock, (pthread_spinlock_t* l), (l), noteLock ("pthread_spin_trylock", const_cast<const int*> (l), __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m), noteLock ("pthread_cond_wait", c, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t), noteLock ("pthread_cond_timedwait", c, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_cond_signal, (pthread_cond_t* c), (c), noteLock ("pthread_cond_signal", c, __builtin_return_address (0)))
    KNAR_FORWARD (int, pthread_cond_broadcast, (pthread_cond_t* c), (c), noteLock ("pthread_cond_broadcast", c, __builtin_return_address (0)))
    KNAR_FORWARD (int, sem_wait, (sem_t* s), (s), noteLock ("sem_wait", s, __builtin_return_address (0)))
    KNAR_FORWARD (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t), noteLock ("sem_timedwait", s, __builtin_return_address (0)))
    KNAR_FORWARD (int, sem_trywait, (sem_t* s), (s), noteLock ("sem_trywait", s, __builtin_return_address (0)))
    KNAR_FORWARD (int, sem_post, (sem_t* s), (s), noteLock ("sem_post", s, __builtin_return_address (0)))

    KNAR_FORWARD (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n), noteSyscall ("read", __builtin_return_address (0)))
    KNAR_FORWARD (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n), noteSyscall ("write", __builtin_return_address (0)))
    KNAR_FORWARD (ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o), noteSyscall ("pread", __builtin_return_address (0)))
    KNAR_FORWARD (ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o), noteSyscall ("pwrite", __builtin_return_address (0)))
    KNAR_FORWARD (int, close, (int fd), (fd), noteSyscall ("close", __builtin_return_address (0)))
    KNAR_FORWARD (int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t), noteSyscall ("poll", __builtin_return_address (0)))
    KNAR_FORWARD (int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t), noteSyscall ("select", __builtin_return_address (0)))
    KNAR_FORWARD (int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r), noteSyscall ("nanosleep", __builtin_return_address (0)))
    KNAR_FORWARD (int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r), (c, f, t, r), noteSyscall ("clock_nanosleep", __builtin_return_address (0)))
    KNAR_FORWARD (int, usleep, (useconds_t u), (u), noteSyscall ("usleep", __builtin_return_address (0)))
    KNAR_FORWARD (unsigned int, sleep, (unsigned int s), (s), noteSyscall ("sleep", __builtin_return_address (0)))
    KNAR_FORWARD (int, sched_yield, (void), (), noteSyscall ("sched_yield", __builtin_return_address (0)))

    int pthread_mutex_unlock (pthread_mutex_t* m)
    {
        noteUnlock (m, __builtin_return_address (0));
        static std::atomic<void*> cache { nullptr };
        return next<int (*) (pthread_mutex_t*)> (cache, "pthread_mutex_unlock") (m);
    }

    int open (const char* path, int flags, ...)
    {
        noteSyscall ("open", __builtin_return_address (0));
        mode_t mode = 0;

        if ((flags & (O_CREAT | O_TMPFILE)) != 0)
        {
            va_list args;
            va_start (args, flags);
            mode = static_cast<mode_t> (va_arg (args, unsigned int));
            va_end (args);
        }

        static std::atomic<void*> cache { nullptr };
        return next<int (*) (const char*, int, ...)> (cache, "open") (path, flags, mode);
    }

    // Raw system calls, among them futex waits and wakes (std::atomic::wait,
    // some condition variables). Forwards the six argument registers, as the C
    // library's own syscall() reads them.
    long syscall (long number, ...)
    {
        noteSyscall ("syscall", __builtin_return_address (0));

        va_list args;
        va_start (args, number);
        long a[6];

        for (auto& arg : a)
            arg = va_arg (args, long);

        va_end (args);

        static std::atomic<void*> cache { nullptr };
        return next<long (*) (long, ...)> (cache, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

#undef KNAR_FORWARD
#endif

namespace knar::test
{

RealtimeGuard::RealtimeGuard()
{
    lockCount = 0;
    syscallCount = 0;
    firstForbidden = nullptr;
    numMutexesSeen = 0;
    numEventsSeen = 0;
    allocationCounter.emplace();
    AllocationCounter::setObserver (noteAllocatorCall);
    guarding = true;
}

RealtimeGuard::~RealtimeGuard()
{
    stop();
}

void RealtimeGuard::stop() noexcept
{
    if (stopped)
        return;

    guarding = false;
    stopped = true;
    AllocationCounter::setObserver (nullptr);

    allocations = allocationCounter->count();
    releases = allocationCounter->releases();
    allocationCounter.reset();

    locks = lockCount;
    syscalls = syscallCount;
    mutexes = mutexesSeen;
    numMutexes = numMutexesSeen;
    firstCall = firstForbidden;
    numEvents = numEventsSeen;
    std::copy_n (eventsSeen.begin(), juce::jmin (numEvents, maxEvents), events.begin());
}

namespace
{
    bool isCodeOf (const juce::File& binary, const void* address)
    {
        Dl_info info {};

        if (address == nullptr || dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return false;

        const juce::File file (info.dli_fname);
        return file == binary || file.isAChildOf (binary);
    }
}

RealtimeGuard::Window RealtimeGuard::windowOfLockFrom (const juce::File& binary) const
{
    Window window;
    window.complete = numEvents <= maxEvents;

    const auto kept = juce::jmin (numEvents, maxEvents);
    int start = -1;

    for (int i = 0; i < kept; ++i)
    {
        const auto& e = events[static_cast<size_t> (i)];

        if (e.kind == Event::Kind::lock && isCodeOf (binary, e.caller))
        {
            ++window.ownLocks;

            if (start < 0)
            {
                start = i;
                window.mutex = e.object;
            }
        }
        else if (start >= 0 && window.calls < 0 && e.kind == Event::Kind::unlock
                 && e.object == events[static_cast<size_t> (start)].object)
        {
            window.calls = i - start - 1;
        }
    }

    return window;
}

RealtimeGuard::Window RealtimeGuard::windowOf (const void* mutex) const
{
    Window window;
    window.complete = numEvents <= maxEvents;
    window.mutex = mutex;

    const auto kept = juce::jmin (numEvents, maxEvents);
    int start = -1;

    for (int i = 0; i < kept; ++i)
    {
        const auto& e = events[static_cast<size_t> (i)];

        if (e.object != mutex)
            continue;

        if (e.kind == Event::Kind::lock)
        {
            ++window.ownLocks;

            if (start < 0)
                start = i;
        }
        else if (e.kind == Event::Kind::unlock && start >= 0 && window.calls < 0)
        {
            window.calls = i - start - 1;
        }
    }

    return window;
}

juce::String RealtimeGuard::eventLog() const
{
    juce::String text;

    for (int i = 0; i < juce::jmin (numEvents, maxEvents); ++i)
    {
        const auto& e = events[static_cast<size_t> (i)];
        Dl_info info {};
        const auto where = e.caller != nullptr && dladdr (e.caller, &info) != 0 && info.dli_fname != nullptr
                               ? juce::File (info.dli_fname).getFileName()
                               : juce::String();

        text << e.name << (where.isNotEmpty() ? " from " + where : juce::String()) << "; ";
    }

    return numEvents > maxEvents ? text + "..." : text;
}

bool RealtimeGuard::lockAndSyscallCounting() noexcept
{
   #if KNAR_SANITIZED_RUNTIME
    return false;
   #else
    return true;
   #endif
}

juce::String describe (const RealtimeGuard& guard)
{
    return juce::String (static_cast<juce::int64> (guard.allocations)) + " allocations, "
         + juce::String (static_cast<juce::int64> (guard.releases)) + " releases, "
         + juce::String (static_cast<juce::int64> (guard.locks)) + " lock calls, "
         + juce::String (static_cast<juce::int64> (guard.syscalls)) + " system calls"
         + (guard.firstCall != nullptr ? juce::String (" (first: ") + guard.firstCall + ")" : juce::String());
}

} // namespace knar::test
