#pragma once

// The compressor kernel's body, written once with the compiler's vector
// extensions (GCC and Clang) and compiled once per instruction set: each source
// that includes this header defines KNAR_KERNEL_VECTOR_BYTES first and includes
// it inside a namespace of its own, so nothing here has external linkage.
//
// Floating-point contraction is off for these sources: a fused multiply-add is
// written out (mulAdd, in the FMA build only), so that the compiler cannot fuse
// the vector and the single-frame forms of the same formula differently.

#include "plugin/CompressorKernel.h"

#include <cstring>

#if ! defined (KNAR_KERNEL_VECTOR_BYTES)
 #error "define KNAR_KERNEL_VECTOR_BYTES before including this header"
#endif

#if ! defined (KNAR_KERNEL_FMA)
 #define KNAR_KERNEL_FMA 0   // 1: the build may use fused multiply-add instructions explicitly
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
/* Vector code works on packs of `ways` vectors: every operation below is issued
   for all of them in turn, so that each step of the long level, knee and gain
   chain has independent work beside it. Measured: two vectors per pack beat
   one on both builds, although the gain of a pack already runs beside the
   envelope of a later one (see processPacks). */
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

// The same operations on single values, for the frame-by-frame path.
KNAR_INLINE int bits (float a) noexcept { return __builtin_bit_cast (int, a); }
KNAR_INLINE float fromBits (int a) noexcept { return __builtin_bit_cast (float, a); }
KNAR_INLINE float toFloats (int a) noexcept { return static_cast<float> (a); }

// An integer moved into a float's exponent field. The scalar shift goes through
// unsigned: shifting a negative int left is undefined before C++20.
KNAR_INLINE int exponentBits (int e) noexcept { return static_cast<int> (static_cast<unsigned int> (e) << 23); }
KNAR_INLINE Ints exponentBits (Ints e) noexcept { return e << 23; }

KNAR_INLINE Floats loadPack (const float* p) noexcept { KNAR_EACH (Floats, load (p + j * lanes)) }

KNAR_INLINE void storePack (float* p, Floats a) noexcept
{
    for (int j = 0; j < ways; ++j)
        store (p + j * lanes, a.v[j]);
}

/** Whether every lane of a and b holds the same bits. */
KNAR_INLINE bool sameBits (Floats a, Floats b) noexcept
{
    VInt differences {};

    for (int j = 0; j < ways; ++j)
        differences |= __builtin_bit_cast (VInt, a.v[j]) ^ __builtin_bit_cast (VInt, b.v[j]);

   #if (defined (__x86_64__) || defined (__i386__)) && KNAR_KERNEL_VECTOR_BYTES == 32
    const auto d = __builtin_bit_cast (__m256i, differences);
    return _mm256_testz_si256 (d, d) != 0;
   #elif (defined (__x86_64__) || defined (__i386__)) && KNAR_KERNEL_VECTOR_BYTES == 16
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (__builtin_bit_cast (__m128i, differences), _mm_setzero_si128())) == 0xffff;
   #else
    for (int lane = 0; lane < lanes; ++lane)
        if (differences[lane] != 0)
            return false;

    return true;
   #endif
}

#undef KNAR_ARITHMETIC
#undef KNAR_COMPARISON
#undef KNAR_INTEGER
#undef KNAR_EACH

#define KNAR_EACH_LANE_GROUP(expression) \
    Floats r; \
    for (int j = 0; j < ways; ++j) \
        r.v[j] = expression; \
    return r;

/** mask ? a : b, lane by lane; mask lanes are all ones or all zeros. */
KNAR_INLINE Floats select (Ints mask, Floats a, Floats b) noexcept
{
   #if (defined (__x86_64__) || defined (__i386__)) && KNAR_KERNEL_VECTOR_BYTES == 32
    KNAR_EACH_LANE_GROUP (__builtin_bit_cast (VFloat, _mm256_blendv_ps (__builtin_bit_cast (__m256, b.v[j]),
                                                                        __builtin_bit_cast (__m256, a.v[j]),
                                                                        __builtin_bit_cast (__m256, mask.v[j]))))
   #else
    return fromBits ((mask & bits (a)) | (~mask & bits (b)));
   #endif
}

