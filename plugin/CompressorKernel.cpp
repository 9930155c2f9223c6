// The portable build of the compressor kernel (plugin/kernel/: SSE2 on x86-64,
// the compiler's baseline elsewhere) and the choice of the build a CPU runs.

#include "plugin/CompressorKernel.h"

#if defined (_MSC_VER) && (defined (__x86_64__) || defined (__i386__))
 #include <intrin.h>
#endif

#if defined (__clang__)
 #pragma clang fp contract (off)  // before the kernel's code: clang-cl has no command-line switch for it
#endif

#include "plugin/kernel/ChunkBody.h"

namespace knar_kernel_plain
{
void process (CompressorKernel::Chunk&) noexcept;
void process (CompressorKernel::Chunk& c) noexcept { Kernel::processChunk<Kernel::Plain> (c); }
} // namespace knar_kernel_plain

#if KNAR_KERNEL_X86
namespace knar_kernel_avx2
{
void process (CompressorKernel::Chunk&) noexcept;  // CompressorKernelAvx2.cpp
}

namespace
{
    [[maybe_unused]] bool cpuHasAvx2AndFma() noexcept
    {
       #if defined (_MSC_VER)
        // clang-cl (MSVC's toolchain) has no __builtin_cpu_supports runtime:
        // ask the CPU, and the OS whether it saves the AVX registers.
        int info[4] {};
        __cpuid (info, 0);

        if (info[0] < 7)
            return false;

        __cpuid (info, 1);
        const auto fma = (info[2] & (1 << 12)) != 0;
        const auto osSavesAvx = (info[2] & (1 << 27)) != 0 && (_xgetbv (0) & 6) == 6;

        __cpuidex (info, 7, 0);
        const auto avx2 = (info[1] & (1 << 5)) != 0;

        return fma && osSavesAvx && avx2;
       #else
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
       #endif
    }
}
#endif

CompressorKernel::Function CompressorKernel::plain() noexcept
{
    return knar_kernel_plain::process;
}

CompressorKernel::Function CompressorKernel::widest() noexcept
{
    // KNAR_PLAIN_KERNEL_ONLY: the test-only build of the plug-in that runs the
    // plain kernel whatever the CPU (KNAR_BUILD_PLAIN_KERNEL_VST3).
   #if KNAR_KERNEL_X86 && ! defined (KNAR_PLAIN_KERNEL_ONLY)
    if (cpuHasAvx2AndFma())
        return knar_kernel_avx2::process;
   #endif

    return plain();
}
