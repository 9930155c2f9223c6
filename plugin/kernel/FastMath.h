#pragma once

// The kernel's two transcendental functions, a level in dB and the linear gain
// of a reduction, as polynomial approximations without a division. Each is one
// template for vectors (Floats<Isa>) and single values (float): both round
// every step alike, so a frame gets the same bits in a lane as on its own.
// tests/plugin/FastMathTest.cpp holds both to std::log10 and std::exp2.

#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"

#include <cstddef>

namespace Kernel
{
namespace
{
/** c[0] + c[1] x + ... + c[N - 1] x^(N - 1) for N = 7 or 8, in Estrin's
    scheme: neighbouring terms paired as c[i] + c[i + 1] x, neighbouring pairs
    joined with x2 = x^2, the two halves with x4 = x^4 (c[6] on its own where it
    has no partner). Its depth is three multiply-adds where Horner's is N - 1,
    and the products of each level run side by side. */
template <typename Isa, typename Value, std::size_t N>
KNAR_INLINE Value estrin (Value x, Value x2, Value x4, const float (&c)[N]) noexcept
{
    static_assert (N == 7 || N == 8);

    const auto low = mulAdd<Isa> (x2, mulAdd<Isa> (x, c[3], c[2]), mulAdd<Isa> (x, c[1], c[0]));

    if constexpr (N == 8)
        return mulAdd<Isa> (x4, mulAdd<Isa> (x2, mulAdd<Isa> (x, c[7], c[6]), mulAdd<Isa> (x, c[5], c[4])), low);
    else
        return mulAdd<Isa> (x4, mulAdd<Isa> (x2, c[6], mulAdd<Isa> (x, c[5], c[4])), low);
}

/** A level in dB, 20 * log10 (x), for positive, finite, normal x, to within
    2.06 units in the last place (every such x tried): x = 2^k * m with m in [sqrt(1/2), sqrt(2)),
    ln (1 + f) for f = m - 1 from f - f^2 / 2 + f^3 P(f) (Cephes' logf
    polynomial, P of degree 8) and k * ln (2) added in two parts. Zero and
    subnormal x give below -700 dB (the exponent field reads as -127 or -126),
    which the gain computer's floor of -100 dB replaces. */
template <typename Isa, typename Value>
KNAR_INLINE Value decibelsOf (Value x) noexcept
{
    // P (f) = p0 + f * Q (f), Q's coefficients from the constant term up.
    constexpr float p0 = 3.3333331174e-1f;
    constexpr float q[] { -2.4999993993e-1f, 2.0000714765e-1f, -1.6668057665e-1f, 1.4249322787e-1f,
                          -1.2420140846e-1f, 1.1676998740e-1f, -1.1514610310e-1f, 7.0376836292e-2f };
    constexpr float ln2hi = 0.693359375f, ln2lo = -2.12194440e-4f;
    constexpr float decibelsPerNeper = 8.6858896380650365f;  // 20 / ln (10)

    auto ix = bits (x) + (0x3f800000 - 0x3f3504f3);
    const auto k = toFloats ((ix >> 23) - 0x7f);
    ix = (ix & 0x007fffff) + 0x3f3504f3;

    const auto f = fromBits (ix) - 1.0f;
    const auto z = f * f;
    const auto poly = mulAdd<Isa> (estrin<Isa> (f, z, z * z, q), f, Value {} + p0);
    auto y = f * z * poly;
    y = mulAdd<Isa> (k, ln2lo, y);
    y = mulAdd<Isa> (z, -0.5f, y);
    const auto ln = mulAdd<Isa> (k, ln2hi, f + y);
    return ln * decibelsPerNeper;
}

/** 10^(-gr / 20) for gr in [0, 100]: with t = -gr * log2 (10) / 20 = n + r,
    rounded to float once, n an integer and |r| <= 1/2, 2^r from its Taylor
    series (degree 7, truncation below 5e-9) scaled by 2^n, to within 1.5
    units in the last place of 2^t. A reduction of 0 gives exactly 1. */
template <typename Isa, typename Value>
KNAR_INLINE Value gainOfReduction (Value gr) noexcept
{
    constexpr float log2of10over20 = -0.16609640474436813f;
    constexpr float c[] { 0x1.62e42fefa39efp-1f, 0x1.ebfbdff82c58ep-3f, 0x1.c6b08d704a0bfp-5f,
                          0x1.3b2ab6fba4e77p-7f, 0x1.5d87fe78a6730p-10f, 0x1.430912f86c786p-13f,
                          0x1.ffcbfc588b0c5p-17f };  // ln (2)^i / i!, i = 1 to 7
    constexpr float roundingShift = 0x1.8p+23f;  // adding it rounds to the nearest integer

    const auto t = gr * log2of10over20;
    const auto shifted = t + roundingShift;
    const auto n = shifted - roundingShift;
    const auto exponent = bits (shifted) - bits (roundingShift);
    const auto r = t - n;  // exact

    const auto r2 = r * r;
    const auto p = estrin<Isa> (r, r2, r2 * r2, c);
    const auto e = mulAdd<Isa> (p, r, Value {} + 1.0f);

    return fromBits (bits (e) + exponentBits (exponent));
}
} // namespace
} // namespace Kernel