/** a * b + c: one fused operation (rounded once) where the build has FMA,
    otherwise a product and a sum. Vectors and single values round alike. */
KNAR_INLINE float mulAdd (float a, float b, float c) noexcept
{
   #if KNAR_KERNEL_FMA
    return __builtin_fmaf (a, b, c);
   #else
    return a * b + c;
   #endif
}

KNAR_INLINE Floats mulAdd (Floats a, Floats b, Floats c) noexcept
{
   #if KNAR_KERNEL_FMA
    static_assert (KNAR_KERNEL_VECTOR_BYTES == 32);
    KNAR_EACH_LANE_GROUP (__builtin_bit_cast (VFloat, _mm256_fmadd_ps (__builtin_bit_cast (__m256, a.v[j]),
                                                                       __builtin_bit_cast (__m256, b.v[j]),
                                                                       __builtin_bit_cast (__m256, c.v[j]))))
   #else
    return a * b + c;
   #endif
}

KNAR_INLINE Floats mulAdd (Floats a, float b, Floats c) noexcept { return mulAdd (a, splat (b), c); }
KNAR_INLINE Floats mulAdd (Floats a, Floats b, float c) noexcept { return mulAdd (a, b, splat (c)); }
KNAR_INLINE Floats mulAdd (Floats a, float b, float c) noexcept { return mulAdd (a, splat (b), splat (c)); }

/** A level in dB, 20 * log10 (x), for positive, finite, normal
    x, to within about two units in the last place: x = 2^k * m with m in
    [sqrt(1/2), sqrt(2)), ln (1 + f) for f = m - 1 from f - f^2 / 2 + f^3 P(f)
    (Cephes' logf polynomial, evaluated in Estrin's scheme) and k * ln (2) added
    in two parts. No division. Value is Floats or float: both round every step
    alike, so single frames get the same results as lanes. */
template <typename Value>
KNAR_INLINE Value decibelsOf (Value x) noexcept
{
    constexpr float p0 = 7.0376836292e-2f, p1 = -1.1514610310e-1f, p2 = 1.1676998740e-1f,
                    p3 = -1.2420140846e-1f, p4 = 1.4249322787e-1f, p5 = -1.6668057665e-1f,
                    p6 = 2.0000714765e-1f, p7 = -2.4999993993e-1f, p8 = 3.3333331174e-1f;
    constexpr float ln2hi = 0.693359375f, ln2lo = -2.12194440e-4f;
    constexpr float decibelsPerNeper = 8.6858896380650365f;  // 20 / ln (10)

    auto ix = bits (x) + (0x3f800000 - 0x3f3504f3);
    const auto k = toFloats ((ix >> 23) - 0x7f);
    ix = (ix & 0x007fffff) + 0x3f3504f3;

    const auto f = fromBits (ix) - 1.0f;
    const auto z = f * f;
    const auto z2 = z * z;
    const auto q = mulAdd (z2, mulAdd (z, mulAdd (f, p0, p1), mulAdd (f, p2, p3)),
                           mulAdd (z, mulAdd (f, p4, p5), mulAdd (f, p6, p7)));
    const auto p = mulAdd (q, f, Value {} + p8);
    auto y = f * z * p;
    y = mulAdd (k, ln2lo, y);
    y = mulAdd (z, -0.5f, y);
    const auto ln = mulAdd (k, ln2hi, f + y);
    return ln * decibelsPerNeper;
}

/** 10^(-gr / 20) for gr in [0, 100], to within about two units in the last
    place: with t = -gr * log2 (10) / 20 = n + r, n an integer and |r| <= 1/2,
    2^r from its Taylor series (degree 7, truncation below 5e-9, Estrin's
    scheme), scaled by 2^n. A reduction of 0 gives exactly 1. */
