/*
 * Reads the events a CallCounter kept to find the stretch in which a lock was held, and turns the
 * events and counts into text for test messages. Both window searches scan only the kept events.
 * They take the first matching lock as the window's start and the first later unlock of that same
 * object as its end, while ownLocks counts every matching lock, before or after the window. Calls
 * are tied to a binary through dladdr, which names the file of the loaded image holding a return
 * address.
 */
#include "tests/RealtimeGuard.h"

#include <dlfcn.h>

namespace knar::test
{

namespace
{
    bool isCodeOf (const juce::File& binary, const void* address)
    {
        // Zero-initialised so that dli_fname starts as null if dladdr leaves it unset.
        Dl_info info {};

        if (address == nullptr || dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return false;

        const juce::File file (info.dli_fname);
        // The isAChildOf test lets `binary` be a bundle directory whose executable lies somewhere
        // inside it.
        return file == binary || file.isAChildOf (binary);
    }
}

RealtimeGuard::Window RealtimeGuard::windowOfLockFrom (const juce::File& binary) const
{
    Window window;
    // Once more events were seen than kept, the window may end or hold locks beyond what was
    // recorded, so the result is marked incomplete.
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
                // The window follows the mutex of the first own lock only; later own locks on
                // other mutexes still raise ownLocks.
                window.mutex = e.object;
            }
        }
        else if (start >= 0 && window.calls < 0 && e.kind == Event::Kind::unlock
                 && e.object == events[static_cast<size_t> (start)].object)
        {
            // Counts the events strictly between lock and unlock: a lock at index 3 and its unlock
            // at index 7 give 3. The calls < 0 test keeps the first unlock only, and calls stays
            // -1 if that unlock was never kept.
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
        // The file name is left empty for allocations, which carry no caller, and for addresses
        // dladdr cannot place.
        const auto where = e.caller != nullptr && dladdr (e.caller, &info) != 0 && info.dli_fname != nullptr
                               ? juce::File (info.dli_fname).getFileName()
                               : juce::String();

        text << e.name << (where.isNotEmpty() ? " from " + where : juce::String()) << "; ";
    }

    // A trailing "..." shows that events past maxEvents were dropped.
    return numEvents > maxEvents ? text + "..." : text;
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
