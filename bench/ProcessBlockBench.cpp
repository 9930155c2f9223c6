// processBlock on the audio path, measured as a host drives it: 48 kHz,
// dynamic material (levels between about -40 and -3 dBFS with drum-like hits),
// blocks processed in place one after the other.
//
// Counter: per_frame is the CPU time per sample frame (all channels of one
// sample index), printed with its unit (e.g. "4.2ns"); one core runs
// 20833 / (ns per frame) times faster than real time at 48 kHz.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int materialLength = 48000;  // frames (1 s); refilled from a clean copy when used up
constexpr int rampPeriod = 512;            // frames between parameter changes in the ramp cases

/** Noise whose level wanders between about -40 and -3 dBFS, with a decaying hit
    every quarter second (the same recipe as the tests' dynamic material). */
juce::AudioBuffer<float> dynamicMaterial (int numChannels, int numSamples)
{
    juce::Random random (1);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    const auto hitSpacing = static_cast<int> (sampleRate * 0.25);
    const auto ceiling = std::pow (10.0f, -3.0f / 20.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto levelDb = -21.5 + 18.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
        auto amplitude = static_cast<float> (std::pow (10.0, levelDb / 20.0));
        amplitude += 0.6f * std::exp (-static_cast<float> (i % hitSpacing) / static_cast<float> (sampleRate * 0.03));
        amplitude = juce::jmin (amplitude, ceiling);

        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    return b;
}

std::unique_ptr<KnarProcessor> makeProcessor (int numChannels, int blockSize)
{
    auto processor = std::make_unique<KnarProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    processor->setBusesLayout (layout);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

/** Args: channels, block size in frames, ramps (0: default parameters; 1: make-up,
    mix and bypass change every 512 frames, so their ramps are always running),
    plain (1: the portable SSE2 kernel even where a wider one runs). */
void processBlock (benchmark::State& state)
{
    const auto numChannels = static_cast<int> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    const auto withRamps = state.range (2) != 0;
    const auto plainKernel = state.range (3) != 0;

    auto processor = makeProcessor (numChannels, blockSize);
    processor->setWideKernelAllowed (! plainKernel);
    juce::MidiBuffer midi;

    const auto clean = dynamicMaterial (numChannels, materialLength);
    auto material = clean;
    const auto usable = materialLength - materialLength % blockSize;
    int position = 0;
    int sinceChange = 0;
    bool toggled = false;

    for (auto _ : state)
    {
        if (position == usable)
        {
            state.PauseTiming();
            material.makeCopyOf (clean, true);
            position = 0;
            state.ResumeTiming();
        }

        if (withRamps && sinceChange >= rampPeriod)
        {
            toggled = ! toggled;
            processor->makeupParam->store (toggled ? 6.0f : 0.0f);
            processor->mixParam->store (toggled ? 60.0f : 100.0f);
            processor->bypassParam->store (toggled ? 1.0f : 0.0f);
            sinceChange = 0;
        }

        juce::AudioBuffer<float> block (material.getArrayOfWritePointers(), numChannels, position, blockSize);
        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();

        position += blockSize;
        sinceChange += blockSize;
    }

    const auto frames = static_cast<double> (blockSize);
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "channels", "block", "ramps", "plain" })
    ->Args ({ 2, 512, 0, 0 })
    ->Args ({ 1, 512, 0, 0 })
    ->Args ({ 2, 512, 1, 0 })
    ->Args ({ 1, 512, 1, 0 })
    ->Args ({ 2, 32, 0, 0 })
    ->Args ({ 2, 32, 1, 0 })
    ->Args ({ 2, 1, 0, 0 })
    ->Args ({ 2, 512, 0, 1 })
    ->Args ({ 2, 512, 1, 1 })
    ->Unit (benchmark::kMicrosecond);
