#pragma once

// The instruction sets the compressor kernel is built for, as template
// parameters of its code, and the vector types of each.
//
// Everything in the kernel's headers (plugin/kernel/) has internal linkage:
// each source compiles its own copy with its own target options, so that no
// copy built for AVX2 can stand in for the plain one at link time. A source
// that instantiates Avx2Fma includes the headers after switching its target to
// AVX2 and FMA (CompressorKernelAvx2.cpp).
//
// Floating-point contraction must be off where the headers are compiled
// (-ffp-contract=off, or clang's pragma before them): a fused multiply-add is
// written out (mulAdd, with Avx2Fma only), so that the compiler cannot fuse the
// vector and the single-value forms of the same formula differently.

#if ! (defined (__GNUC__) || defined (__clang__))
 #error "the compressor kernel needs the GCC/Clang vector extensions"
#endif

#if defined (__x86_64__) || defined (__i386__)
 #define KNAR_KERNEL_X86 1
#else
 #define KNAR_KERNEL_X86 0
#endif

#define KNAR_INLINE inline __attribute__ ((always_inline))

namespace Kernel
{
namespace
{
/** The portable build: SSE2 on x86-64, the compiler's baseline elsewhere. */
struct Plain
{
    static constexpr int vectorBytes = 16;
    static constexpr bool fma = false;
};

/** x86-64 with AVX2 and FMA: eight lanes, fused multiply-adds written out. */
struct Avx2Fma
{
    static constexpr int vectorBytes = 32;
    static constexpr bool fma = true;
};

template <int Bytes>
struct VectorTypes
{
    typedef float Float __attribute__ ((vector_size (Bytes)));
    typedef int Int __attribute__ ((vector_size (Bytes)));
};

template <typename Isa> using VFloat = typename VectorTypes<Isa::vectorBytes>::Float;
template <typename Isa> using VInt = typename VectorTypes<Isa::vectorBytes>::Int;

template <typename Isa> constexpr int lanes = Isa::vectorBytes / 4;
} // namespace
} // namespace Kernel
