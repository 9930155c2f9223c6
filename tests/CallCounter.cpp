/*
 * Counts, per thread, the allocations, frees, lock calls and system calls made between a
 * CallCounter's construction and its stop. On Linux without a sanitizer, the file defines the C
 * library's allocator, lock and system-call functions itself; each definition notes the call and
 * then forwards to the C library's own definition, reached through its __libc_ entry points or
 * dlsym. Under AddressSanitizer or ThreadSanitizer, only allocations are counted, through the
 * sanitizer's malloc hooks. Each note function does nothing unless the current thread's counting
 * flag is set. The constructor resets the thread's tallies and sets the flag; stop clears the flag
 * and copies the tallies into the object. Construction and stop must therefore run on the same
 * thread, and a second counter on that thread resets the tallies the first would read.
 */
#include "tests/CallCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC defines these macros when built with a sanitizer; Clang answers through __has_feature
 // instead.
 #define KNAR_SANITIZED_RUNTIME 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define KNAR_SANITIZED_RUNTIME 1
 #endif
#endif

// The counting interposes glibc's allocator, lock and system-call functions;
// elsewhere (macOS, Windows) nothing is counted and the tests that need the
// counts skip.
#if defined (__linux__) && ! defined (KNAR_SANITIZED_RUNTIME)
 #define KNAR_INTERPOSED_RUNTIME 1
#endif

#if defined (__linux__)
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <poll.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <sys/select.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
    using knar::test::CallCounter;
    using Kind = CallCounter::Event::Kind;

    // Per-thread state of the counter in scope; plain data, so that reading and
    // writing it never allocates (initial-exec TLS of the executable).
    thread_local bool counting = false;
    thread_local size_t allocationCount = 0;
    thread_local size_t allocationBytes = 0;
    thread_local size_t releaseCount = 0;
    thread_local size_t lockCount = 0;
    thread_local size_t syscallCount = 0;
    // The name of the first lock or system call seen; allocations never set it.
    thread_local const char* firstForbidden = nullptr;
    // Distinct lock object addresses; once maxMutexes are stored, new ones are no longer recorded.
    thread_local std::array<const void*, CallCounter::maxMutexes> mutexesSeen {};
    thread_local int numMutexesSeen = 0;
    thread_local std::array<CallCounter::Event, CallCounter::maxEvents> eventsSeen {};
    // Keeps rising past maxEvents, so the true total stays known even when the log is full.
    thread_local int numEventsSeen = 0;

    inline void log (Kind kind, const void* object, const void* caller, const char* name) noexcept
    {
        // Events past capacity are counted but not stored. With room for N, event N+1 only raises
        // numEventsSeen.
        if (numEventsSeen < CallCounter::maxEvents)
            eventsSeen[static_cast<size_t> (numEventsSeen)] = { kind, object, caller, name };

        ++numEventsSeen;
    }

    inline void noteCall (const char* name) noexcept
    {
        if (firstForbidden == nullptr)
            firstForbidden = name;
    }

    // maybe_unused because which note functions are called depends on the build configuration.
    [[maybe_unused]] inline void noteAllocation (size_t size) noexcept
    {
        if (! counting)
            return;

        ++allocationCount;
        allocationBytes += size;
        log (Kind::allocation, nullptr, nullptr, "malloc");
    }

    [[maybe_unused]] inline void noteRelease (const volatile void* p) noexcept
    {
        // free(nullptr) is not counted as a release.
        if (! counting || p == nullptr)
            return;

        ++releaseCount;
        log (Kind::release, nullptr, nullptr, "free");
    }

    [[maybe_unused]] inline void noteUnlock (const void* mutex, const void* caller) noexcept
    {
        // Unlocks are logged only; they are not counted as locks and do not set firstForbidden.
        if (counting)
            log (Kind::unlock, mutex, caller, "pthread_mutex_unlock");
    }

    [[maybe_unused]] inline void noteLock (const char* name, const void* mutex, const void* caller) noexcept
    {
        if (! counting)
            return;

        ++lockCount;
        noteCall (name);
        log (Kind::lock, mutex, caller, name);

        // Linear search, so each lock object is recorded once however often it is locked.
        for (int i = 0; i < numMutexesSeen; ++i)
            if (mutexesSeen[static_cast<size_t> (i)] == mutex)
                return;

        if (numMutexesSeen < CallCounter::maxMutexes)
            mutexesSeen[static_cast<size_t> (numMutexesSeen++)] = mutex;
    }

    [[maybe_unused]] inline void noteSyscall (const char* name, const void* caller) noexcept
    {
        if (! counting)
            return;

        ++syscallCount;
        noteCall (name);
        log (Kind::syscall, nullptr, caller, name);
    }
}

