#pragma once

// Counts, on one thread, what a real-time audio callback must never do:
// allocate or free memory, take, try or wait on a lock, or call into the kernel.

#include "tests/TestHelpers.h"

#include <array>
#include <optional>

namespace knar::test
{

/** While alive, counts on the calling thread the calls of the allocator, of the
    lock functions (pthread mutexes, read-write locks, spin locks, condition
    variables, semaphores) and of the common system-call wrappers (read, write,
    open, close, poll, select, syscall, nanosleep, clock_nanosleep, usleep,
    sleep, sched_yield).

    Plain builds interpose those functions process-wide; the executable exports
    them (see tests/reliability/interposed.dynlist), so calls made inside a
    plugin bundle loaded with dlopen are counted too. Sanitizer builds own these
    functions: there only allocations are counted and lockAndSyscallCounting()
    is false.

    Counting itself never allocates, locks or calls the kernel. Construct, run
    the code under test, call stop(), then read the counts. Any thread; one
    guard per thread at a time.
*/
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    /** Ends counting (the destructor does it too) and keeps the counts. */
    void stop() noexcept;

    // The counts, once stopped.
    size_t allocations = 0;   // malloc, calloc, realloc, memalign, posix_memalign...
    size_t releases = 0;      // free of a non-null pointer
    size_t locks = 0;         // lock, try-lock, wait and post calls
    size_t syscalls = 0;      // system-call wrappers

    static constexpr int maxMutexes = 8;
    std::array<const void*, maxMutexes> mutexes {};   // the mutexes locked, in order of first locking
    int numMutexes = 0;
    const char* firstCall = nullptr;                  // the first forbidden function called, or nullptr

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

    /** The calls made while a binary's own lock was held: used to tell a
        plugin's processBlock from the framework around it, see
        Vst3RealtimeSafetyTest. */
    struct Window
    {
        const void* mutex = nullptr;   // the lock whose window this is
        int ownLocks = 0;        // lock calls made by code of the binary (or on the mutex)
        int calls = -1;          // calls between its first lock and that lock's unlock; -1 if none
        bool complete = true;    // false if the guard ran out of room for events
    };

    /** Looks for the first lock taken by code in `binary` (a shared library or
        a bundle holding one) and counts the calls made while it was held. */
    Window windowOfLockFrom (const juce::File& binary) const;

    /** Counts the calls made while the given mutex was first held; ownLocks is
        the number of times it was locked. */
    Window windowOf (const void* mutex) const;

    /** Every call kept, as text, for messages. */
    juce::String eventLog() const;

    /** Whether locks and system calls are counted in this build. */
    static bool lockAndSyscallCounting() noexcept;

private:
    std::optional<AllocationCounter> allocationCounter;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (RealtimeGuard)
};

/** One line describing a guard's counts, for test messages. */
juce::String describe (const RealtimeGuard&);

} // namespace knar::test
