// The compressor kernel built for AVX2 and FMA (eight lanes; the envelope's
// recursion uses FMA explicitly). Only this file is compiled for them, through
// the target pragmas below, and it is called only after
// CompressorKernel::widest() has checked the CPU for both.

#include "plugin/CompressorKernel.h"

#if defined (__x86_64__) || defined (__i386__)

#include <cstring>  // before the target switch, so that no library code is built for AVX2
#include <immintrin.h>

#if defined (__clang__)
 #pragma clang fp contract (off)
 #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma")
#endif

namespace knar_kernel_avx2
{
#define KNAR_KERNEL_VECTOR_BYTES 32
#define KNAR_KERNEL_FMA 1
#include "plugin/CompressorKernelSimd.h"
#undef KNAR_KERNEL_FMA
#undef KNAR_KERNEL_VECTOR_BYTES

void process (CompressorKernel::Chunk&) noexcept;
void process (CompressorKernel::Chunk& c) noexcept { processChunk (c); }
} // namespace knar_kernel_avx2

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
