// The sweeps of FastMathSweep.h on the AVX2/FMA build of the approximations,
// compiled for AVX2 and FMA as CompressorKernelAvx2.cpp compiles the kernel.

#include "plugin/kernel/InstructionSet.h"

#if KNAR_KERNEL_X86

#include "plugin/kernel/Avx2TargetBegin.h"
#include "tests/plugin/FastMathSweep.h"

namespace knar::test
{
FastMathBuild avx2FmaFastMath()
{
    return fastMathBuild<Kernel::Avx2Fma>();
}
} // namespace knar::test

#include "plugin/kernel/Avx2TargetEnd.h"

#endif
