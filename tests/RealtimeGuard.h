#pragma once

// Counts, on one thread, what a real-time audio callback must never do, and
// tells the plugin's calls from the framework's around them.

#include "tests/CallCounter.h"
#include "tests/TestHelpers.h"

namespace knar::test
{

/** A CallCounter for tests of JUCE code: it also finds, among the calls it
    kept, the window in which a binary's own lock was held, and describes the
    calls as text.
*/
class RealtimeGuard : public CallCounter
{
public:
    RealtimeGuard() = default;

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
    static bool lockAndSyscallCounting() noexcept { return countsLocksAndSyscalls(); }
};

/** One line describing a guard's counts, for test messages. */
juce::String describe (const RealtimeGuard&);

} // namespace knar::test
