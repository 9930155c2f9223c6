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
    options.restoresReportToHost = true;

    if (RealtimeGuard::lockAndSyscallCounting())
    {
        // The callback lock: in a quiet block, the one lock that the plugin
        // binary's code takes (see Vst3RealtimeSafetyTest).
        juce::AudioBuffer<float> quiet (2, 512);
        quiet.clear();
        juce::MidiBuffer midi;

        for (int i = 0; i < 3; ++i)
        {
            RealtimeGuard guard;
            plugin->processBlock (quiet, midi);
            guard.stop();

            const auto window = guard.windowOfLockFrom (PluginHost::builtBundle());
            ASSERT_EQ (window.ownLocks, 1) << guard.eventLog();
            ASSERT_EQ (window.calls, 0) << guard.eventLog();
            ASSERT_TRUE (options.callbackLock == nullptr || options.callbackLock == window.mutex);
            options.callbackLock = window.mutex;
        }
    }

    const auto report = runStress (*plugin, options);
    std::cout << describe (report) << std::endl;

    expectEveryThreadDidItsPart (report);

    // Real-time safety of the plugin's part of each block, split from the
    // framework's at the callback lock as in Vst3RealtimeSafetyTest: inside it,
    // no call in any block. Around it the framework does more under this load
    // (it hands each automation change to the parameter's listeners under a
    // lock, and its hosting side may allocate for a change or yield when a
    // lock is contended); those counts are the framework's and not checked.

    if (RealtimeGuard::lockAndSyscallCounting())
    {
        EXPECT_EQ (report.blocksWithoutWindow, 0) << report.firstWindowProblem;
        EXPECT_EQ (report.blocksWithCallsInWindow, 0) << report.firstWindowProblem;
        EXPECT_LE (report.blocksReportingRestores, report.statesRestored);
    }

    // State and parameters agree: another instance restored from this one's
    // state holds the same values and saves the same block. Automation set
    // after the audio thread's last block has reached only the host's side of
    // the instance so far: JUCE's VST3 hosting hands it to the plugin with the
    // next block (and to its controller through the message thread). Deliver it
    // first, as a host's next block would, or the state would be taken without it.
    {
        juce::AudioBuffer<float> quiet (2, 512);
        quiet.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (quiet, midi);
        runMessageLoopUntil ([] { return true; }, 0);
    }

    plugin->releaseResources();
    const auto state = save (*plugin);
    auto other = loadPrepared (2, 512);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // As the plugin shows them (the host's own copy of a value may still be
    // one that the plugin snapped to its step or, for bypass, to on or off),
    // once the restore's updates have reached the host's side.
    auto sameTexts = [&]
    {
        for (int i = 0; i < 7; ++i)
            if (other->getParameters()[i]->getCurrentValueAsText() != plugin->getParameters()[i]->getCurrentValueAsText())
                return false;

        return true;
    };

    runMessageLoopUntil (sameTexts, 30000);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (other->getParameters()[i]->getCurrentValueAsText(), plugin->getParameters()[i]->getCurrentValueAsText())
            << plugin->getParameters()[i]->getName (32);

    EXPECT_EQ (save (*other), state) << describeParameters (*plugin) << "\n" << describeParameters (*other);
}

} // namespace knar::test
