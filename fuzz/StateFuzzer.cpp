// libFuzzer target: arbitrary bytes as a saved state block, restored into a
// live, prepared processor, then saved and processed (see StateFuzzing.h).
// A broken rule aborts with a message, so libFuzzer keeps the input.

#include "fuzz/StateFuzzing.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define KNAR_FUZZ_ALLOCATION_HOOKS 1
 #endif
#endif

#if KNAR_FUZZ_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
#endif

namespace
{
    /** Counts the bytes allocated on the fuzzing thread through the sanitizer's
        allocation hooks. */
    struct HookMeter final : AllocationMeter
    {
        static inline thread_local bool counting = false;
        static inline thread_local std::size_t bytes = 0;

        static void onAllocation (const volatile void*, size_t size)
        {
            if (counting)
                bytes += size;
        }

        static void onRelease (const volatile void*) {}

        void start() override
        {
            bytes = 0;
            counting = true;
        }

        std::size_t stop() override
        {
            counting = false;
            return bytes;
        }
    };

    AllocationMeter* meter = nullptr;
}

// The entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter tree runs a timer: it needs a message manager.
    // Kept to the end of the process and never destroyed: libFuzzer ends with
    // exit(), when JUCE's own statics may already be gone.
    static const auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);

   #if KNAR_FUZZ_ALLOCATION_HOOKS
    static HookMeter hookMeter;

    if (__sanitizer_install_malloc_and_free_hooks (HookMeter::onAllocation, HookMeter::onRelease) != 0)
        meter = &hookMeter;
   #endif

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = checkStateBlock (data, size, meter);

    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "state block of %zu bytes: %s\n", size, problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