template <typename Value>
KNAR_INLINE Value gainOfReduction (Value gr) noexcept
{
    constexpr float log2of10over20 = -0.16609640474436813f;
    constexpr float c1 = 0x1.62e42fefa39efp-1f, c2 = 0x1.ebfbdff82c58ep-3f, c3 = 0x1.c6b08d704a0bfp-5f,
                    c4 = 0x1.3b2ab6fba4e77p-7f, c5 = 0x1.5d87fe78a6730p-10f, c6 = 0x1.430912f86c786p-13f,
                    c7 = 0x1.ffcbfc588b0c5p-17f;  // ln (2)^i / i!
    constexpr float roundingShift = 0x1.8p+23f;  // adding it rounds to the nearest integer

    const auto t = gr * log2of10over20;
    const auto shifted = t + roundingShift;
    const auto n = shifted - roundingShift;
    const auto exponent = bits (shifted) - bits (roundingShift);
    const auto r = t - n;  // exact

    const auto r2 = r * r;
    const auto r4 = r2 * r2;
    const auto p = mulAdd (r4, mulAdd (r2, c7, mulAdd (r, c6, c5)),
                           mulAdd (r2, mulAdd (r, c4, c3), mulAdd (r, c2, Value {} + c1)));
    const auto e = mulAdd (p, r, Value {} + 1.0f);

    return fromBits (bits (e) + exponentBits (exponent));
}

KNAR_INLINE Floats absolute (Floats a) noexcept { return fromBits (bits (a) & 0x7fffffff); }

/** The larger of a and m, lane by lane; a lane of a that is not a number
    leaves m. On x86 this is what the max instruction computes (one operation
    where the compare-and-select takes two, or four without SSE4.1). */
KNAR_INLINE Floats largest (Floats m, Floats a) noexcept
{
   #if (defined (__x86_64__) || defined (__i386__)) && KNAR_KERNEL_VECTOR_BYTES == 32
    KNAR_EACH_LANE_GROUP (__builtin_bit_cast (VFloat, _mm256_max_ps (__builtin_bit_cast (__m256, a.v[j]),
                                                                     __builtin_bit_cast (__m256, m.v[j]))))
   #elif (defined (__x86_64__) || defined (__i386__)) && KNAR_KERNEL_VECTOR_BYTES == 16
    KNAR_EACH_LANE_GROUP (__builtin_bit_cast (VFloat, _mm_max_ps (__builtin_bit_cast (__m128, a.v[j]),
                                                                  __builtin_bit_cast (__m128, m.v[j]))))
   #else
    return select (a > m, a, m);
   #endif
}

/** Level in dB minus the threshold: over, with the level at -100 dB for an
    envelope at or below 0, infinite or not a number. (The definition's
    envelope never holds an infinity: an infinite peak makes it not a number.
    This envelope takes the infinity, and reads it as the definition reads what
    it holds.) */
KNAR_INLINE Floats overThreshold (Floats env, float thresholdDb) noexcept
{
    // The envelope is never negative; at 0 the logarithm's bit arithmetic
    // reads the exponent as -127, far below the floor.
    const auto level = largest (splat (-100.0f), decibelsOf (env));
    return select (env < __builtin_huge_valf(), level, splat (-100.0f)) - thresholdDb;
}

KNAR_INLINE float overThreshold (float env, float thresholdDb) noexcept
{
    auto level = -100.0f;

    if (env > 0.0f && env < __builtin_huge_valf())
    {
        level = decibelsOf (env);
        level = -100.0f < level ? level : -100.0f;
    }

    return level - thresholdDb;
}

/** The gain computer: reduction in dB (>= 0) for a level over the threshold;
    slope = 1 - 1 / ratio, kneeSlope = slope / 12. Above the knee the reduction
    is over - over / ratio = over * slope; in it, over - (over + q) with
    q = (over + 3)^2 * slope / -12, which is (over + 3)^2 * kneeSlope. */
KNAR_INLINE Floats gainReduction (Floats over, float slope, float kneeSlope) noexcept
{
    const auto overKnee = over + 3.0f;
    const auto gr = select (over >= 3.0f, over * slope, overKnee * overKnee * kneeSlope);
    return select (over <= -3.0f, splat (0.0f), gr);
}

KNAR_INLINE float gainReduction (float over, float slope, float kneeSlope) noexcept
{
    if (over <= -3.0f)
        return 0.0f;

    const auto overKnee = over + 3.0f;
    return over >= 3.0f ? over * slope : overKnee * overKnee * kneeSlope;
}

