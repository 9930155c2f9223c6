#pragma once

// The kernel's body: one chunk of frames through the detector, the envelope,
// the gain computer, make-up, mix and the bypass cross-fade, scheduled so that
// the envelope's serial recursion and the vector work run side by side, and
// the shortcut for chunks of digital silence. processChunk<Isa> is what each
// instruction set's build of the kernel runs.

#include "plugin/CompressorKernel.h"
#include "plugin/kernel/GainComputer.h"
#include "plugin/kernel/InstructionSet.h"
#include "plugin/kernel/Pack.h"
#include "plugin/kernel/PeakEnvelope.h"
#include "plugin/kernel/RampWriter.h"

namespace Kernel
{
namespace
{
/** Make-up, mix and (with Fade, on the first numFaded channels) the bypass
    cross-fade for one frame: wet = w * (m * gain), the processed signal's
    factor, shared by the channels; the output is wet * in + (1 - w) * in,
    then faded as y * (1 - b) + in * b, each sum fused with its product where
    the build has FMA. (The definition multiplies each sample by the gain, the
    make-up and the mix in turn; the products round differently, within the
    same distance of the exact values.) The dry sample of the cross-fade is the
    input sample itself: each sample is read before it is overwritten. */
template <typename Isa, bool Fade, typename Value>
KNAR_INLINE Value applyFrame (Value in, Value wet, Value w, Value b, bool faded) noexcept
{
    auto y = mulAdd<Isa> (wet, in, (1.0f - w) * in);

    if (Fade && faded)
        y = mulAdd<Isa> (y, 1.0f - b, in * b);

    return y;
}

/** Gain and application for the pack of frames starting at `at`, whose
    envelope values env[at..at + packSize) are complete (padded with zeros past
    the chunk's end); only frames before `to` are written. */
template <typename Isa, bool Fade>
KNAR_INLINE void gainAndApplyPack (const CompressorKernel::Chunk& c, float* env, int at, int to, float slope, float kneeSlope,
                                   Floats<Isa>& maxGr, Floats<Isa>& outputPeak, float& tailPeak) noexcept
{
    const auto gr = gainReduction (overThreshold (loadPack<Isa> (env + at), c.thresholdDb), slope, kneeSlope);
    maxGr = largest (maxGr, gr);
    const auto gain = gainFor (gr);

    if (to - at == packSize<Isa>)
    {
        const auto m = loadPack<Isa> (c.makeup.values + at);
        const auto w = loadPack<Isa> (c.mix.values + at);
        const auto b = Fade ? loadPack<Isa> (c.bypass.values + at) : Floats<Isa> {};
        const auto wet = w * (m * gain);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            auto* x = c.channels[ch] + c.start + at;
            const auto y = applyFrame<Isa, Fade> (loadPack<Isa> (x), wet, w, b, ch < c.numFaded);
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
                x[i] = applyFrame<Isa, Fade> (x[i], env[i], c.mix.values[i], Fade ? c.bypass.values[i] : 0.0f,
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
template <typename Isa, int NumChannels, bool Fade>
__attribute__ ((noinline)) void processPacks (CompressorKernel::Chunk& c) noexcept
{
    constexpr int lag = 1;
    const auto n = c.numSamples;
    const auto numPacks = (n + packSize<Isa> - 1) / packSize<Isa>;
    const auto slope = 1.0f - 1.0f / c.ratio;
    const auto kneeSlope = slope / 12.0f;
    auto* env = c.scratch;
    EnvelopeStepper<Isa> stepper (c);
    auto maxGr = splat<Isa> (0.0f), outputPeak = splat<Isa> (0.0f), packPeak = splat<Isa> (0.0f);
    auto framePeak = c.inputPeak, tailPeak = c.outputPeak;

    RampWriter<Isa> makeup (c.makeup), mix (c.mix), bypass (c.bypass);

    // The padding lanes past the chunk hold zeros, which give no reduction.
    storePack (env + n, splat<Isa> (0.0f));

    for (int pack = 0; pack < numPacks; ++pack)
    {
        const auto at = pack * packSize<Isa>;
        const auto to = n - at < packSize<Isa> ? n : at + packSize<Isa>;
        envelopeFrames<Isa, NumChannels> (c, stepper, at, to, env, packPeak, framePeak);
        makeup.write (at, to);
        mix.write (at, to);

        if (Fade)
            bypass.write (at, to);

        if (pack >= lag)
            gainAndApplyPack<Isa, Fade> (c, env, at - lag * packSize<Isa>, at - (lag - 1) * packSize<Isa>, slope, kneeSlope,
                                         maxGr, outputPeak, tailPeak);
    }

    for (int pack = numPacks > lag ? numPacks - lag : 0; pack < numPacks; ++pack)
    {
        const auto at = pack * packSize<Isa>;
        gainAndApplyPack<Isa, Fade> (c, env, at, n - at < packSize<Isa> ? n : at + packSize<Isa>, slope, kneeSlope,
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
template <typename Isa, bool Fade>
inline void processFrames (CompressorKernel::Chunk& c) noexcept
{
    const auto slope = 1.0f - 1.0f / c.ratio;
    const auto kneeSlope = slope / 12.0f;
    EnvelopeStepper<Isa> stepper (c);
    auto inputPeak = c.inputPeak, maxGr = c.maxGainReductionDb, outputPeak = c.outputPeak;

    writeRamp<Isa> (c.makeup, c.numSamples);
    writeRamp<Isa> (c.mix, c.numSamples);

    if (Fade)
        writeRamp<Isa> (c.bypass, c.numSamples);

    for (int i = 0; i < c.numSamples; ++i)
    {
        const auto env = followFrame<Isa, 0> (c, inputPeak, stepper, i);
        const auto gr = gainReduction (overThreshold<Isa> (env, c.thresholdDb), slope, kneeSlope);
        maxGr = largest (maxGr, gr);
        const auto wet = c.mix.values[i] * (c.makeup.values[i] * gainFor<Isa> (gr));

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            auto& x = c.channels[ch][c.start + i];
            x = applyFrame<Isa, Fade> (x, wet, c.mix.values[i], Fade ? c.bypass.values[i] : 0.0f, ch < c.numFaded);
            outputPeak = largest (outputPeak, __builtin_fabsf (x));
        }
    }

    c.envelope = stepper.value();
    c.inputPeak = inputPeak;
    c.maxGainReductionDb = maxGr;
    c.outputPeak = outputPeak;
}

template <typename Isa, bool Fade>
inline void processChunk (CompressorKernel::Chunk& c) noexcept
{
    if (c.numSamples < packSize<Isa>)
        processFrames<Isa, Fade> (c);
    else if (c.numChannels == 2)
        processPacks<Isa, 2, Fade> (c);
    else if (c.numChannels == 1)
        processPacks<Isa, 1, Fade> (c);
    else
        processPacks<Isa, 0, Fade> (c);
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
template <typename Isa>
KNAR_INLINE bool leavesEverythingAsItIs (const CompressorKernel::Chunk& c) noexcept
{
    if (bits (c.envelope) != 0 || c.makeup.adding != 0 || c.mix.adding != 0 || c.bypass.values != nullptr
        || ! (c.thresholdDb > -97.0f))
        return false;

    const auto zero = splat<Isa> (0.0f);

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        const auto* x = c.channels[ch] + c.start;
        auto i = 0;

        for (; i + packSize<Isa> <= c.numSamples; i += packSize<Isa>)
            if (! sameBits (absolute (loadPack<Isa> (x + i)), zero))
                return false;

        for (; i < c.numSamples; ++i)
            if ((bits (x[i]) & 0x7fffffff) != 0)
                return false;
    }

    return true;
}

/** One chunk (see CompressorKernel); audio thread. */
template <typename Isa>
inline void processChunk (CompressorKernel::Chunk& c) noexcept
{
    if (leavesEverythingAsItIs<Isa> (c))
    {
        // The ramps' values are still the chunk's to give: each all on its target here.
        writeRamp<Isa> (c.makeup, c.numSamples);
        writeRamp<Isa> (c.mix, c.numSamples);
        return;
    }

    if (c.bypass.values != nullptr)
        processChunk<Isa, true> (c);
    else
        processChunk<Isa, false> (c);
}
} // namespace
} // namespace Kernel
