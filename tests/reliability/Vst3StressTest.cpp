// The concurrency stress test through the built VST3 bundle: the hosted
// instance's processBlock on the audio thread, its editor, programs and state on
// the message thread, and host automation of its parameters on a third thread.

#include "tests/reliability/StressHarness.h"

#include "host/PluginHost.h"

namespace knar::test
{
namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadPrepared (int numChannels, int blockSize)
    {
        PluginHost host;
        juce::String error;
        auto plugin = host.load (PluginHost::builtBundle(), 48000.0, blockSize, error);

        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (plugin->setBusesLayout (layout));

        plugin->prepareToPlay (48000.0, blockSize);
        return plugin;
    }

    juce::MemoryBlock save (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }

    double stressSeconds()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KNAR_STRESS_SECONDS", {});
        return fromEnvironment.isNotEmpty() ? fromEnvironment.getDoubleValue() : 4.0;
    }
}

TEST (Vst3StressTest, AudioEditorProgramsStateAndAutomationAtOnce)
{
    auto plugin = loadPrepared (2, 512);
    ASSERT_NE (plugin, nullptr);

    StressOptions options;
    options.seconds = stressSeconds();
    const auto report = runStress (*plugin, options);

    EXPECT_GT (report.blocks, 1000);
    EXPECT_GT (report.editorsOpened, 2);
    EXPECT_GT (report.programsSelected, 10);
    EXPECT_GT (report.statesRestored, 10);
    EXPECT_GT (report.gestures, 10);

    EXPECT_EQ (report.nonFiniteBlocks, 0);

    // Nothing on the audio thread allocates or calls the kernel, the framework's
    // part of each block included. Locks: the wrapper takes the processor's
    // callback lock around every block, and hands each parameter change that
    // arrives from the host to the parameter's listeners under the parameter's
    // listener lock (a framework lock, uncontended but for an editor being
    // attached at that moment). Vst3RealtimeSafetyTest shows that a block with
    // no incoming change takes the one callback lock and nothing else.
    EXPECT_EQ (report.blocksWithAllocations, 0) << report.firstDirtyBlock;

    if (RealtimeGuard::lockAndSyscallCounting())
    {
        EXPECT_EQ (report.blocksWithSyscalls, 0) << report.firstDirtyBlock;
        EXPECT_EQ (report.blocksWithLocks, report.blocks);
    }

    // State and parameters agree: another instance restored from this one's
    // state holds the same values and saves the same block.
    plugin->releaseResources();
    const auto state = save (*plugin);
    auto other = loadPrepared (2, 512);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    runMessageLoop (100);

    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (other->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue())
            << plugin->getParameters()[i]->getName (32);

    EXPECT_EQ (save (*other), state) << describeParameters (*plugin) << "\n" << describeParameters (*other);
}

} // namespace knar::test