/** The linear gain for a reduction; at 100 dB or more the wet signal is silenced outright. */
KNAR_INLINE Floats gainFor (Floats gr) noexcept
{
    return select (gr < 100.0f, gainOfReduction (gr), splat (0.0f));
}

KNAR_INLINE float gainFor (float gr) noexcept
{
    return gr < 100.0f ? gainOfReduction (gr) : 0.0f;
}


KNAR_INLINE float largest (float m, float a) noexcept { return a > m ? a : m; }

/** The largest lane, or 0 if that is less. The running maxima this reduces
    never hold a lane that is not a number (largest() keeps the running value
    where the new one is not a number) nor a negative zero, so a tree of maxima
    gives what a lane-by-lane chain gives, in three steps instead of one per lane. */
KNAR_INLINE float largestLane (Floats a) noexcept
{
   #if (defined (__x86_64__) || defined (__i386__)) && (KNAR_KERNEL_VECTOR_BYTES == 32 || KNAR_KERNEL_VECTOR_BYTES == 16)
    #if KNAR_KERNEL_VECTOR_BYTES == 32
    auto wide = __builtin_bit_cast (__m256, a.v[0]);

    for (int j = 1; j < ways; ++j)
        wide = _mm256_max_ps (__builtin_bit_cast (__m256, a.v[j]), wide);

    auto h = _mm_max_ps (_mm256_castps256_ps128 (wide), _mm256_extractf128_ps (wide, 1));
    #else
    auto h = __builtin_bit_cast (__m128, a.v[0]);

    for (int j = 1; j < ways; ++j)
        h = _mm_max_ps (__builtin_bit_cast (__m128, a.v[j]), h);
    #endif
    h = _mm_max_ps (h, _mm_movehl_ps (h, h));
    h = _mm_max_ss (h, _mm_shuffle_ps (h, h, 1));
    return largest (0.0f, _mm_cvtss_f32 (h));
   #else
    float result = 0.0f;

    for (int j = 0; j < ways; ++j)
        for (int lane = 0; lane < lanes; ++lane)
            result = largest (result, a.v[j][lane]);

    return result;
   #endif
}

/** The channel-linked peak detector for frame i: the largest absolute sample
    over the channels (a sample that is not a number never wins the comparison).
    NumChannels is 1 or 2, or 0 for any count. */
template <int NumChannels>
KNAR_INLINE float detectFrame (const CompressorKernel::Chunk& c, int i) noexcept
{
    const auto numChannels = NumChannels == 0 ? c.numChannels : NumChannels;
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        peak = largest (peak, __builtin_fabsf (c.channels[ch][c.start + i]));

    return peak;
}

/** The envelope's recursion, one step per frame: with k the attack
    coefficient when the peak is above the envelope and the release coefficient
    otherwise, the defined peak + k * (envelope - peak), computed as
    k * envelope + (1 - k) * peak.

    Both candidates are worked out and the right one taken without a
    comparison: each is envelope + (1 - k) * (peak - envelope), so where attack
    is the faster coefficient (attack <= release) the attack candidate is the
    larger one exactly when the peak is above the envelope, and the release
    candidate the larger one otherwise: the step is the larger candidate. With
    the slower attack it is the smaller one. Only k * envelope, one addition and
    the larger (smaller) of two depend on the previous step; the peak's shares
    (1 - k) * peak are worked out beside them, for a whole pack at once on
    vectors. Where the CPU has FMA the product and the sum are one fused
    operation, rounded once. The association rounds differently from the
    definition's, and where the peak and the envelope are within rounding of
    each other either candidate can come out larger; the results are held to be
    as close to the exact values as the definition's float arithmetic is
    (EngineReferenceTest). A peak or envelope that is not a number gives one.

    The stepper holds its own copies of the chunk's envelope and coefficients,
    so that the stores of the envelope values cannot be taken for writes to them. */
struct EnvelopeStepper
{
    float attackShare, releaseShare;  // 1 - k
    bool slowerAttack;                // attack > release: the step is the smaller candidate

   #if defined (__x86_64__) || defined (__i386__)
    __m128 envelope, attack, release;

