// processBlock as a host drives it, at 48 kHz, blocks processed in place one
// after the other through 20 s of material, over a table of:
//   path      in-process (the processor built into this program) or binary
//             (the VST3 bundle this build made, loaded through JUCE's VST3
//             hosting as a DAW loads it, its wrapper included);
//   material  see BenchMaterial.h;
//   settings  default parameters; fast (attack 0.1 ms, release 5 ms, ratio 20);
//             ramps (make-up, mix and bypass change every 512 frames, so their
//             ramps and the cross-fade are always running);
//   layout    stereo or mono; block size 512, 64 or 32 frames.
// Names read path/material/settings/layout/block, e.g. binary/drums/fast/stereo/32.
// In-process also runs the portable kernel (…/plain) on one row.
//
// Counter: per_frame is the CPU time per sample frame (all channels of one
// sample index); one core runs 20833 / (ns per frame) times faster than real
// time at 48 kHz. bench/material-table.sh turns a run into the table in docs/performance.md.

#include "bench/BenchMaterial.h"

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace knar::bench
{
namespace
{
constexpr int rampPeriod = 512;   // frames between parameter changes in the ramp settings

enum class Path { inProcess, binary };
enum class Settings { defaults, fast, ramps };

const char* nameOf (Settings s)
{
    return s == Settings::defaults ? "default" : s == Settings::fast ? "fast" : "ramps";
}

/** One instance of the plugin, either way it can be run. */
struct Subject
{
    std::unique_ptr<KnarProcessor> processor;
    std::unique_ptr<HostedPlugin> hosted;

    juce::AudioProcessor& audioProcessor()
    {
        return processor != nullptr ? static_cast<juce::AudioProcessor&> (*processor) : hosted->getInstance();
    }

    /** The plugin's parameter `index` (0..6, in the plugin's order). */
    juce::AudioProcessorParameter& parameter (int index)
    {
        if (processor != nullptr)
            return *processor->getParameters()[index];

        return *hosted->findParameter (HostedPlugin::parameterIDs()[index]);
    }

    void setPlain (int index, const char* id, float value)
    {
        if (processor != nullptr)
        {
            auto* p = processor->apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        else
        {
            hosted->setPlainValue (id, value);
        }

        juce::ignoreUnused (index);
    }
};

std::unique_ptr<Subject> makeSubject (Path path, int numChannels, int blockSize, bool plainKernel)
{
    auto subject = std::make_unique<Subject>();

    if (path == Path::inProcess)
    {
        auto processor = std::make_unique<KnarProcessor>();
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        processor->setWideKernelAllowed (! plainKernel);
        subject->processor = std::move (processor);
        return subject;
    }

    juce::String error;
    subject->hosted = HostedPlugin::load (PluginHost::builtBundle(), sampleRate, blockSize, numChannels, error);

    if (subject->hosted == nullptr)
    {
        std::fprintf (stderr, "cannot load the built bundle: %s\n", error.toRawUTF8());
        return nullptr;
    }

    return subject;
}

void run (benchmark::State& state, Path path, const Material& material, Settings settings, int numChannels,
          int blockSize, bool plainKernel)
{
    auto subject = makeSubject (path, numChannels, blockSize, plainKernel);

    if (subject == nullptr)
    {
        state.SkipWithError ("the plugin did not load");
        return;
    }

    if (settings == Settings::fast)
    {
        subject->setPlain (2, "attack", 0.1f);
        subject->setPlain (3, "release", 5.0f);
        subject->setPlain (1, "ratio", 20.0f);
    }

    if (subject->hosted != nullptr)
        subject->hosted->settle();

    auto& processor = subject->audioProcessor();
    auto& makeup = subject->parameter (4);
    auto& mix = subject->parameter (5);
    auto& bypass = subject->parameter (6);

    juce::AudioBuffer<float> clean (numChannels, materialLength);
    for (int ch = 0; ch < numChannels; ++ch)
        clean.copyFrom (ch, 0, material.audio, ch, 0, materialLength);

    auto working = clean;
    const auto usable = materialLength - materialLength % blockSize;
    juce::MidiBuffer midi;
    int position = 0, sinceChange = 0;
    bool toggled = false;

    for (auto _ : state)
    {
        if (position == usable)
        {
            state.PauseTiming();
            working.makeCopyOf (clean, true);
            position = 0;
            state.ResumeTiming();
        }

        if (settings == Settings::ramps && sinceChange >= rampPeriod)
        {
            // 6 dB of 0..24, 60 % of 0..100 and on; then back to the defaults.
            toggled = ! toggled;
            makeup.setValueNotifyingHost (toggled ? 0.25f : 0.0f);
            mix.setValueNotifyingHost (toggled ? 0.6f : 1.0f);
            bypass.setValueNotifyingHost (toggled ? 1.0f : 0.0f);
            sinceChange = 0;
        }

        juce::AudioBuffer<float> block (working.getArrayOfWritePointers(), numChannels, position, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
        midi.clear();

        position += blockSize;
        sinceChange += blockSize;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_frame"] = benchmark::Counter (static_cast<double> (blockSize),
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}

/** Registers the whole table; called from main once JUCE is up. */
bool registerTable()
{
    // Each case runs through the binary and in-process one right after the
    // other, so that the two are compared at the same speed of a machine
    // whose speed moves with its neighbours.
    for (const auto& material : materials())
    {
        for (auto settings : { Settings::defaults, Settings::fast, Settings::ramps })
        {
            for (auto numChannels : { 2, 1 })
            {
                for (auto blockSize : { 512, 64, 32 })
                {
                    for (auto path : { Path::binary, Path::inProcess })
                    {
                        const auto name = juce::String (path == Path::binary ? "binary" : "in-process") + "/"
                                          + material.name + "/" + nameOf (settings) + "/"
                                          + (numChannels == 2 ? "stereo" : "mono") + "/" + juce::String (blockSize);

                        benchmark::RegisterBenchmark (name.toRawUTF8(), [=, &material] (benchmark::State& state)
                        {
                            run (state, path, material, settings, numChannels, blockSize, false);
                        })->Unit (benchmark::kMicrosecond);
                    }
                }
            }
        }
    }

    // The portable kernel, where the CPU would run the wider one.
    for (const auto& material : materials())
        if (material.name == "noise-contour")
            for (auto settings : { Settings::defaults, Settings::ramps })
                benchmark::RegisterBenchmark (("in-process/" + material.name + "/" + nameOf (settings) + "/stereo/512/plain").toRawUTF8(),
                                              [settings, &material] (benchmark::State& state)
                                              {
                                                  run (state, Path::inProcess, material, settings, 2, 512, true);
                                              })->Unit (benchmark::kMicrosecond);

    return true;
}
} // namespace
} // namespace knar::bench

/** Called by BenchMain before the benchmarks run. */
void registerBenchmarks()
{
    knar::bench::registerTable();
}
