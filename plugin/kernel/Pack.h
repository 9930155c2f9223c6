#pragma once

// The compressor kernel's vector pack: a few vectors of float (or int) lanes of
// one instruction set's width, with the operations the kernel needs, and the
// same operations on single values for its frame-by-frame path.

#include "plugin/CompressorKernel.h"
#include "plugin/kernel/InstructionSet.h"

#include <cstring>

#if KNAR_KERNEL_X86
 #include <immintrin.h>
#endif

namespace Kernel
{
namespace
{
/* Vector code works on packs of `ways` vectors: every operation below is issued
   for all of them in turn, so that each step of the long level, knee and gain
   chain has independent work beside it. Measured: two vectors per pack beat
   one on both builds, although the gain of a pack already runs beside the
   envelope of a later one (see processPacks). */
constexpr int ways = 2;

template <typename Isa> constexpr int packSize = ways * lanes<Isa>;  // frames per pack

template <typename Isa>
struct Floats
{
    static_assert (packSize<Isa> <= CompressorKernel::maxLanes);
    VFloat<Isa> v[ways];
};

template <typename Isa>
struct Ints
{
    VInt<Isa> v[ways];
};

#define KNAR_EACH(Result, expression) \
    Result r; \
    for (int j = 0; j < ways; ++j) \
        r.v[j] = expression; \
    return r;

#define KNAR_ARITHMETIC(op) \
    template <typename Isa> KNAR_INLINE Floats<Isa> operator op (Floats<Isa> a, Floats<Isa> b) noexcept { KNAR_EACH (Floats<Isa>, a.v[j] op b.v[j]) } \
    template <typename Isa> KNAR_INLINE Floats<Isa> operator op (Floats<Isa> a, float b) noexcept { KNAR_EACH (Floats<Isa>, a.v[j] op b) } \
    template <typename Isa> KNAR_INLINE Floats<Isa> operator op (float a, Floats<Isa> b) noexcept { KNAR_EACH (Floats<Isa>, a op b.v[j]) }

#define KNAR_COMPARISON(op) \
    template <typename Isa> KNAR_INLINE Ints<Isa> operator op (Floats<Isa> a, Floats<Isa> b) noexcept { KNAR_EACH (Ints<Isa>, a.v[j] op b.v[j]) } \
    template <typename Isa> KNAR_INLINE Ints<Isa> operator op (Floats<Isa> a, float b) noexcept { KNAR_EACH (Ints<Isa>, a.v[j] op b) } \
    template <typename Isa> KNAR_INLINE Ints<Isa> operator op (float a, Floats<Isa> b) noexcept { KNAR_EACH (Ints<Isa>, a op b.v[j]) }

#define KNAR_INTEGER(op) \
    template <typename Isa> KNAR_INLINE Ints<Isa> operator op (Ints<Isa> a, Ints<Isa> b) noexcept { KNAR_EACH (Ints<Isa>, a.v[j] op b.v[j]) } \
    template <typename Isa> KNAR_INLINE Ints<Isa> operator op (Ints<Isa> a, int b) noexcept { KNAR_EACH (Ints<Isa>, a.v[j] op b) }

KNAR_ARITHMETIC (+)
KNAR_ARITHMETIC (-)
KNAR_ARITHMETIC (*)
KNAR_ARITHMETIC (/)
KNAR_COMPARISON (<)
KNAR_COMPARISON (>)
KNAR_COMPARISON (<=)
KNAR_COMPARISON (>=)
KNAR_INTEGER (+)
KNAR_INTEGER (-)
KNAR_INTEGER (&)
KNAR_INTEGER (|)
KNAR_INTEGER (<<)
KNAR_INTEGER (>>)

#undef KNAR_ARITHMETIC
#undef KNAR_COMPARISON
#undef KNAR_INTEGER

template <typename Isa> KNAR_INLINE Ints<Isa> operator~ (Ints<Isa> a) noexcept { KNAR_EACH (Ints<Isa>, ~a.v[j]) }
template <typename Isa> KNAR_INLINE Floats<Isa> splat (float x) noexcept { KNAR_EACH (Floats<Isa>, VFloat<Isa> {} + x) }
template <typename Isa> KNAR_INLINE Ints<Isa> bits (Floats<Isa> a) noexcept { KNAR_EACH (Ints<Isa>, __builtin_bit_cast (VInt<Isa>, a.v[j])) }
template <typename Isa> KNAR_INLINE Floats<Isa> fromBits (Ints<Isa> a) noexcept { KNAR_EACH (Floats<Isa>, __builtin_bit_cast (VFloat<Isa>, a.v[j])) }
template <typename Isa> KNAR_INLINE Floats<Isa> toFloats (Ints<Isa> a) noexcept { KNAR_EACH (Floats<Isa>, __builtin_convertvector (a.v[j], VFloat<Isa>)) }

// The same operations on single values, for the frame-by-frame path.
KNAR_INLINE int bits (float a) noexcept { return __builtin_bit_cast (int, a); }
KNAR_INLINE float fromBits (int a) noexcept { return __builtin_bit_cast (float, a); }
KNAR_INLINE float toFloats (int a) noexcept { return static_cast<float> (a); }

// An integer moved into a float's exponent field. The single value's shift goes
// through unsigned: shifting a negative int left is undefined before C++20.
KNAR_INLINE int exponentBits (int e) noexcept { return static_cast<int> (static_cast<unsigned int> (e) << 23); }
template <typename Isa> KNAR_INLINE Ints<Isa> exponentBits (Ints<Isa> e) noexcept { return e << 23; }

template <typename Isa>
KNAR_INLINE VFloat<Isa> load (const float* p) noexcept
{
    VFloat<Isa> v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename Isa>
KNAR_INLINE void store (float* p, VFloat<Isa> v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

/** packSize<Isa> floats from p, which needs no alignment. */
template <typename Isa> KNAR_INLINE Floats<Isa> loadPack (const float* p) noexcept { KNAR_EACH (Floats<Isa>, load<Isa> (p + j * lanes<Isa>)) }

template <typename Isa>
KNAR_INLINE void storePack (float* p, Floats<Isa> a) noexcept
{
    for (int j = 0; j < ways; ++j)
        store<Isa> (p + j * lanes<Isa>, a.v[j]);
}

/** Whether every lane of a and b holds the same bits. */
template <typename Isa>
KNAR_INLINE bool sameBits (Floats<Isa> a, Floats<Isa> b) noexcept
{
    VInt<Isa> differences {};

    for (int j = 0; j < ways; ++j)
        differences |= __builtin_bit_cast (VInt<Isa>, a.v[j]) ^ __builtin_bit_cast (VInt<Isa>, b.v[j]);

   #if KNAR_KERNEL_X86
    if constexpr (Isa::vectorBytes == 32)
    {
        const auto d = __builtin_bit_cast (__m256i, differences);
        return _mm256_testz_si256 (d, d) != 0;
    }
    else
    {
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (__builtin_bit_cast (__m128i, differences), _mm_setzero_si128())) == 0xffff;
    }
   #else
    for (int lane = 0; lane < lanes<Isa>; ++lane)
        if (differences[lane] != 0)
            return false;

    return true;
   #endif
}

/** mask ? a : b, lane by lane; mask lanes are all ones or all zeros. */
template <typename Isa>
KNAR_INLINE Floats<Isa> select (Ints<Isa> mask, Floats<Isa> a, Floats<Isa> b) noexcept
{
   #if KNAR_KERNEL_X86
    if constexpr (Isa::vectorBytes == 32)
    {
        KNAR_EACH (Floats<Isa>, __builtin_bit_cast (VFloat<Isa>, _mm256_blendv_ps (__builtin_bit_cast (__m256, b.v[j]),
                                                                                   __builtin_bit_cast (__m256, a.v[j]),
                                                                                   __builtin_bit_cast (__m256, mask.v[j]))))
    }
    else
   #endif
    {
        return fromBits ((mask & bits (a)) | (~mask & bits (b)));
    }
}

/** a * b + c: one fused operation (rounded once) where the instruction set has
    FMA, otherwise a product and a sum. Vectors and single values round alike. */
template <typename Isa>
KNAR_INLINE float mulAdd (float a, float b, float c) noexcept
{
    if constexpr (Isa::fma)
        return __builtin_fmaf (a, b, c);
    else
        return a * b + c;
}

template <typename Isa>
KNAR_INLINE Floats<Isa> mulAdd (Floats<Isa> a, Floats<Isa> b, Floats<Isa> c) noexcept
{
   #if KNAR_KERNEL_X86
    if constexpr (Isa::fma)
    {
        static_assert (Isa::vectorBytes == 32);
        KNAR_EACH (Floats<Isa>, __builtin_bit_cast (VFloat<Isa>, _mm256_fmadd_ps (__builtin_bit_cast (__m256, a.v[j]),
                                                                                  __builtin_bit_cast (__m256, b.v[j]),
                                                                                  __builtin_bit_cast (__m256, c.v[j]))))
    }
    else
   #endif
    {
        static_assert (! Isa::fma);
        return a * b + c;
    }
}

template <typename Isa> KNAR_INLINE Floats<Isa> mulAdd (Floats<Isa> a, float b, Floats<Isa> c) noexcept { return mulAdd (a, splat<Isa> (b), c); }
template <typename Isa> KNAR_INLINE Floats<Isa> mulAdd (Floats<Isa> a, Floats<Isa> b, float c) noexcept { return mulAdd (a, b, splat<Isa> (c)); }
template <typename Isa> KNAR_INLINE Floats<Isa> mulAdd (Floats<Isa> a, float b, float c) noexcept { return mulAdd (a, splat<Isa> (b), splat<Isa> (c)); }

template <typename Isa> KNAR_INLINE Floats<Isa> absolute (Floats<Isa> a) noexcept { return fromBits (bits (a) & 0x7fffffff); }

/** The larger of a and m; an a that is not a number leaves m. */
KNAR_INLINE float largest (float m, float a) noexcept { return a > m ? a : m; }

/** The larger of a and m, lane by lane; a lane of a that is not a number
    leaves m. On x86 this is what the max instruction computes (one operation
    where the compare-and-select takes two, or four without SSE4.1). */
template <typename Isa>
KNAR_INLINE Floats<Isa> largest (Floats<Isa> m, Floats<Isa> a) noexcept
{
   #if KNAR_KERNEL_X86
    if constexpr (Isa::vectorBytes == 32)
    {
        KNAR_EACH (Floats<Isa>, __builtin_bit_cast (VFloat<Isa>, _mm256_max_ps (__builtin_bit_cast (__m256, a.v[j]),
                                                                                __builtin_bit_cast (__m256, m.v[j]))))
    }
    else
    {
        KNAR_EACH (Floats<Isa>, __builtin_bit_cast (VFloat<Isa>, _mm_max_ps (__builtin_bit_cast (__m128, a.v[j]),
                                                                             __builtin_bit_cast (__m128, m.v[j]))))
    }
   #else
    return select (a > m, a, m);
   #endif
}

/** The largest lane, or 0 if that is less. The running maxima this reduces
    never hold a lane that is not a number (largest() keeps the running value
    where the new one is not a number) nor a negative zero, so a tree of maxima
    gives what a lane-by-lane chain gives, in three steps instead of one per lane. */
template <typename Isa>
KNAR_INLINE float largestLane (Floats<Isa> a) noexcept
{
   #if KNAR_KERNEL_X86
    __m128 h;

    if constexpr (Isa::vectorBytes == 32)
    {
        auto wide = __builtin_bit_cast (__m256, a.v[0]);

        for (int j = 1; j < ways; ++j)
            wide = _mm256_max_ps (__builtin_bit_cast (__m256, a.v[j]), wide);

        h = _mm_max_ps (_mm256_castps256_ps128 (wide), _mm256_extractf128_ps (wide, 1));
    }
    else
    {
        h = __builtin_bit_cast (__m128, a.v[0]);

        for (int j = 1; j < ways; ++j)
            h = _mm_max_ps (__builtin_bit_cast (__m128, a.v[j]), h);
    }

    h = _mm_max_ps (h, _mm_movehl_ps (h, h));
    h = _mm_max_ss (h, _mm_shuffle_ps (h, h, 1));
    return largest (0.0f, _mm_cvtss_f32 (h));
   #else
    float result = 0.0f;

    for (int j = 0; j < ways; ++j)
        for (int lane = 0; lane < lanes<Isa>; ++lane)
            result = largest (result, a.v[j][lane]);

    return result;
   #endif
}

#undef KNAR_EACH
} // namespace
} // namespace Kernel
