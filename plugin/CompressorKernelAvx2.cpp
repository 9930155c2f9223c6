// The compressor kernel built for AVX2 and FMA (plugin/kernel/ on eight lanes,
// the envelope's recursion with explicit FMA). Only this file is compiled for
// them, through plugin/kernel/Avx2TargetBegin.h, and it is called only after
// CompressorKernel::widest() has checked the CPU for both.

#include "plugin/CompressorKernel.h"

#if defined (__x86_64__) || defined (__i386__)

#include "plugin/kernel/Avx2TargetBegin.h"
#include "plugin/kernel/ChunkBody.h"

namespace knar_kernel_avx2
{
void process (CompressorKernel::Chunk&) noexcept;
void process (CompressorKernel::Chunk& c) noexcept { Kernel::processChunk<Kernel::Avx2Fma> (c); }
} // namespace knar_kernel_avx2

#include "plugin/kernel/Avx2TargetEnd.h"

#endif
