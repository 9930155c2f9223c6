// The kernel's fast level and gain (plugin/kernel/FastMath.h) over their whole
// input ranges, against double-precision std::log10 and std::exp2, in the
// plain build and, where the CPU has AVX2 and FMA, in that one.
//
// The bounds are what the engine relies on. It is held to the float
// arithmetic of its definition (CompressorKernel.h, EngineReferenceTest),
// which takes the level from 20 * log10f (x) and the gain from
// exp10f (gr * -0.05f), so the approximations may be as far from the exact
// values as those library calls are: about two units in the last place (with
// Debian 12's C library, 20 * log10f (x), rounded twice, comes up to 2.3 units
// off over these inputs). EngineReferenceTest cannot see that far down: the
// envelope's rounding sets the engine's distance from the exact values (about
// 5e-5 of full scale), and it still passes with the level or the gain off by
// 2^-14 of itself, hundreds of units. So, here:
//   - the level within 2.5 units of 20 log10 (x) for every positive normal x
//     (measured: at most 2.06 over every one of them, in either build);
//   - the gain within 2 units of 2^t for the float argument t it evaluates
//     (measured: 1.48, 1.21 with FMA), and within 2 units of the exact
//     10^(-gr / 20) plus what rounding t to float moves it by (the
//     definition's exp10f (gr * -0.05f) rounds its argument alike);
// and exactly:
//   - a reduction of 0 gives a gain of 1 (below the knee the signal is only
//     made up and mixed: EngineTest's make-up ramp sees any other value);
//   - zero and subnormal envelopes read below the -100 dB floor, which the
//     gain computer and the silent-chunk shortcut take for granted;
//   - each vector lane gives the bits of the single-value form, so that a
//     frame's output does not depend on how the host splits its blocks.

#include "plugin/CompressorKernel.h"

#if defined (__clang__)
 #pragma clang fp contract (off)  // as in the kernel's own sources
#endif

#include "tests/plugin/FastMathSweep.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <ostream>
#include <string>

namespace knar::test
{

FastMathBuild plainFastMath()
{
    return fastMathBuild<Kernel::Plain>();
}

namespace
{
struct Build
{
    const char* name;
    FastMathBuild (*make)();
    bool needsAvx2AndFma;
};

void PrintTo (const Build& build, std::ostream* os)
{
    *os << build.name;
}

} // namespace

class FastMathTest : public ::testing::TestWithParam<Build>
{
protected:
    void SetUp() override
    {
        if (GetParam().needsAvx2AndFma && CompressorKernel::widest() == CompressorKernel::plain())
            GTEST_SKIP() << "this CPU has no AVX2 and FMA";

        build = GetParam().make();
    }

    FastMathBuild build {};
};

TEST_P (FastMathTest, LevelAgainstLog10)
{
    const auto normal = build.decibels ({
        { 0x3f000000u, 0x3fffffffu, 1 },    // every float in [0.5, 2): around 0 dB, the finest last place
        { 0x00800000u, 0x7f7fffffu, 257 },  // every binade of the normal range, 32640 mantissas each
        { 0x7f7fffffu, 0x7f7fffffu, 1 },    // the largest float
    });

    EXPECT_LE (normal.worstUnits, 2.5) << "at x = " << std::hexfloat << normal.worstAt;
    EXPECT_EQ (normal.differing, 0) << "lanes differ from single values, first at x = " << std::hexfloat << normal.firstDiffering;

    const auto belowNormal = build.decibels ({ { 0u, 0x007fffffu, 61 }, { 0x007fffffu, 0x007fffffu, 1 } });

    EXPECT_LT (belowNormal.highestBelowNormal, -100.0f);
    EXPECT_EQ (belowNormal.differing, 0) << "lanes differ from single values, first at x = " << std::hexfloat << belowNormal.firstDiffering;

    RecordProperty ("worstUnits", std::to_string (normal.worstUnits));
    std::cout << "  level (" << GetParam().name << "): " << normal.inputs << " normal inputs, worst " << normal.worstUnits
              << " units in the last place at x = " << std::hexfloat << normal.worstAt << std::defaultfloat
              << "; zero and subnormals at most " << belowNormal.highestBelowNormal << " dB\n";
}

TEST_P (FastMathTest, GainAgainstExp2)
{
    EXPECT_EQ (build.gainOfReduction (0.0f), 1.0f);

    const auto r = build.gain ({
        { 0u, 0x42c80000u, 67 },            // 0 to 100 dB
        { 0x42800000u, 0x42c80000u, 1 },    // every float in [64, 100]: the coarsest argument, the smallest gains
    });

    EXPECT_LE (r.worstUnits, 2.0) << "against 2^t, at gr = " << std::hexfloat << r.worstAt;
    EXPECT_LE (r.worstOfAllowance, 1.0) << "against 10^(-gr / 20), at gr = " << std::hexfloat << r.worstOfAllowanceAt;
    EXPECT_EQ (r.differing, 0) << "lanes differ from single values, first at gr = " << std::hexfloat << r.firstDiffering;

    RecordProperty ("worstUnits", std::to_string (r.worstUnits));
    std::cout << "  gain (" << GetParam().name << "): " << r.inputs << " inputs, worst " << r.worstUnits
              << " units in the last place of 2^t at gr = " << std::hexfloat << r.worstAt << std::defaultfloat
              << "; against 10^(-gr / 20) at most " << r.worstOfAllowance << " of the allowance\n";
}

namespace
{
const Build builds[] {
    { "Plain", plainFastMath, false },
   #if KNAR_KERNEL_X86
    { "Avx2Fma", avx2FmaFastMath, true },
   #endif
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Builds, FastMathTest, ::testing::ValuesIn (builds),
                          [] (const auto& build) { return std::string (build.param.name); });

} // namespace knar::test
