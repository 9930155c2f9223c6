#pragma once

// The channel-linked peak detector and the envelope's one-pole recursion
// (attack and release), frame by frame and a pack of frames at a time.

#include "plugin/CompressorKernel.h"
#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"

#if KNAR_KERNEL_X86
 #include <immintrin.h>
#endif

namespace Kernel
{
namespace
{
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
template <typename Isa>
struct EnvelopeStepper
{
    float attackShare, releaseShare;  // 1 - k
    bool slowerAttack;                // attack > release: the step is the smaller candidate

   #if KNAR_KERNEL_X86
    __m128 envelope, attack, release;

    explicit EnvelopeStepper (const CompressorKernel::Chunk& c) noexcept
        : attackShare (1.0f - c.attackCoeff), releaseShare (1.0f - c.releaseCoeff),
          slowerAttack (c.attackCoeff > c.releaseCoeff),
          envelope (_mm_set_ss (c.envelope)), attack (_mm_set_ss (c.attackCoeff)), release (_mm_set_ss (c.releaseCoeff)) {}

    /** One step from the peak's shares (1 - attack) * peak and (1 - release) * peak. */
    template <bool SlowerAttack>
    KNAR_INLINE float stepShares (float attackPart, float releasePart) noexcept
    {
        __m128 viaAttack, viaRelease;

        if constexpr (Isa::fma)
        {
            viaAttack = _mm_fmadd_ss (attack, envelope, _mm_set_ss (attackPart));
            viaRelease = _mm_fmadd_ss (release, envelope, _mm_set_ss (releasePart));
        }
        else
        {
            viaAttack = _mm_add_ss (_mm_mul_ss (attack, envelope), _mm_set_ss (attackPart));
            viaRelease = _mm_add_ss (_mm_mul_ss (release, envelope), _mm_set_ss (releasePart));
        }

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
        const auto viaAttack = mulAdd<Isa> (attack, envelope, attackPart);
        const auto viaRelease = mulAdd<Isa> (release, envelope, releasePart);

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
        for (int i = 0; i < packSize<Isa>; ++i)
            attackParts[i] = stepShares<SlowerAttack> (attackParts[i], releaseParts[i]);
    }
};

/** One frame: detector and envelope step; inputPeak is the detector's running
    maximum. Returns the new envelope. */
template <typename Isa, int NumChannels>
KNAR_INLINE float followFrame (const CompressorKernel::Chunk& c, float& inputPeak, EnvelopeStepper<Isa>& stepper, int i) noexcept
{
    const auto peak = detectFrame<NumChannels> (c, i);
    inputPeak = largest (inputPeak, peak);
    return stepper.step (peak);
}

/** Detector and envelope for frames [from, to), into env[from..to). A whole
    pack's detector runs on vectors first, leaving only the envelope's own
    recursion frame by frame. The detector's running maximum goes into the
    lanes of packPeak for a whole pack, into framePeak otherwise. */
template <typename Isa, int NumChannels>
KNAR_INLINE void envelopeFrames (const CompressorKernel::Chunk& c, EnvelopeStepper<Isa>& stepper, int from, int to,
                                 float* env, Floats<Isa>& packPeak, float& framePeak) noexcept
{
    if (to - from == packSize<Isa>)
    {
        const auto numChannels = NumChannels == 0 ? c.numChannels : NumChannels;
        auto peak = splat<Isa> (0.0f);

        for (int ch = 0; ch < numChannels; ++ch)
            peak = largest (peak, absolute (loadPack<Isa> (c.channels[ch] + c.start + from)));

        packPeak = largest (packPeak, peak);

        // The peak's shares: attack's into env, release's beside it.
        alignas (64) float releaseParts[packSize<Isa>];
        storePack (env + from, peak * stepper.attackShare);
        storePack (releaseParts, peak * stepper.releaseShare);

        stepper.stepPack (env + from, releaseParts);
        return;
    }

    for (int i = from; i < to; ++i)
        env[i] = followFrame<Isa, NumChannels> (c, framePeak, stepper, i);
}
} // namespace
} // namespace Kernel
