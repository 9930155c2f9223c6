/*
 * Implements the shared test fixtures. The allocation counter reads the calling thread's running
 * counts through CallCounter's statics, and the message-loop helpers pump JUCE's system queue
 * directly. ProcessorTest drives a KnarProcessor as a host would, and the generators build test
 * buffers, all deterministic except sine's, which needs no seed.
 */
#include "tests/TestHelpers.h"

#include <cstddef>

namespace knar::test
{

// Reads the live per-thread count rather than the member counter's fields, so a value is available
// while counting is still running, before any stop().
size_t AllocationCounter::count() const noexcept { return CallCounter::allocationsSoFar(); }
size_t AllocationCounter::bytes() const noexcept { return CallCounter::allocatedBytesSoFar(); }
size_t AllocationCounter::releases() const noexcept { return CallCounter::releasesSoFar(); }
bool AllocationCounter::available() noexcept { return CallCounter::countsAllocations(); }

//==============================================================================
}  // namespace knar::test

// The framework's own message pump (Linux), which runDispatchLoopUntil uses.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace knar::test
{

namespace
{
    /** Dispatches one pending message; false if there was none. */
    bool dispatchOneMessage()
    {
       #if JUCE_MAJOR_VERSION >= 8
        // Passing true makes the call return false at once when nothing is pending, which is what
        // ends the while loop in runMessageLoopUntil instead of blocking there.
        return juce::detail::dispatchNextMessageOnSystemQueue (true);
       #else
        return juce::dispatchNextMessageOnSystemQueue (true);
       #endif
    }
}

void runMessageLoop (int milliseconds)
{
    // A predicate that never holds makes the loop run for the whole time; the false it then
    // returns is discarded.
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    // Negative timeouts are clamped to zero: with -5 the end is now, so one round of pending
    // messages is dispatched and done() is asked once before false is returned.
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMilliseconds);

    for (;;)
    {
        // Everything already posted is dispatched before time counts: on a
        // loaded machine the time may pass before this thread runs at all.
        while (dispatchOneMessage()) {}

        if (done())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        // The 1 ms sleep between rounds keeps the wait for timers and later posts from spinning
        // the thread.
        juce::Thread::sleep (1);
    }
}

//==============================================================================
void ProcessorTest::prepare (double sampleRate, int blockSize)
{
    // The rate and block size are stored on the processor before prepareToPlay, so code run inside
    // it already sees them.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void ProcessorTest::set (const char* id, float plainValue)
{
    auto* param = processor->apvts.getParameter (id);
    // ASSERT_NE returns from set() on an unknown id, so the null pointer is never used; the id is
    // printed with the failure.
    ASSERT_NE (param, nullptr) << id;
    // The plain value is mapped into the parameter's 0 to 1 range, which is what
    // setValueNotifyingHost takes.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

float ProcessorTest::get (const char* id) const
{
    return processor->apvts.getRawParameterValue (id)->load();
}

void ProcessorTest::process (juce::AudioBuffer<float>& buffer)
{
    processor->processBlock (buffer, midi);
}

juce::AudioBuffer<float> ProcessorTest::render (const juce::AudioBuffer<float>& input, int blockSize)
{
    // The output starts as a copy of the input and is processed in place, leaving `input`
    // untouched.
    juce::AudioBuffer<float> output (input);

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The last block is the remainder: 1000 samples with blockSize 512 give blocks of 512 and
        // 488.
        const auto n = juce::jmin (blockSize, output.getNumSamples() - start);
        // This buffer refers to output's channel data from `start` on without copying, so
        // processBlock writes straight into the result.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        process (block);
    }

    return output;
}

//==============================================================================
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

    return b;
}

juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate, double hz, float amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // Sample i has phase 2π·hz·i/sampleRate; at 48000 Hz and 1000 Hz, sample 12 has phase π/2
        // and equals the full amplitude.
        const auto v = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }

    return b;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // Channels are filled one after another from one generator, so they hold different noise,
    // while a given seed yields the same buffer on every run.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return b;
}

juce::AudioBuffer<float> dynamicMaterial (int numChannels, int numSamples, double sampleRate, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    // Hits land every quarter second: 12000 samples at 48000 Hz.
    const auto hitSpacing = static_cast<int> (sampleRate * 0.25);

    for (int i = 0; i < numSamples; ++i)
    {
        // A level that wanders between -40 and -3 dBFS over about a second...
        const auto t = static_cast<double> (i) / sampleRate;
        // −21.5 ± 18.5 swings the level between −40 and −3 dB, at 0.7 Hz, one cycle in about 1.43
        // s.
        const auto levelDb = -21.5 + 18.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
        auto amplitude = static_cast<float> (std::pow (10.0, levelDb / 20.0));

        // ...with a decaying hit every quarter second.
        const auto sinceHit = i % hitSpacing;
        // Each hit adds 0.6 falling by e every 30 ms, which is 1440 samples at 48000 Hz, so it has
        // mostly faded before the next hit.
        amplitude += 0.6f * std::exp (-static_cast<float> (sinceHit) / static_cast<float> (sampleRate * 0.03));
        // The sum is capped at −3 dBFS, a gain of about 0.708, so peaks stay below full scale.
        amplitude = juce::jmin (amplitude, dbToGain (-3.0f));

        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    return b;
}

} // namespace knar::test
