#pragma once

// Shared fixtures for the tests: a prepared processor, parameter helpers,
// signal generators and a per-thread allocation counter.

#include "plugin/Params.h"
#include "plugin/PluginProcessor.h"
#include "tests/CallCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace knar::test
{

/** Counts the allocations (malloc and its relatives, so also operator new) and
    the releases made on the calling thread while it is alive (see CallCounter,
    which also counts locks and system calls).
*/
class AllocationCounter
{
public:
    AllocationCounter() = default;

    size_t count() const noexcept;
    size_t bytes() const noexcept;
    size_t releases() const noexcept;

    /** False if this build cannot count (a sanitizer without allocation hooks,
        or a platform other than Linux). */
    static bool available() noexcept;

private:
    CallCounter counter;

    JUCE_DECLARE_NON_COPYABLE (AllocationCounter)
};

/** A fresh KnarProcessor that a test drives as the host would. */
class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<KnarProcessor> processor = std::make_unique<KnarProcessor>();
    juce::MidiBuffer midi;

    void prepare (double sampleRate = 48000.0, int blockSize = 512);

    /** Sets a parameter to a plain value with host notification. */
    void set (const char* id, float plainValue);
    float get (const char* id) const;

    void process (juce::AudioBuffer<float>& buffer);

    /** Processes `numSamples` of `channels` channels filled by `fill`, in blocks. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int blockSize);
};

// Signal generators: the buffers hold `numChannels` identical channels unless said otherwise.
juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value);
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate, double hz, float amplitude);
juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1);

/** Noise whose level moves between about -40 and -3 dBFS, with drum-like hits. */
juce::AudioBuffer<float> dynamicMaterial (int numChannels, int numSamples, double sampleRate, juce::int64 seed = 1);

float dbToGain (float db);

/** Dispatches the message thread's messages (timers, async updates) for about
    the given time, and at least every message posted before the call.
    Message thread only. */
void runMessageLoop (int milliseconds);

/** Dispatches messages until `done` returns true (true) or the time is up
    (false); `done` is asked after each round of pending messages.
    Message thread only. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds);

} // namespace knar::test
