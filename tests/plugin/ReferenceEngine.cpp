#include "tests/plugin/ReferenceEngine.h"

#include <math.h>

namespace knar::test
{

namespace
{
    float log10Of (float x) { return log10f (x); }

    float exp10Of (float x)
    {
       #if defined (__APPLE__)
        return __exp10f (x);
       #else
        return exp10f (x);
       #endif
    }

    float gainToDecibels (float gain) { return gain > 0.0f ? std::max (-100.0f, 20.0f * log10Of (gain)) : -100.0f; }
    float decibelsToGain (float db) { return db > -100.0f ? exp10Of (db * 0.05f) : 0.0f; }
}

void ReferenceEngine::prepare (double newSampleRate, int numOutputs, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    makeupSmoothed.reset (newSampleRate, 0.02);
    mixSmoothed.reset (newSampleRate, 0.02);
    envelope = 0.0f;
    blockGainReductionDb = 0.0f;
    bypassSmoothed.reset (newSampleRate, 0.01);
    dryBuffer.setSize (numOutputs, samplesPerBlock);
}

void ReferenceEngine::process (juce::AudioBuffer<float>& buffer, const Parameters& p, int numInputs, int numOutputs)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    for (auto ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto thresholdDb = p.thresholdDb;
    const auto ratio = std::max (1.0f, p.ratio);

    makeupSmoothed.setTargetValue (decibelsToGain (p.makeupDb));
    mixSmoothed.setTargetValue (p.mixPercent / 100.0f);

    attackCoeff = std::exp (-1.0f / static_cast<float> (p.attackMs * 0.001 * sampleRate));
    releaseCoeff = std::exp (-1.0f / static_cast<float> (p.releaseMs * 0.001 * sampleRate));

    inputPeak = buffer.getMagnitude (0, numSamples);

    bypassSmoothed.setTargetValue (p.bypass ? 1.0f : 0.0f);
    dryBuffer.makeCopyOf (buffer, true);

    float maxGr = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto a = std::abs (buffer.getSample (ch, i));

            if (a > peak)
                peak = a;
        }

        const auto k = peak > envelope ? attackCoeff : releaseCoeff;
        envelope = peak + k * (envelope - peak);

        const auto levelDb = gainToDecibels (envelope);
        const auto over = levelDb - thresholdDb;

        float gr;

        if (over <= -3.0f)
            gr = 0.0f;
        else if (over >= 3.0f)
            gr = over - over / ratio;
        else
            gr = over - (over + ((over + 3.0f) * (over + 3.0f) * (1.0f - 1.0f / ratio)) / -12.0f);

        if (! (gr > 0.0f))
            gr = 0.0f;

        const auto gain = gr < 100.0f ? exp10Of (gr * -0.05f) : 0.0f;
        maxGr = std::max (maxGr, gr);

        const auto m = makeupSmoothed.getNextValue();
        const auto w = mixSmoothed.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = buffer.getSample (ch, i);
            buffer.setSample (ch, i, w * (m * (gain * x)) + (1.0f - w) * x);
        }
    }

    if (! std::isfinite (envelope))
        envelope = 0.0f;

    blockGainReductionDb = maxGr;

    if (numSamples > 0 && (p.bypass || bypassSmoothed.isSmoothing()))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto b = bypassSmoothed.getNextValue();

            for (int ch = 0; ch < numOutputs; ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * (1.0f - b) + dryBuffer.getSample (ch, i) * b);
        }
    }

    outputPeak = buffer.getMagnitude (0, numSamples);
    gainReductionDb = p.bypass ? 0.0f : blockGainReductionDb;
}

} // namespace knar::test