    explicit EnvelopeStepper (const CompressorKernel::Chunk& c) noexcept
        : attackShare (1.0f - c.attackCoeff), releaseShare (1.0f - c.releaseCoeff),
          slowerAttack (c.attackCoeff > c.releaseCoeff),
          envelope (_mm_set_ss (c.envelope)), attack (_mm_set_ss (c.attackCoeff)), release (_mm_set_ss (c.releaseCoeff)) {}

    /** One step from the peak's shares (1 - attack) * peak and (1 - release) * peak. */
    template <bool SlowerAttack>
    KNAR_INLINE float stepShares (float attackPart, float releasePart) noexcept
    {
       #if KNAR_KERNEL_FMA
        const auto viaAttack = _mm_fmadd_ss (attack, envelope, _mm_set_ss (attackPart));
        const auto viaRelease = _mm_fmadd_ss (release, envelope, _mm_set_ss (releasePart));
       #else
        const auto viaAttack = _mm_add_ss (_mm_mul_ss (attack, envelope), _mm_set_ss (attackPart));
        const auto viaRelease = _mm_add_ss (_mm_mul_ss (release, envelope), _mm_set_ss (releasePart));
       #endif
        envelope = SlowerAttack ? _mm_min_ss (viaRelease, viaAttack) : _mm_max_ss (viaRelease, viaAttack);
        return _mm_cvtss_f32 (envelope);
    }

    float value() const noexcept { return _mm_cvtss_f32 (envelope); }
   #else
    float envelope, attack, release;

    explicit EnvelopeStepper (const CompressorKernel::Chunk& c) noexcept
        : attackShare (1.0f - c.attackCoeff), releaseShare (1.0f - c.releaseCoeff),
          slowerAttack (c.attackCoeff > c.releaseCoeff),
          envelope (c.envelope), attack (c.attackCoeff), release (c.releaseCoeff) {}

    template <bool SlowerAttack>
    KNAR_INLINE float stepShares (float attackPart, float releasePart) noexcept
    {
        const auto viaAttack = attack * envelope + attackPart;
        const auto viaRelease = release * envelope + releasePart;

        envelope = (SlowerAttack ? viaAttack < viaRelease : viaAttack > viaRelease) ? viaAttack : viaRelease;
        return envelope;
    }

    float value() const noexcept { return envelope; }
   #endif

    KNAR_INLINE float step (float peak) noexcept
    {
        return slowerAttack ? stepShares<true> (attackShare * peak, releaseShare * peak)
                            : stepShares<false> (attackShare * peak, releaseShare * peak);
    }

    /** packSize steps from the peak's shares; the envelope values replace the
        attack shares. */
    KNAR_INLINE void stepPack (float* attackParts, const float* releaseParts) noexcept
    {
        if (slowerAttack)
            stepPack<true> (attackParts, releaseParts);
        else
            stepPack<false> (attackParts, releaseParts);
    }

private:
    template <bool SlowerAttack>
    KNAR_INLINE void stepPack (float* attackParts, const float* releaseParts) noexcept
    {
        for (int i = 0; i < packSize; ++i)
            attackParts[i] = stepShares<SlowerAttack> (attackParts[i], releaseParts[i]);
    }
};

/** One frame: detector and envelope step; inputPeak is the detector's running
    maximum. Returns the new envelope. */
template <int NumChannels>
KNAR_INLINE float followFrame (const CompressorKernel::Chunk& c, float& inputPeak, EnvelopeStepper& stepper, int i) noexcept
{
    const auto peak = detectFrame<NumChannels> (c, i);
    inputPeak = largest (inputPeak, peak);
    return stepper.step (peak);
}

/** Detector and envelope for frames [from, to), into env[from..to). A whole
    pack's detector runs on vectors first, leaving only the envelope's own
    recursion frame by frame. The detector's running maximum goes into the
    lanes of packPeak for a whole pack, into framePeak otherwise. */
