// The sweeps of FastMathSweep.h on the AVX2/FMA build of the approximations,
// compiled for AVX2 and FMA as CompressorKernelAvx2.cpp compiles the kernel.

#include "plugin/kernel/InstructionSet.h"

#if KNAR_KERNEL_X86

// What the headers below include from the library and the compiler, before
// the target switch, so that no library code is built for AVX2.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined (__clang__)
 #pragma clang fp contract (off)
 #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma")
#endif

#include "tests/plugin/FastMathSweep.h"

namespace knar::test
{
FastMathBuild avx2FmaFastMath()
{
    return fastMathBuild<Kernel::Avx2Fma>();
}
} // namespace knar::test

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