#if KNAR_SANITIZED_RUNTIME
// AddressSanitizer and ThreadSanitizer own malloc, free and the lock and
// system-call wrappers, so the counter steps aside and listens to the
// sanitizer's allocation hooks instead; they see every allocation in the
// process, as the interposed functions below do.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    // Adapts the sanitizer's hook signatures to the same note functions the interposed allocator
    // uses.
    void allocationHook (const volatile void*, size_t size) { noteAllocation (size); }
    void releaseHook (const volatile void* p) { noteRelease (p); }

    // Runs during static initialisation; its result becomes the answer of countsAllocations.
    const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (allocationHook, releaseHook) != 0;
}
#elif KNAR_INTERPOSED_RUNTIME
// The allocator: every allocation in the process reaches it (operator new,
// JUCE's HeapBlock, containers).
extern "C"
{
    // The C library's internal entry points; calling them directly avoids coming back into the
    // definitions below.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        // Counts the product of count and size as the allocation's size.
        noteAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        // Counted as an allocation of the new size, whether or not p is null.
        noteAllocation (size);
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation (size);
        // Served by memalign, with the alignment passed through.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation (size);
        *result = __libc_memalign (alignment, size);
        // Reports failure as a returned code, not through errno.
        return *result != nullptr ? 0 : 12 /* ENOMEM */;
    }

    void free (void* p)
    {
        noteRelease (p);
        __libc_free (p);
    }
}
#endif

#if KNAR_INTERPOSED_RUNTIME
// The lock and system-call wrappers: each notes the call, then forwards to the C library.
namespace
{
    /** The next definition of a function after this executable's: the C
        library's. Looked up once; dlsym takes only the loader's internal lock. */
    template <typename Function>
    Function next (std::atomic<void*>& cache, const char* name) noexcept
    {
        // One cache per function. Two threads that both find it empty each look the function up
        // and store the same address.
        auto* f = cache.load (std::memory_order_acquire);

        if (f == nullptr)
        {
            f = dlsym (RTLD_NEXT, name);
            cache.store (f, std::memory_order_release);
        }

        return reinterpret_cast<Function> (f);
    }
}

// Notes the call first, then forwards to the C library's definition, looked up once per function
// through its own static cache.
#define KNAR_FORWARD(returnType, name, params, args, note)               \
    returnType name params                                               \
    {                                                                    \
        note;                                                            \
        static std::atomic<void*> cache { nullptr };                     \
        return next<returnType (*) params> (cache, #name) args;         \
    }

extern "C"
{
    // The logged caller is the return address of the code that called the function. Condition
    // variables and semaphores count as locks, keyed by their own address.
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
        // Logged with its mutex and caller but not counted.
        noteUnlock (m, __builtin_return_address (0));
        static std::atomic<void*> cache { nullptr };
        return next<int (*) (pthread_mutex_t*)> (cache, "pthread_mutex_unlock") (m);
    }

    int open (const char* path, int flags, ...)
    {
        noteSyscall ("open", __builtin_return_address (0));
        mode_t mode = 0;

        // Only with O_CREAT or O_TMPFILE does the caller pass a mode, so reading the variadic
        // argument at any other time would be invalid; otherwise 0 is forwarded.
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
        // Six longs are always read and forwarded, whether or not the caller passed that many.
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

CallCounter::CallCounter() noexcept
{
    allocationCount = 0;
    allocationBytes = 0;
    releaseCount = 0;
    lockCount = 0;
    syscallCount = 0;
    firstForbidden = nullptr;
    numMutexesSeen = 0;
    numEventsSeen = 0;
    // Turned on last, after every tally has been reset.
    counting = true;
}

CallCounter::~CallCounter()
{
    // stop is idempotent, so calling it explicitly before destruction is fine.
    stop();
}

void CallCounter::stop() noexcept
{
    if (stopped)
        return;

    // Turned off before the tallies are copied, so whatever the copying does is not counted.
    counting = false;
    stopped = true;

    allocations = allocationCount;
    allocatedBytes = allocationBytes;
    releases = releaseCount;
    locks = lockCount;
    syscalls = syscallCount;
    mutexes = mutexesSeen;
    numMutexes = numMutexesSeen;
    firstCall = firstForbidden;
    numEvents = numEventsSeen;
    // Copies at most maxEvents entries, while numEvents keeps the full count.
    std::copy_n (eventsSeen.begin(), std::min (numEvents, maxEvents), events.begin());
}

// Read the calling thread's live tallies while a counter is still running.
size_t CallCounter::allocationsSoFar() noexcept { return allocationCount; }
size_t CallCounter::allocatedBytesSoFar() noexcept { return allocationBytes; }
size_t CallCounter::releasesSoFar() noexcept { return releaseCount; }

bool CallCounter::countsAllocations() noexcept
{
   #if KNAR_SANITIZED_RUNTIME
    // Under a sanitizer, allocations are counted only if the hooks were installed.
    return hooksInstalled;
   #elif KNAR_INTERPOSED_RUNTIME
    return true;
   #else
    return false;
   #endif
}

bool CallCounter::countsLocksAndSyscalls() noexcept
{
   #if KNAR_INTERPOSED_RUNTIME
    // Lock and system-call counting exist only when the functions are interposed; the sanitizer
    // hooks cover allocations alone.
    return true;
   #else
    return false;
   #endif
}

} // namespace knar::test
