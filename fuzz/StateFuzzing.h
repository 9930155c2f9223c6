#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Measures the bytes allocated on the calling thread between start() and
    stop(); each caller brings the counting its build can do. */
struct AllocationMeter
{
    virtual ~AllocationMeter() = default;
    virtual void start() = 0;
    virtual std::size_t stop() = 0;   // bytes allocated since start()
};

/** One round of the saved-state fuzzer, shared by the libFuzzer target and the
    tests that replay its corpus and regressions.

    Feeds the bytes to setStateInformation of a fresh, prepared KnarProcessor,
    then saves its state and processes one block, and checks what must hold for
    any block whatsoever:
    - restoring allocates at most a small multiple of the block's size (when
      an AllocationMeter is given);
    - every parameter ends up finite and within its range, and the saved block
      holds exactly the values the parameters have;
    - the saved block restores into a fresh instance with the same values;
    - the processed block is finite.

    Returns an empty string when all hold, otherwise what went wrong. A crash,
    a hang or a leak is for the sanitizers and libFuzzer to report.
    Message thread (JUCE must be initialised).
*/
juce::String checkStateBlock (const std::uint8_t* data, std::size_t size, AllocationMeter* meter);

/** Restoring an n-byte block may allocate up to this many bytes. */
inline std::size_t stateRestoreAllocationLimit (std::size_t numBytes)
{
    return 256 * numBytes + 256 * 1024;
}
