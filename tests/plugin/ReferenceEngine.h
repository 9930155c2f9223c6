#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace knar::test
{

/** The compressor written as plainly as it is defined: one sample frame at a
    time, detector, envelope, level, knee, gain, make-up and mix, then the bypass
    cross-fade, with the C library's log10f and exp10f. The processor's engine
    must compute the same audio and meter values as this one.

    Used on one thread only.
*/
class ReferenceEngine
{
public:
    /** Plain parameter values, as the processor's raw-value handles hold them. */
    struct Parameters
    {
        float thresholdDb = -18.0f;
        float ratio = 3.0f;
        float attackMs = 10.0f;
        float releaseMs = 120.0f;
        float makeupDb = 0.0f;
        float mixPercent = 100.0f;
        bool bypass = false;
    };

    ReferenceEngine() = default;

    void prepare (double sampleRate, int numOutputs, int samplesPerBlock);

    /** Processes one block in place. The buffer has at least numOutputs channels. */
    void process (juce::AudioBuffer<float>& buffer, const Parameters&, int numInputs, int numOutputs);

    double sampleRate = 44100.0;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float envelope = 0.0f;               // linear amplitude
    float blockGainReductionDb = 0.0f;   // dB >= 0

    juce::SmoothedValue<float> makeupSmoothed { 1.0f };
    juce::SmoothedValue<float> mixSmoothed { 1.0f };
    juce::SmoothedValue<float> bypassSmoothed { 0.0f };
    juce::AudioBuffer<float> dryBuffer;

    // The meter values of the last block.
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    float gainReductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceEngine)
};

} // namespace knar::test
