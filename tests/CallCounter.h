#pragma once

// Counts, on one thread, what a real-time audio callback must never do:
// allocate or free memory, take, try or wait on a lock, or call into the kernel.
// Free of JUCE, so that the bare hosts, which drive a plugin binary through its
// own C and C++ interfaces only, count with it too.

#include <array>
#include <cstddef>

namespace knar::test
{

/** While alive, counts on the calling thread the calls of the allocator, of the
    lock functions (pthread mutexes, read-write locks, spin locks, condition
    variables, semaphores) and of the common system-call wrappers (read, write,
    open, close, poll, select, syscall, nanosleep, clock_nanosleep, usleep,
    sleep, sched_yield).

    Plain builds on Linux interpose those functions process-wide; an executable that
    links this exports them (tests/reliability/interposed.dynlist), so calls
    made inside a plugin binary loaded with dlopen are counted too. Sanitizer
    builds own these functions: there allocations are counted through the
    sanitizer's hooks and countsLocksAndSyscalls() is false. Elsewhere nothing
    is counted, and both are false.

    Counting itself never allocates, locks or calls the kernel. Construct, run
    the code under test, call stop(), then read the counts. Any thread; one
    counter per thread at a time (a new one starts the counts again).
*/
class CallCounter
{
public:
    CallCounter() noexcept;
    ~CallCounter();

    /** Ends counting (the destructor does it too) and keeps the counts. */
    void stop() noexcept;

    // The counts, once stopped.
    size_t allocations = 0;      // malloc, calloc, realloc, memalign, posix_memalign...
    size_t allocatedBytes = 0;   // what they asked for
    size_t releases = 0;         // free of a non-null pointer
    size_t locks = 0;            // lock, try-lock, wait and post calls
    size_t syscalls = 0;         // system-call wrappers

    static constexpr int maxMutexes = 8;
    std::array<const void*, maxMutexes> mutexes {};   // the mutexes locked, in order of first locking
    int numMutexes = 0;
    const char* firstCall = nullptr;                  // the first lock or system call, or nullptr

    bool isClean() const noexcept { return allocations + releases + locks + syscalls == 0; }

    /** Every call seen, in order (the first maxEvents): the counted ones and,
        to show where a lock is held, the mutex unlocks. For lock calls and
        system calls `caller` is the code that made the call. */
    struct Event
    {
        enum class Kind { allocation, release, lock, unlock, syscall };

        Kind kind;
        const void* object;   // the mutex or other lock object; nullptr for the rest
        const void* caller;   // return address of the call; nullptr for allocations
        const char* name;
    };

    static constexpr int maxEvents = 512;
    std::array<Event, maxEvents> events;   // the first numEvents are set
    int numEvents = 0;   // may exceed maxEvents: the rest were not kept

    /** The calling thread's counts so far, while a counter runs on it. */
    static size_t allocationsSoFar() noexcept;
    static size_t allocatedBytesSoFar() noexcept;
    static size_t releasesSoFar() noexcept;

    /** False in a sanitizer build whose runtime offers no allocation hooks. */
    static bool countsAllocations() noexcept;

    /** Whether locks and system calls are counted in this build. */
    static bool countsLocksAndSyscalls() noexcept;

private:
    bool stopped = false;

    CallCounter (const CallCounter&) = delete;
    CallCounter& operator= (const CallCounter&) = delete;
};

} // namespace knar::test
