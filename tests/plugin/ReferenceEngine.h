#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace knar::test
{

/** Plain parameter values, as the processor's raw-value handles hold them. */
struct ReferenceParameters
{
    float thresholdDb = -18.0f;
    float ratio = 3.0f;
    float attackMs = 10.0f;
    float releaseMs = 120.0f;
    float makeupDb = 0.0f;
    float mixPercent = 100.0f;
    bool bypass = false;
};

/** The compressor written as plainly as it is defined: one sample frame at a
    time, detector, envelope, level, knee, gain, make-up and mix, then the bypass
    cross-fade. In float (ReferenceEngine) it is the definition's own arithmetic,
    with the C library's log10f and exp10f; in double (ExactReferenceEngine) it
    gives the values that arithmetic approximates. The processor's engine must
    come as close to the exact values as the float definition does.

    Used on one thread only.
*/
template <typename Sample>
class BasicReferenceEngine
{
public:
    /** Plain parameter values, as the processor's raw-value handles hold them. */
    using Parameters = ReferenceParameters;

    BasicReferenceEngine() = default;

    void prepare (double sampleRate, int numOutputs, int samplesPerBlock);

    /** Processes one block in place. The buffer has at least numOutputs channels. */
    void process (juce::AudioBuffer<Sample>& buffer, const Parameters&, int numInputs, int numOutputs);

    double sampleRate = 44100.0;
    Sample attackCoeff = 0;
    Sample releaseCoeff = 0;
    Sample envelope = 0;               // linear amplitude
    Sample blockGainReductionDb = 0;   // dB >= 0

    juce::SmoothedValue<Sample> makeupSmoothed { 1 };
    juce::SmoothedValue<Sample> mixSmoothed { 1 };
    juce::SmoothedValue<Sample> bypassSmoothed { 0 };
    juce::AudioBuffer<Sample> dryBuffer;

    // The meter values of the last block.
    Sample inputPeak = 0;
    Sample outputPeak = 0;
    Sample gainReductionDb = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicReferenceEngine)
};

using ReferenceEngine = BasicReferenceEngine<float>;
using ExactReferenceEngine = BasicReferenceEngine<double>;

} // namespace knar::test
