// Switches the code that follows to AVX2 and FMA, up to Avx2TargetEnd.h: a
// source that instantiates the kernel's templates with Kernel::Avx2Fma includes
// this, then the kernel's headers, then Avx2TargetEnd.h. Only such a source is
// compiled for them, and its code runs only after CompressorKernel::widest()
// has checked the CPU for both.
//
// No include guard: each source switches once, and the end header undoes it.

// What the kernel's headers include from the library and the compiler, before
// the switch, so that no library code is built for AVX2.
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