template <int NumChannels>
KNAR_INLINE void envelopeFrames (const CompressorKernel::Chunk& c, EnvelopeStepper& stepper, int from, int to,
                                 float* env, Floats& packPeak, float& framePeak) noexcept
{
    if (to - from == packSize)
    {
        const auto numChannels = NumChannels == 0 ? c.numChannels : NumChannels;
        auto peak = splat (0.0f);

        for (int ch = 0; ch < numChannels; ++ch)
            peak = largest (peak, absolute (loadPack (c.channels[ch] + c.start + from)));

        packPeak = largest (packPeak, peak);

        // The peak's shares: attack's into env, release's beside it.
        alignas (64) float releaseParts[packSize];
        storePack (env + from, peak * stepper.attackShare);
        storePack (releaseParts, peak * stepper.releaseShare);

        stepper.stepPack (env + from, releaseParts);
        return;
    }

    for (int i = from; i < to; ++i)
        env[i] = followFrame<NumChannels> (c, framePeak, stepper, i);
}

/** A ramp's values, written a stretch of frames at a time. The writer holds
    its own copies of the ramp's state, so that the stores of the values cannot
    be taken for writes to them. */
struct RampWriter
{
    float* values;
    float value, step, target;
    int adding;

    explicit RampWriter (const CompressorKernel::Ramp& r) noexcept
        : values (r.values), value (r.value), step (r.step), target (r.target), adding (r.adding) {}

    /** Values for frames [from, to). */
    KNAR_INLINE void write (int from, int to) noexcept
    {
        if (to - from == packSize)
        {
            // A whole pack: as one progression, or all on the target, in vectors.
            if (to <= adding && addPackAtOnce (values + from))
                return;

            if (from >= adding)
            {
                storePack (values + from, splat (target));
                return;
            }
        }

        const auto added = to < adding ? to : adding;
        auto i = from;

        for (; i < added; ++i)
        {
            value += step;
            values[i] = value;
        }

        for (; i < to; ++i)
            values[i] = target;
    }

    void finish (CompressorKernel::Ramp& r) const noexcept { r.value = value; }

private:
    /** A pack of additions as one arithmetic progression, where that gives
        exactly what the additions give; false (nothing written) where not.
        While the values stay within one binade, each addition rounds the step
        to the same multiple of that binade's unit (barring ties), so the values
        are value + k * d with d the first value's increment; with FMA each is
        then computed exactly. Every one is checked against the addition that
        would have made it from the one before, so a binade crossed, a tie or an
        inexact product sends the pack to the additions. */
    KNAR_INLINE bool addPackAtOnce (float* out) noexcept
    {
        const auto increment = (value + step) - value;
        const auto candidate = mulAdd (frameNumbers(), increment, value);
        const auto previous = mulAdd (frameNumbers() - 1.0f, increment, value);

        if (! sameBits (previous + step, candidate))
            return false;

        storePack (out, candidate);
        value += increment * static_cast<float> (packSize);  // the last lane: exact, as checked
        return true;
    }

    /** 1, 2, ... packSize. */
    static KNAR_INLINE Floats frameNumbers() noexcept
    {
        Floats k;

        for (int j = 0; j < ways; ++j)
            for (int lane = 0; lane < lanes; ++lane)
                k.v[j][lane] = static_cast<float> (j * lanes + lane + 1);

        return k;
    }
};

/** All of a chunk's values of one ramp at once, a pack at a time, for the
    paths that write a ramp apart from the envelope. */
KNAR_INLINE void writeRamp (CompressorKernel::Ramp& ramp, int numSamples) noexcept
{
    RampWriter writer (ramp);

    for (int at = 0; at < numSamples; at += packSize)
        writer.write (at, numSamples - at < packSize ? numSamples : at + packSize);

    writer.finish (ramp);
}

/** Make-up, mix and (with Fade, on the first numFaded channels) the bypass
    cross-fade for one frame: wet = w * (m * gain), the processed signal's
    factor, shared by the channels; the output is wet * in + (1 - w) * in,
    then faded as y * (1 - b) + in * b, each sum fused with its product where
    the build has FMA. (The definition multiplies each sample by the gain, the
    make-up and the mix in turn; the products round differently, within the
    same distance of the exact values.) The dry sample of the cross-fade is the
    input sample itself: each sample is read before it is overwritten. */
template <bool Fade, typename Value>
KNAR_INLINE Value applyFrame (Value in, Value wet, Value w, Value b, bool faded) noexcept
{
    auto y = mulAdd (wet, in, (1.0f - w) * in);

    if (Fade && faded)
        y = mulAdd (y, 1.0f - b, in * b);

    return y;
}

