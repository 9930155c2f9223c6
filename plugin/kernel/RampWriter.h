#pragma once

// The make-up, mix and bypass ramps' values, one per frame, as the kernel
// writes them beside the envelope: bit for bit the values of the framework's
// smoother (CompressorKernel::Ramp says which, LinearSmoother hands the ramps
// out and takes them back).

#include "plugin/CompressorKernel.h"
#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"

namespace Kernel
{
namespace
{
/** A ramp's values, written a stretch of frames at a time. The writer holds
    its own copies of the ramp's state, so that the stores of the values cannot
    be taken for writes to them. */
template <typename Isa>
struct RampWriter
{
    float* values;
    float value, step, target;
    int adding;

    explicit RampWriter (const CompressorKernel::Ramp& r) noexcept
        : values (r.values), value (r.value), step (r.step), target (r.target), adding (r.adding) {}

    /** Values for frames [from, to). */
    KNAR_INLINE void write (int from, int to) noexcept
    {
        if (to - from == packSize<Isa>)
        {
            // A whole pack: as one progression, or all on the target, in vectors.
            if (to <= adding && addPackAtOnce (values + from))
                return;

            if (from >= adding)
            {
                storePack (values + from, splat<Isa> (target));
                return;
            }
        }

        const auto added = to < adding ? to : adding;
        auto i = from;

        for (; i < added; ++i)
        {
            value += step;
            values[i] = value;
        }

        for (; i < to; ++i)
            values[i] = target;
    }

    /** Hands the last value added back to the ramp. */
    void finish (CompressorKernel::Ramp& r) const noexcept { r.value = value; }

private:
    /** A pack of additions as one arithmetic progression, where that gives
        exactly what the additions give; false (nothing written) where not.
        While the values stay within one binade, each addition rounds the step
        to the same multiple of that binade's unit (barring ties), so the values
        are value + k * d with d the first value's increment; with FMA each is
        then computed exactly. Every one is checked against the addition that
        would have made it from the one before, so a binade crossed, a tie or an
        inexact product sends the pack to the additions. */
    KNAR_INLINE bool addPackAtOnce (float* out) noexcept
    {
        const auto increment = (value + step) - value;
        const auto candidate = mulAdd (frameNumbers(), increment, value);
        const auto previous = mulAdd (frameNumbers() - 1.0f, increment, value);

        if (! sameBits (previous + step, candidate))
            return false;

        storePack (out, candidate);
        value += increment * static_cast<float> (packSize<Isa>);  // the last lane: exact, as checked
        return true;
    }

    /** 1, 2, ... packSize. */
    static KNAR_INLINE Floats<Isa> frameNumbers() noexcept
    {
        Floats<Isa> k;

        for (int j = 0; j < ways; ++j)
            for (int lane = 0; lane < lanes<Isa>; ++lane)
                k.v[j][lane] = static_cast<float> (j * lanes<Isa> + lane + 1);

        return k;
    }
};

/** All of a chunk's values of one ramp at once, a pack at a time, for the
    paths that write a ramp apart from the envelope. */
template <typename Isa>
KNAR_INLINE void writeRamp (CompressorKernel::Ramp& ramp, int numSamples) noexcept
{
    RampWriter<Isa> writer (ramp);

    for (int at = 0; at < numSamples; at += packSize<Isa>)
        writer.write (at, numSamples - at < packSize<Isa> ? numSamples : at + packSize<Isa>);

    writer.finish (ramp);
}
} // namespace
} // namespace Kernel
