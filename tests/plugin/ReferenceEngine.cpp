/*
 * Computes the compressor one frame at a time, in float with the C library's `log10f` and
 * `exp10f`, or in double, as the values the kernel is measured against. The overloads in the
 * anonymous namespace pick the float or double library call by argument type, so each
 * instantiation uses its own precision throughout. `prepare` resets the smoothers and the
 * envelope. `process` then clears outputs without inputs, keeps a dry copy, runs detector,
 * envelope, level, knee, gain, make-up and mix for each frame, cross-fades to the dry copy while
 * bypass is on or still ramping, and sets the meter values.
 */
#include "tests/plugin/ReferenceEngine.h"

#include <math.h>

namespace knar::test
{

namespace
{
    float log10Of (float x) { return log10f (x); }
    double log10Of (double x) { return std::log10 (x); }
    double exp10Of (double x) { return std::pow (10.0, x); }

    float exp10Of (float x)
    {
       #if defined (__APPLE__)
        // On Apple the C library's name for the float base-10 exponential is `__exp10f`;
        // everywhere else `exp10f` is called.
        return __exp10f (x);
       #else
        return exp10f (x);
       #endif
    }

    // Non-positive gains and anything below -100 dB read as -100 dB: a gain of 1e-6 gives -120,
    // which is raised to -100.
    template <typename Sample>
    Sample gainToDecibels (Sample gain) { return gain > 0 ? std::max (Sample (-100), Sample (20) * log10Of (gain)) : Sample (-100); }

    // -100 dB and below give silence (0); above that the gain is 10^(db / 20), so 0 dB gives 1 and
    // 6 dB about 1.995.
    template <typename Sample>
    Sample decibelsToGain (Sample db) { return db > Sample (-100) ? exp10Of (db * Sample (0.05)) : Sample (0); }

    /** The one-pole coefficient for a time in ms; the product in double, the
        rest in the engine's type. */
    template <typename Sample>
    Sample coefficientFor (float ms, double sampleRate)
    {
        // The time in samples is formed in double (0.001 is a double) before it is cast to
        // `Sample`. At 10 ms and 48 kHz that is 480 samples, giving exp(-1/480), about 0.99792.
        return std::exp (Sample (-1) / static_cast<Sample> (ms * 0.001 * sampleRate));
    }
}

template <typename Sample>
void BasicReferenceEngine<Sample>::prepare (double newSampleRate, int numOutputs, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    // Make-up and mix ramp over 20 ms and bypass over 10 ms; `SmoothedValue::reset` also sets each
    // current value to its target, so no ramp carries over a prepare.
    makeupSmoothed.reset (newSampleRate, 0.02);
    mixSmoothed.reset (newSampleRate, 0.02);
    // The envelope and meter start from silence after each prepare.
    envelope = 0;
    blockGainReductionDb = 0;
    bypassSmoothed.reset (newSampleRate, 0.01);
    dryBuffer.setSize (numOutputs, samplesPerBlock);
}

template <typename Sample>
void BasicReferenceEngine<Sample>::process (juce::AudioBuffer<Sample>& buffer, const Parameters& p, int numInputs, int numOutputs)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // Output channels that have no input are cleared, so they carry silence into the detector and
    // the mix instead of stale data.
    for (auto ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto thresholdDb = static_cast<Sample> (p.thresholdDb);
    // Ratios below 1 are raised to 1, which makes the knee and the slope give no reduction.
    const auto ratio = static_cast<Sample> (std::max (1.0f, p.ratio));

    makeupSmoothed.setTargetValue (decibelsToGain (static_cast<Sample> (p.makeupDb)));
    mixSmoothed.setTargetValue (static_cast<Sample> (p.mixPercent) / Sample (100));

    attackCoeff = coefficientFor<Sample> (p.attackMs, sampleRate);
    releaseCoeff = coefficientFor<Sample> (p.releaseMs, sampleRate);

    // The input meter is read before the buffer is processed in place.
    inputPeak = buffer.getMagnitude (0, numSamples);

    bypassSmoothed.setTargetValue (p.bypass ? Sample (1) : Sample (0));
    // The dry copy is taken before compression, because the bypass cross-fade below blends the
    // processed buffer back towards it.
    dryBuffer.makeCopyOf (buffer, true);

    Sample maxGr = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // One detector for all channels: the largest absolute sample across every channel of the
        // frame.
        Sample peak = 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto a = std::abs (buffer.getSample (ch, i));

            if (a > peak)
                peak = a;
        }