/** Gain and application for the pack of frames starting at `at`, whose
    envelope values env[at..at + packSize) are complete (padded with zeros past
    the chunk's end); only frames before `to` are written. */
template <bool Fade>
KNAR_INLINE void gainAndApplyPack (const CompressorKernel::Chunk& c, float* env, int at, int to,
                                   float slope, float kneeSlope, Floats& maxGr, Floats& outputPeak, float& tailPeak) noexcept
{
    const auto gr = gainReduction (overThreshold (loadPack (env + at), c.thresholdDb), slope, kneeSlope);
    maxGr = largest (maxGr, gr);
    const auto gain = gainFor (gr);

    if (to - at == packSize)
    {
        const auto m = loadPack (c.makeup.values + at);
        const auto w = loadPack (c.mix.values + at);
        const auto b = Fade ? loadPack (c.bypass.values + at) : Floats {};
        const auto wet = w * (m * gain);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            auto* x = c.channels[ch] + c.start + at;
            const auto y = applyFrame<Fade> (loadPack (x), wet, w, b, ch < c.numFaded);
            outputPeak = largest (outputPeak, absolute (y));
            storePack (x, y);
        }
    }
    else
    {
        // The wet factor, once per frame for all channels, in place of the envelope.
        storePack (env + at, gain);

        for (int i = at; i < to; ++i)
            env[i] = c.mix.values[i] * (c.makeup.values[i] * env[i]);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            auto* x = c.channels[ch] + c.start;

            for (int i = at; i < to; ++i)
            {
                x[i] = applyFrame<Fade> (x[i], env[i], c.mix.values[i], Fade ? c.bypass.values[i] : 0.0f,
                                         ch < c.numFaded);
                tailPeak = largest (tailPeak, __builtin_fabsf (x[i]));
            }
        }
    }
}

/** The whole chunk, one pack at a time: the gain of each pack is computed
    while the envelope of a later pack runs, so that the CPU executes the serial
    recursion and the independent vector work side by side. The gain lags by
    `lag` packs: the envelope values, stored one by one, are loaded as a vector
    a pack later, by when they have left the store buffer (a vector load that
    spans pending scalar stores stalls). Measured: one pack of lag beats two,
    most of all for short blocks, where less of the chunk waits for the tail.
    The ramps are written pack by pack beside the envelope too: each is a
    chain of additions of its own. */
template <int NumChannels, bool Fade>
__attribute__ ((noinline)) void processPacks (CompressorKernel::Chunk& c) noexcept
{
    constexpr int lag = 1;
    const auto n = c.numSamples;
    const auto numPacks = (n + packSize - 1) / packSize;
    const auto slope = 1.0f - 1.0f / c.ratio;
    const auto kneeSlope = slope / 12.0f;
    auto* env = c.scratch;
    EnvelopeStepper stepper (c);
    auto maxGr = splat (0.0f), outputPeak = splat (0.0f), packPeak = splat (0.0f);
    auto framePeak = c.inputPeak, tailPeak = c.outputPeak;

    RampWriter makeup (c.makeup), mix (c.mix), bypass (c.bypass);

    // The padding lanes past the chunk hold zeros, which give no reduction.
    storePack (env + n, splat (0.0f));

    for (int pack = 0; pack < numPacks; ++pack)
    {
        const auto at = pack * packSize;
        const auto to = n - at < packSize ? n : at + packSize;
        envelopeFrames<NumChannels> (c, stepper, at, to, env, packPeak, framePeak);
        makeup.write (at, to);
        mix.write (at, to);

        if (Fade)
            bypass.write (at, to);

        if (pack >= lag)
            gainAndApplyPack<Fade> (c, env, at - lag * packSize, at - (lag - 1) * packSize, slope, kneeSlope,
                                    maxGr, outputPeak, tailPeak);
    }

    for (int pack = numPacks > lag ? numPacks - lag : 0; pack < numPacks; ++pack)
    {
        const auto at = pack * packSize;
        gainAndApplyPack<Fade> (c, env, at, n - at < packSize ? n : at + packSize, slope, kneeSlope,
                                maxGr, outputPeak, tailPeak);
    }

    makeup.finish (c.makeup);
    mix.finish (c.mix);

    if (Fade)
        bypass.finish (c.bypass);
    c.envelope = stepper.value();
    c.inputPeak = largest (framePeak, largestLane (packPeak));
    c.outputPeak = largest (tailPeak, largestLane (outputPeak));
    c.maxGainReductionDb = largest (c.maxGainReductionDb, largestLane (maxGr));
}

