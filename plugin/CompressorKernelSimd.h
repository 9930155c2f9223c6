#pragma once

// The compressor kernel's body, written once with the compiler's vector
// extensions (GCC and Clang) and compiled once per instruction set: each source
// that includes this header defines KNAR_KERNEL_VECTOR_BYTES first and includes
// it inside a namespace of its own, so nothing here has external linkage.
//
// Floating-point contraction is off for these sources: the envelope must round
// exactly as defined, and the split logarithm relies on every operation being
// rounded on its own.

#include "plugin/CompressorKernel.h"

#include <cstring>

#if ! defined (KNAR_KERNEL_VECTOR_BYTES)
 #error "define KNAR_KERNEL_VECTOR_BYTES before including this header"
#endif

namespace
{
constexpr int lanes = KNAR_KERNEL_VECTOR_BYTES / 4;


typedef float VFloat __attribute__ ((vector_size (KNAR_KERNEL_VECTOR_BYTES)));
typedef int VInt __attribute__ ((vector_size (KNAR_KERNEL_VECTOR_BYTES)));

#define KNAR_INLINE inline __attribute__ ((always_inline))

KNAR_INLINE VFloat load (const float* p) noexcept
{
    VFloat v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

KNAR_INLINE void store (float* p, VFloat v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

//==============================================================================
/* The level, knee and gain computation is one long chain of dependent
   operations per vector, and the CPU can hold only so many waiting operations.
   It therefore works on packs of `ways` independent vectors: every operation
   below is issued for all of them in turn, so that each step of the chain has
   independent work beside it. */
constexpr int ways = 2;
constexpr int packSize = ways * lanes;  // frames per pack
static_assert (packSize <= CompressorKernel::maxLanes);

struct Floats { VFloat v[ways]; };
struct Ints { VInt v[ways]; };

#define KNAR_EACH(Result, expression) \
    Result r; \
    for (int j = 0; j < ways; ++j) \
        r.v[j] = expression; \
    return r;

#define KNAR_ARITHMETIC(op) \
    KNAR_INLINE Floats operator op (Floats a, Floats b) noexcept { KNAR_EACH (Floats, a.v[j] op b.v[j]) } \
    KNAR_INLINE Floats operator op (Floats a, float b) noexcept { KNAR_EACH (Floats, a.v[j] op b) } \
    KNAR_INLINE Floats operator op (float a, Floats b) noexcept { KNAR_EACH (Floats, a op b.v[j]) }

#define KNAR_COMPARISON(op) \
    KNAR_INLINE Ints operator op (Floats a, Floats b) noexcept { KNAR_EACH (Ints, a.v[j] op b.v[j]) } \
    KNAR_INLINE Ints operator op (Floats a, float b) noexcept { KNAR_EACH (Ints, a.v[j] op b) } \
    KNAR_INLINE Ints operator op (float a, Floats b) noexcept { KNAR_EACH (Ints, a op b.v[j]) }

#define KNAR_INTEGER(op) \
    KNAR_INLINE Ints operator op (Ints a, Ints b) noexcept { KNAR_EACH (Ints, a.v[j] op b.v[j]) } \
    KNAR_INLINE Ints operator op (Ints a, int b) noexcept { KNAR_EACH (Ints, a.v[j] op b) }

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

KNAR_INLINE Ints operator~ (Ints a) noexcept { KNAR_EACH (Ints, ~a.v[j]) }
KNAR_INLINE Floats splat (float x) noexcept { KNAR_EACH (Floats, VFloat {} + x) }
KNAR_INLINE Ints bits (Floats a) noexcept { KNAR_EACH (Ints, __builtin_bit_cast (VInt, a.v[j])) }
KNAR_INLINE Floats fromBits (Ints a) noexcept { KNAR_EACH (Floats, __builtin_bit_cast (VFloat, a.v[j])) }
KNAR_INLINE Floats toFloats (Ints a) noexcept { KNAR_EACH (Floats, __builtin_convertvector (a.v[j], VFloat)) }

KNAR_INLINE Floats loadPack (const float* p) noexcept { KNAR_EACH (Floats, load (p + j * lanes)) }

KNAR_INLINE void storePack (float* p, Floats a) noexcept
{
    for (int j = 0; j < ways; ++j)
        store (p + j * lanes, a.v[j]);
}

#undef KNAR_ARITHMETIC
#undef KNAR_COMPARISON
#undef KNAR_INTEGER
#undef KNAR_EACH

/** mask ? a : b, lane by lane; mask lanes are all ones or all zeros. */
KNAR_INLINE Floats select (Ints mask, Floats a, Floats b) noexcept
{
    return fromBits ((mask & bits (a)) | (~mask & bits (b)));
}

/** log10 (x) for positive, finite, normal x, within about one unit in the last
    place: x = 2^k * m with m in [sqrt(1/2), sqrt(2)), ln (m) from the series in
    s = (m - 1) / (m + 1), and the result summed from a split of k * log10 (2)
    and of ln (m) / ln (10) (the classic fdlibm/musl log10f). Other lanes give
    values that the caller discards. */
KNAR_INLINE Floats log10Positive (Floats x) noexcept
{
    constexpr float ivln10hi = 0x1.bccp-2f, ivln10lo = -0x1.09d5b2p-15f;
    constexpr float log10of2hi = 0x1.3441p-2f, log10of2lo = 0x1.a84fb6p-21f;
    constexpr float lg1 = 0x1.555554p-1f, lg2 = 0x1.999c26p-2f, lg3 = 0x1.23d3dcp-2f, lg4 = 0x1.f13c4cp-3f;

    auto ix = bits (x) + (0x3f800000 - 0x3f3504f3);
    const auto k = (ix >> 23) - 0x7f;
    ix = (ix & 0x007fffff) + 0x3f3504f3;

    const auto f = fromBits (ix) - 1.0f;
    const auto s = f / (2.0f + f);
    const auto z = s * s;
    const auto w = z * z;
    const auto t1 = w * (lg2 + w * lg4);
    const auto t2 = z * (lg1 + w * lg3);
    const auto r = t2 + t1;
    const auto hfsq = 0.5f * f * f;

    const auto hi = fromBits (bits (f - hfsq) & -4096);
    const auto lo = f - hi - hfsq + s * (hfsq + r);
    const auto dk = toFloats (k);

    return dk * log10of2lo + (lo + hi) * ivln10lo + lo * ivln10hi + hi * ivln10hi + dk * log10of2hi;
}

/** 10^t for t in (-5, 0], to within about one unit in the last place:
    t = n * log10 (2) + r with |r| <= log10 (2) / 2, 10^r from its Taylor series
    (degree 7, truncation below 6e-9, evaluated in Estrin's scheme), scaled by 2^n. 10^0 is exactly 1. */
KNAR_INLINE Floats exp10Gain (Floats t) noexcept
{
    constexpr float log2of10 = 0x1.a934fp+1f, log10of2hi = 0x1.3441p-2f, log10of2lo = 0x1.a84fb6p-21f;
    constexpr float c1 = 0x1.26bb1cp+1f, c2 = 0x1.53524cp+1f, c3 = 0x1.04705ap+1f, c4 = 0x1.2bd76p+0f,
                    c5 = 0x1.142ap-1f, c6 = 0x1.a7ed7p-3f, c7 = 0x1.16e4ep-4f;
    constexpr float roundingShift = 0x1.8p+23f;  // adding it rounds to the nearest integer

    const auto shifted = t * log2of10 + roundingShift;
    const auto n = shifted - roundingShift;
    const auto exponent = bits (shifted) - bits (splat (roundingShift));
    const auto r = (t - n * log10of2hi) - n * log10of2lo;

    // c1 + c2 r + ... + c7 r^6 in Estrin's scheme: short dependency chains.
    const auto r2 = r * r;
    const auto r4 = r2 * r2;
    const auto p = ((c1 + c2 * r) + r2 * (c3 + c4 * r)) + r4 * ((c5 + c6 * r) + r2 * c7);
    const auto e = 1.0f + p * r;

    return fromBits (bits (e) + (exponent << 23));
}

/** Pass 1: the channel-linked peak detector and the envelope, frame by frame,
    into env[0..numSamples), exactly as defined: this recursion is the serial
    part of the engine. NumChannels is 1 or 2, or 0 for any count. */
template <int NumChannels>
inline float envelopePass (const CompressorKernel::Chunk& c, float* env) noexcept
{
    const auto ka = c.attackCoeff, kr = c.releaseCoeff;
    const auto numChannels = NumChannels == 0 ? c.numChannels : NumChannels;
    const auto start = c.start;
    auto e = c.envelope;

    for (int i = 0; i < c.numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto a = __builtin_fabsf (c.channels[ch][start + i]);
            peak = a > peak ? a : peak;
        }

        const auto k = peak > e ? ka : kr;
        e = peak + k * (e - peak);
        env[i] = e;
    }

    return e;
}

/** Level in dB minus the threshold: over, with the level at -100 dB for an
    envelope at or below 0 (or not a number). */
KNAR_INLINE Floats overThreshold (Floats env, float thresholdDb) noexcept
{
    const auto infinity = __builtin_huge_valf();
    auto level = 20.0f * log10Positive (env);
    level = select (-100.0f < level, level, splat (-100.0f));
    level = select (env < infinity, level, splat (infinity));
    level = select (env > 0.0f, level, splat (-100.0f));
    return level - thresholdDb;
}

/** The gain computer: reduction in dB (>= 0) for a level over the threshold. */
KNAR_INLINE Floats gainReduction (Floats over, float ratio, float slope) noexcept
{
    // Above the knee gr = over - over / ratio; in it gr = over - (over + q)
    // with q = (over + 3)^2 * slope / -12. One division serves both.
    const auto above = over >= 3.0f;
    const auto numerator = select (above, over, (over + 3.0f) * (over + 3.0f) * slope);
    const auto q = numerator / select (above, splat (ratio), splat (-12.0f));
    auto gr = select (above, over - q, over - (over + q));
    gr = select (gr > 0.0f, gr, splat (0.0f));
    return select (over <= -3.0f, splat (0.0f), gr);
}

/** The linear gain for a reduction; at 100 dB or more the wet signal is silenced outright. */
KNAR_INLINE Floats gainFor (Floats gr) noexcept
{
    return select (gr < 100.0f, exp10Gain (gr * -0.05f), splat (0.0f));
}

/** Pass 2: level, knee and gain for whole packs of envelope values, in place;
    returns the largest gain reduction (dB). Over several packs this runs as
    three loops rather than one: with shorter chains per iteration the CPU keeps
    more iterations in flight. */
inline float gainPass (const CompressorKernel::Chunk& c, float* envToGain, int numPadded) noexcept
{
    const auto threshold = c.thresholdDb;
    const auto ratio = c.ratio;
    const auto slope = 1.0f - 1.0f / ratio;
    auto maxGr = splat (0.0f);

    if (numPadded == packSize)
    {
        const auto gr = gainReduction (overThreshold (loadPack (envToGain), threshold), ratio, slope);
        maxGr = gr;
        storePack (envToGain, gainFor (gr));
    }
    else
    {
        for (int i = 0; i < numPadded; i += packSize)
            storePack (envToGain + i, overThreshold (loadPack (envToGain + i), threshold));

        for (int i = 0; i < numPadded; i += packSize)
        {
            const auto gr = gainReduction (loadPack (envToGain + i), ratio, slope);
            maxGr = select (maxGr < gr, gr, maxGr);
            storePack (envToGain + i, gr);
        }

        for (int i = 0; i < numPadded; i += packSize)
            storePack (envToGain + i, gainFor (loadPack (envToGain + i)));
    }

    auto combined = maxGr.v[0];

    for (int j = 1; j < ways; ++j)
        combined = combined < maxGr.v[j] ? maxGr.v[j] : combined;

    float result = 0.0f;

    for (int lane = 0; lane < lanes; ++lane)
        result = result < combined[lane] ? combined[lane] : result;

    return result;
}

/** Pass 3: gain, make-up and mix on every channel, then the bypass cross-fade on
    the first numFaded channels, in the order and grouping of the per-frame
    definition. */
template <bool Fade>
inline void applyPass (const CompressorKernel::Chunk& c, const float* gain) noexcept
{
    const auto n = c.numSamples;
    const auto numVector = n - n % lanes;

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        auto* x = c.channels[ch] + c.start;
        const auto fade = Fade && ch < c.numFaded;
        const auto* d = fade ? c.dry[ch] + c.start : nullptr;

        for (int i = 0; i < numVector; i += lanes)
        {
            const auto in = load (x + i);
            const auto w = load (c.mix + i);
            auto y = w * (load (c.makeup + i) * (load (gain + i) * in)) + (1.0f - w) * in;

            if (fade)
            {
                const auto b = load (c.bypass + i);
                y = y * (1.0f - b) + load (d + i) * b;
            }

            store (x + i, y);
        }

        for (int i = numVector; i < n; ++i)
        {
            const auto in = x[i];
            const auto w = c.mix[i];
            auto y = w * (c.makeup[i] * (gain[i] * in)) + (1.0f - w) * in;

            if (fade)
                y = y * (1.0f - c.bypass[i]) + d[i] * c.bypass[i];

            x[i] = y;
        }
    }
}

inline void processChunk (CompressorKernel::Chunk& c) noexcept
{
    auto* env = c.scratch;

    switch (c.numChannels)
    {
        case 1:  c.envelope = envelopePass<1> (c, env); break;
        case 2:  c.envelope = envelopePass<2> (c, env); break;
        default: c.envelope = envelopePass<0> (c, env); break;
    }

    // Whole packs; the padding lanes hold zeros, which give no reduction.
    const auto numPadded = (c.numSamples + packSize - 1) / packSize * packSize;
    storePack (env + c.numSamples, splat (0.0f));

    const auto maxGr = gainPass (c, env, numPadded);

    if (c.maxGainReductionDb < maxGr)
        c.maxGainReductionDb = maxGr;

    if (c.bypass != nullptr)
        applyPass<true> (c, env);
    else
        applyPass<false> (c, env);
}
} // namespace