        // The attack coefficient applies while the peak is above the envelope, otherwise the
        // release. Each frame the envelope moves a fraction 1 - k of the way to the peak, so from
        // 0 towards a peak of 1 with k = 0.99792 it reaches about 0.00208.
        const auto k = peak > envelope ? attackCoeff : releaseCoeff;
        envelope = peak + k * (envelope - peak);

        const auto levelDb = gainToDecibels (envelope);
        const auto over = levelDb - thresholdDb;

        Sample gr;

        // A 6 dB soft knee centred on the threshold: no reduction 3 dB or more below it, and over
        // - over / ratio from 3 dB above. In between the quadratic joins the two. With ratio 3 and
        // over = 0 it gives 0 - (0 + 9 * (2/3) / -12) = 0.5 dB, and at over = 3 it gives 2 dB,
        // which matches the straight line's 3 - 3/3.
        if (over <= Sample (-3))
            gr = 0;
        else if (over >= Sample (3))
            gr = over - over / ratio;
        else
            gr = over - (over + ((over + Sample (3)) * (over + Sample (3)) * (Sample (1) - Sample (1) / ratio)) / Sample (-12));

        // Written as a negated comparison so that a NaN reduction also becomes 0, along with
        // negative values.
        if (! (gr > Sample (0)))
            gr = 0;

        // A reduction of 100 dB or more gives silence, matching the -100 dB floor of the level;
        // otherwise the gain is 10^(-gr / 20), computed as `gr * -0.05`.
        const auto gain = gr < Sample (100) ? exp10Of (gr * Sample (-0.05)) : Sample (0);
        maxGr = std::max (maxGr, gr);

        // Make-up and mix advance once per frame and are shared by all channels, so stereo
        // channels stay in step.
        const auto m = makeupSmoothed.getNextValue();
        const auto w = mixSmoothed.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = buffer.getSample (ch, i);
            // A blend of the compressed, made-up signal with the dry input by the mix fraction;
            // the bracketing fixes the order of the multiplications, and so the result's rounding.
            buffer.setSample (ch, i, w * (m * (gain * x)) + (Sample (1) - w) * x);
        }
    }

    // A non-finite envelope is reset at the end of the block, so the next block does not start
    // from it.
    if (! std::isfinite (envelope))
        envelope = 0;

    blockGainReductionDb = maxGr;

    // The cross-fade runs while bypass is on or its ramp is still moving. At b = 1 only the dry
    // copy is heard; once bypass is off and settled, the loop is skipped altogether.
    if (numSamples > 0 && (p.bypass || bypassSmoothed.isSmoothing()))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto b = bypassSmoothed.getNextValue();

            for (int ch = 0; ch < numOutputs; ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * (Sample (1) - b) + dryBuffer.getSample (ch, i) * b);
        }
    }

    // The output meter is read after the bypass cross-fade, so it shows what leaves the block.
    outputPeak = buffer.getMagnitude (0, numSamples);
    // While bypass is on the meter shows no reduction, but `blockGainReductionDb` keeps the
    // computed value.
    gainReductionDb = p.bypass ? Sample (0) : blockGainReductionDb;
}

// Explicit instantiations for the float and double engines that the header names.
template class BasicReferenceEngine<float>;
template class BasicReferenceEngine<double>;

} // namespace knar::test