/** A chunk shorter than one pack, frame by frame: no vector set-up for a
    handful of frames (processPacks stays out of line so that its set-up is not
    hoisted into this path). Gives the same values as processPacks. */
template <bool Fade>
inline void processFrames (CompressorKernel::Chunk& c) noexcept
{
    const auto slope = 1.0f - 1.0f / c.ratio;
    const auto kneeSlope = slope / 12.0f;
    EnvelopeStepper stepper (c);
    auto inputPeak = c.inputPeak, maxGr = c.maxGainReductionDb, outputPeak = c.outputPeak;

    writeRamp (c.makeup, c.numSamples);
    writeRamp (c.mix, c.numSamples);

    if (Fade)
        writeRamp (c.bypass, c.numSamples);

    for (int i = 0; i < c.numSamples; ++i)
    {
        const auto env = followFrame<0> (c, inputPeak, stepper, i);
        const auto gr = gainReduction (overThreshold (env, c.thresholdDb), slope, kneeSlope);
        maxGr = largest (maxGr, gr);
        const auto wet = c.mix.values[i] * (c.makeup.values[i] * gainFor (gr));

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            auto& x = c.channels[ch][c.start + i];
            x = applyFrame<Fade> (x, wet, c.mix.values[i], Fade ? c.bypass.values[i] : 0.0f, ch < c.numFaded);
            outputPeak = largest (outputPeak, __builtin_fabsf (x));
        }
    }

    c.envelope = stepper.value();
    c.inputPeak = inputPeak;
    c.maxGainReductionDb = maxGr;
    c.outputPeak = outputPeak;
}

template <bool Fade>
inline void processChunk (CompressorKernel::Chunk& c) noexcept
{
    if (c.numSamples < packSize)
        processFrames<Fade> (c);
    else if (c.numChannels == 2)
        processPacks<2, Fade> (c);
    else if (c.numChannels == 1)
        processPacks<1, Fade> (c);
    else
        processPacks<0, Fade> (c);
}

/** Whether the chunk would leave everything as it is: digital silence (zeros
    of either sign) in every channel, the envelope at rest (+0), no ramp adding
    and no cross-fade. Every sample would then be written back as itself (0
    times the finite, non-negative factors the parameters give is the same
    zero), the envelope would stay at 0 (both candidates are 0), and 0 adds
    nothing to the peaks, nor to the reduction at a threshold above -97 dB
    (the floor of -100 dB stays below the knee); only the ramps' values are
    left to write. Silent tracks are common in a session, and this costs a few
    vector compares where it does not apply. */
KNAR_INLINE bool leavesEverythingAsItIs (const CompressorKernel::Chunk& c) noexcept
{
    if (bits (c.envelope) != 0 || c.makeup.adding != 0 || c.mix.adding != 0 || c.bypass.values != nullptr
        || ! (c.thresholdDb > -97.0f))
        return false;

    const auto zero = splat (0.0f);

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        const auto* x = c.channels[ch] + c.start;
        auto i = 0;

        for (; i + packSize <= c.numSamples; i += packSize)
            if (! sameBits (absolute (loadPack (x + i)), zero))
                return false;

        for (; i < c.numSamples; ++i)
            if ((bits (x[i]) & 0x7fffffff) != 0)
                return false;
    }

    return true;
}

inline void processChunk (CompressorKernel::Chunk& c) noexcept
{
    if (leavesEverythingAsItIs (c))
    {
        // The ramps' values are still the chunk's to give: each all on its target here.
        writeRamp (c.makeup, c.numSamples);
        writeRamp (c.mix, c.numSamples);
        return;
    }

    if (c.bypass.values != nullptr)
        processChunk<true> (c);
    else
        processChunk<false> (c);
}
} // namespace
