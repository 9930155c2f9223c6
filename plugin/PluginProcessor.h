#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/CompressorKernel.h"
#include "plugin/LinearSmoother.h"
#include "plugin/MeterLevels.h"

#include <atomic>

/** ZUV KNAR: a peak-sensing, channel-linked, feed-forward compressor with a
    6 dB soft knee, smoothed make-up and dry/wet mix, and its own bypass
    cross-fade.

    Threads: constructed, destroyed, saved and restored on the message thread;
    prepareToPlay on the host's activating thread; processBlock on the audio
    thread, where parameters are read only through the raw-value handles.
*/
class KnarProcessor : public juce::AudioProcessor
{
public:
    KnarProcessor();
    ~KnarProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Lets the engine use the widest compressor kernel this CPU runs (the
        default), or keeps it on the portable SSE2 one; for tests and benchmarks.
        Call only while processBlock is not running. */
    void setWideKernelAllowed (bool shouldBeAllowed) noexcept;
    bool isUsingWideKernel() const noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    // Plain values of the seven parameters, read once per block on the audio thread.
    std::atomic<float>* thresholdParam = nullptr;  // dB
    std::atomic<float>* ratioParam = nullptr;      // n:1
    std::atomic<float>* attackParam = nullptr;     // ms
    std::atomic<float>* releaseParam = nullptr;    // ms
    std::atomic<float>* makeupParam = nullptr;     // dB
    std::atomic<float>* mixParam = nullptr;        // %
    std::atomic<float>* bypassParam = nullptr;     // 0 or 1

    //==============================================================================
    // Engine state: written by prepareToPlay and processBlock only.
    double currentSampleRate = 44100.0;

    float thresholdDb = 0.0f;   // per-block snapshots
    float ratioValue = 2.0f;    // never below 1
    float attackMs = 10.0f;
    float releaseMs = 100.0f;

    float attackCoeff = 0.0f;   // one-pole coefficient while the detector is above the envelope
    float releaseCoeff = 0.0f;  // otherwise
    float envelope = 0.0f;      // linear amplitude, carried across blocks
    float blockGainReductionDb = 0.0f;  // largest reduction of the last block, dB >= 0

    LinearSmoother makeupSmoothed { 1.0f };  // linear make-up gain, 20 ms ramps
    LinearSmoother mixSmoothed { 1.0f };     // wet proportion 0..1, 20 ms ramps

    MeterLevels meterLevels;

    LinearSmoother bypassSmoothed { 0.0f };  // 0 processed .. 1 dry, 10 ms ramps
    juce::AudioBuffer<float> dryBuffer;      // at least the block's size; see processBlock

    /** Index into the factory presets; set by setCurrentProgram on the host's or
        the message thread, read from any thread. */
    std::atomic<int> currentProgram { 0 };

private:
    /** What one block's pass measures. */
    struct BlockLevels
    {
        float inputPeak = 0.0f;           // linear, largest |input| over all channels
        float outputPeak = 0.0f;          // linear, largest |output| over all channels
        float maxGainReductionDb = 0.0f;  // dB >= 0
    };

    /** Runs the per-sample loop and, when fading, the bypass cross-fade on the
        first numFaded channels over the block in chunks (audio thread). */
    BlockLevels runCompressor (juce::AudioBuffer<float>& buffer, int numFaded, bool fading) noexcept;

    /** Tells the parameters' listeners (the host among them) the current values
        of the parameters in the mask, one bit per parameter index (audio thread). */
    void reportRestoredValues (juce::uint32 parameterMask);

    /** Parameters whose values the last state restore changed and that the host
        has not yet been told about; set on the restoring thread, taken by the
        next processBlock. Inside a plugin wrapper only: the wrapper may still
        hold reports from before the restore (the values of a program chosen just
        before it, from a thread other than the message thread) and hand them to
        the host with the next block; a host that applies them would undo the
        restore. The next block's reports replace them. */
    std::atomic<juce::uint32> restoredParametersToReport { 0 };

    CompressorKernel::Function widestKernel = CompressorKernel::widest();
    CompressorKernel::Function kernel = widestKernel;
    CompressorKernel::Chunk kernelChunk;   // what the kernel reads and writes, set up by runCompressor

    // The coefficients and the make-up and mix targets depend only on these
    // inputs, so they are computed again only when one of them changes (audio thread).
    float coefficientsAttackMs = -1.0f, coefficientsReleaseMs = -1.0f;
    double coefficientsSampleRate = 0.0;
    float makeupTargetDb = 0.0f, makeupTargetGain = 1.0f;
    float mixTargetPercent = 100.0f, mixTargetProportion = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnarProcessor)
};
