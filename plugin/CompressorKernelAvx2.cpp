// The compressor kernel built for AVX2 and FMA (plugin/kernel/ on eight lanes,
// the envelope's recursion with explicit FMA). Only this file is compiled for
// them, through the target pragmas below, and it is called only after
// CompressorKernel::widest() has checked the CPU for both.

#include "plugin/CompressorKernel.h"

#if defined (__x86_64__) || defined (__i386__)

// What the kernel's headers include from the library and the compiler, before
// the target switch, so that no library code is built for AVX2.
#include <cstddef>
#include <cstring>
#include <immintrin.h>

#if defined (__clang__)
 #pragma clang fp contract (off)
 #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma")
#endif

#include "plugin/kernel/ChunkBody.h"

namespace knar_kernel_avx2
{
void process (CompressorKernel::Chunk&) noexcept;
void process (CompressorKernel::Chunk& c) noexcept { Kernel::processChunk<Kernel::Avx2Fma> (c); }
} // namespace knar_kernel_avx2

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
