#pragma once

// Sweeps of the kernel's level and gain approximations (plugin/kernel/FastMath.h)
// against double-precision std::log10 and std::exp2, for FastMathTest.cpp. The
// templates are instantiated once per instruction set, each in a source built
// for it (the AVX2 one in FastMathAvx2.cpp), with contraction off as the
// kernel's own sources have it.

#include "plugin/kernel/FastMath.h"
#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace knar::test
{
/** The floats whose bit patterns run from first to last (both included) in steps of stride. */
struct BitRange
{
    std::uint32_t first, last, stride;
};

/** What a sweep of one approximation found. Errors are in units in the last
    place (float) of the exact value. */
struct SweepResult
{
    std::int64_t inputs = 0;
    double worstUnits = 0.0;               // against the exact value (the level) or against 2^t (the gain)
    float worstAt = 0.0f;
    double worstOfAllowance = 0.0;         // the gain: error against 10^(-gr / 20) over its allowance
    float worstOfAllowanceAt = 0.0f;
    float highestBelowNormal = -HUGE_VALF; // the level: the highest result for zero and subnormal inputs
    std::int64_t differing = 0;            // inputs whose vector lane differs from the single value in any bit
    float firstDiffering = 0.0f;
};

/** One instruction set's build of the approximations. */
struct FastMathBuild
{
    SweepResult (*decibels) (std::initializer_list<BitRange>);
    SweepResult (*gain) (std::initializer_list<BitRange>);
    float (*gainOfReduction) (float);
};

FastMathBuild plainFastMath();

#if KNAR_KERNEL_X86
FastMathBuild avx2FmaFastMath();  // FastMathAvx2.cpp; only where the CPU has AVX2 and FMA
#endif

namespace
{
inline float floatWithBits (std::uint32_t b) noexcept
{
    float f;
    std::memcpy (&f, &b, sizeof (f));
    return f;
}

inline std::uint32_t bitsOf (float f) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof (b));
    return b;
}

/** The spacing of floats at |v| (the subnormal spacing below the normal range, and for 0). */
inline double unitInTheLastPlace (double v) noexcept
{
    return std::fabs (v) < 0x1p-126 ? 0x1p-149 : std::ldexp (1.0, std::ilogb (v) - 23);
}

/** Each input of the range through the single-value and the vector form of
    `approximation`, a pack at a time; `judge` sees each input and its result. */
template <typename Isa, typename Approximation, typename Judge>
SweepResult sweep (std::initializer_list<BitRange> ranges, Approximation approximation, Judge judge)
{
    constexpr auto size = static_cast<std::size_t> (Kernel::packSize<Isa>);
    SweepResult result;
    float in[size], out[size];

    for (const auto& range : ranges)
    {
        for (std::uint64_t next = range.first; next <= range.last;)
        {
            std::size_t filled = 0;

            for (; filled < size && next <= range.last; ++filled, next += range.stride)
                in[filled] = floatWithBits (static_cast<std::uint32_t> (next));

            for (auto i = filled; i < size; ++i)
                in[i] = in[0];

            Kernel::storePack (out, approximation (Kernel::loadPack<Isa> (in)));

            for (std::size_t i = 0; i < filled; ++i)
            {
                const auto single = approximation (in[i]);

                if (bitsOf (single) != bitsOf (out[i]) && result.differing++ == 0)
                    result.firstDiffering = in[i];

                judge (result, in[i], single);
                ++result.inputs;
            }
        }
    }

    return result;
}

template <typename Isa>
struct LevelOf
{
    template <typename Value> Value operator() (Value x) const noexcept { return Kernel::decibelsOf<Isa> (x); }
};

template <typename Isa>
struct GainOf
{
    template <typename Value> Value operator() (Value gr) const noexcept { return Kernel::gainOfReduction<Isa> (gr); }
};

/** The level against 20 * log10 (x) for normal x; zero and subnormal x only
    need to fall below the gain computer's floor. */
struct JudgeLevel
{
    void operator() (SweepResult& r, float x, float level) const noexcept
    {
        if (x < 0x1p-126f)
        {
            r.highestBelowNormal = std::fmax (r.highestBelowNormal, level);
            return;
        }

        const auto exact = 20.0 * std::log10 (static_cast<double> (x));
        const auto units = std::fabs (level - exact) / unitInTheLastPlace (exact);

        if (units > r.worstUnits)
        {
            r.worstUnits = units;
            r.worstAt = x;
        }
    }
};

/** The gain against 2^t for the float argument t = gr * (-log2 (10) / 20) it
    evaluates, and against the exact 10^(-gr / 20) within two units plus what
    rounding that argument to float moves it by: the argument is off by up to
    half a unit of t and the constant's rounding (2^-24 of t), each moving 2^t
    by ln (2) times as much, relatively. */
struct JudgeGain
{
    void operator() (SweepResult& r, float gr, float gain) const noexcept
    {
        const auto log2of10over20 = std::log2 (10.0) / 20.0;
        const auto t = gr * static_cast<float> (-log2of10over20);
        const auto ofArgument = std::exp2 (static_cast<double> (t));
        const auto units = std::fabs (gain - ofArgument) / unitInTheLastPlace (ofArgument);

        if (units > r.worstUnits)
        {
            r.worstUnits = units;
            r.worstAt = gr;
        }

        const auto exactT = -gr * log2of10over20;
        const auto exact = std::exp2 (exactT);
        const auto argumentError = std::fabs (exactT) * 0x1p-24 + unitInTheLastPlace (exactT) / 2.0;
        const auto allowance = 2.0 * unitInTheLastPlace (exact) + exact * std::log (2.0) * argumentError;
        const auto ofAllowance = std::fabs (gain - exact) / allowance;

        if (ofAllowance > r.worstOfAllowance)
        {
            r.worstOfAllowance = ofAllowance;
            r.worstOfAllowanceAt = gr;
        }
    }
};

template <typename Isa> SweepResult sweepLevel (std::initializer_list<BitRange> ranges) { return sweep<Isa> (ranges, LevelOf<Isa> {}, JudgeLevel {}); }
template <typename Isa> SweepResult sweepGain (std::initializer_list<BitRange> ranges) { return sweep<Isa> (ranges, GainOf<Isa> {}, JudgeGain {}); }
template <typename Isa> float gainOf (float gr) { return Kernel::gainOfReduction<Isa> (gr); }

template <typename Isa>
FastMathBuild fastMathBuild()
{
    return { sweepLevel<Isa>, sweepGain<Isa>, gainOf<Isa> };
}
} // namespace
} // namespace knar::test
