#pragma once

// The gain computer: the envelope's level over the threshold, the soft knee
// (6 dB wide) and the linear gain of the reduction, for a pack of frames and
// for one frame, with the same results.

#include "plugin/kernel/FastMath.h"
#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"

namespace Kernel
{
namespace
{
/** Level in dB minus the threshold: over, with the level at -100 dB for an
    envelope at or below 0, infinite or not a number. (The definition's
    envelope never holds an infinity: an infinite peak makes it not a number.
    This envelope takes the infinity, and reads it as the definition reads what
    it holds.) */
template <typename Isa>
KNAR_INLINE Floats<Isa> overThreshold (Floats<Isa> env, float thresholdDb) noexcept
{
    // The envelope is never negative; at 0 the logarithm's bit arithmetic
    // reads the exponent as -127, far below the floor.
    const auto level = largest (splat<Isa> (-100.0f), decibelsOf<Isa> (env));
    return select (env < __builtin_huge_valf(), level, splat<Isa> (-100.0f)) - thresholdDb;
}

template <typename Isa>
KNAR_INLINE float overThreshold (float env, float thresholdDb) noexcept
{
    auto level = -100.0f;

    if (env > 0.0f && env < __builtin_huge_valf())
    {
        level = decibelsOf<Isa> (env);
        level = -100.0f < level ? level : -100.0f;
    }

    return level - thresholdDb;
}

/** The reduction in dB (>= 0) for a level over the threshold; slope = 1 - 1 /
    ratio, kneeSlope = slope / 12. Above the knee the reduction is over - over /
    ratio = over * slope; in it, over - (over + q) with q = (over + 3)^2 * slope
    / -12, which is (over + 3)^2 * kneeSlope. */
template <typename Isa>
KNAR_INLINE Floats<Isa> gainReduction (Floats<Isa> over, float slope, float kneeSlope) noexcept
{
    const auto overKnee = over + 3.0f;
    const auto gr = select (over >= 3.0f, over * slope, overKnee * overKnee * kneeSlope);
    return select (over <= -3.0f, splat<Isa> (0.0f), gr);
}

KNAR_INLINE float gainReduction (float over, float slope, float kneeSlope) noexcept
{
    if (over <= -3.0f)
        return 0.0f;

    const auto overKnee = over + 3.0f;
    return over >= 3.0f ? over * slope : overKnee * overKnee * kneeSlope;
}

/** The linear gain for a reduction; at 100 dB or more the wet signal is silenced outright. */
template <typename Isa>
KNAR_INLINE Floats<Isa> gainFor (Floats<Isa> gr) noexcept
{
    return select (gr < 100.0f, gainOfReduction<Isa> (gr), splat<Isa> (0.0f));
}

template <typename Isa>
KNAR_INLINE float gainFor (float gr) noexcept
{
    return gr < 100.0f ? gainOfReduction<Isa> (gr) : 0.0f;
}
} // namespace
} // namespace Kernel
