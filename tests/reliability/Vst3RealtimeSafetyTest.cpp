// Real-time safety through the built VST3 bundle, on the audio thread of a
// host: JUCE's VST3 hosting on this side, the plugin's VST3 wrapper and its
// processBlock on the other.
//
// Around the plugin's code the framework does real-time-unsafe things of its
// own in every block (JUCE 7.0.5): the hosting side locks its two MIDI event
// lists (juce::Array with a CriticalSection) three times, and the wrapper's
// process() calls processBlock while holding the processor's callback lock, a
// juce::CriticalSection. (The whole call a host makes, without JUCE's hosting
// around it, is counted by the bare hosts' tests.) That lock is what separates the plugin from the
// framework: between the wrapper taking it and releasing it, nothing runs but
// processBlock (and four trivial getters). So the test keeps every call in
// order and checks, block by block, that
//   - exactly one lock is taken by code of the plugin binary, the callback lock;
//   - between that lock and its unlock there is no call at all: processBlock
//     allocates nothing, locks nothing and makes no system call;
//   - nothing in the whole block makes a system call.
// With the host bypass on, the wrapper calls the framework's
// processBlockBypassed inside the same window instead: the baseline, whose
// calls must be the very same.

#include "tests/RealtimeGuard.h"

#include "host/PluginHost.h"

namespace knar::test
{
namespace
{
    /** One block's calls, split at the callback lock's window. */
    struct BlockCalls
    {
        int pluginLocks = 0;         // lock calls made by code of the plugin binary
        int insideWindow = -1;       // calls while the plugin binary's lock was held; -1 if no window
        juce::String sequence;        // every call, by name, in order
        size_t syscalls = 0;
        bool complete = true;        // false if the guard ran out of room
        juce::String log;            // every call, for messages
    };

    class Vst3RealtimeSafetyTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            if (! RealtimeGuard::lockAndSyscallCounting())
                GTEST_SKIP() << "locks and system calls are not counted in a sanitizer build";

            PluginHost host;
            juce::String error;
            plugin = host.load (PluginHost::builtBundle(), 48000.0, announced, error);
            ASSERT_NE (plugin, nullptr) << error;

            const auto set = GetParam() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            ASSERT_TRUE (plugin->setBusesLayout (layout));

            plugin->prepareToPlay (48000.0, announced);
            material = dynamicMaterial (GetParam(), 48000 * 2, 48000.0);
        }

        void TearDown() override
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        void setParameter (int index, float normalised)
        {
            auto* p = plugin->getParameters()[index];
            p->beginChangeGesture();
            p->setValueNotifyingHost (normalised);
            p->endChangeGesture();
        }

        static BlockCalls analyse (const RealtimeGuard& guard)
        {
            BlockCalls calls;
            const auto window = guard.windowOfLockFrom (PluginHost::builtBundle());
            calls.pluginLocks = window.ownLocks;
            calls.insideWindow = window.calls;
            calls.complete = window.complete;
            calls.syscalls = guard.syscalls;
            calls.log = guard.eventLog();

            // What the framework does around the window, call by call.
            for (int i = 0; i < juce::jmin (guard.numEvents, RealtimeGuard::maxEvents); ++i)
                calls.sequence << guard.events[static_cast<size_t> (i)].name << " ";

            return calls;
        }

        /** Blocks of every size in `sizes`, `rounds` times over, each under a guard. */
        std::vector<BlockCalls> measure (std::initializer_list<int> sizes, int rounds)
        {
            std::vector<BlockCalls> blocks;
            juce::MidiBuffer midi;

            for (int round = 0; round < rounds; ++round)
            {
                for (const auto n : sizes)
                {
                    juce::AudioBuffer<float> block (material.getArrayOfWritePointers(), GetParam(), position, n);
                    position = (position + announced) % (material.getNumSamples() - announced);

                    RealtimeGuard guard;
                    plugin->processBlock (block, midi);
                    guard.stop();

                    blocks.push_back (analyse (guard));
                }
            }

            return blocks;
        }

        static void expectPluginPartClean (const std::vector<BlockCalls>& blocks)
        {
            for (const auto& b : blocks)
            {
                ASSERT_TRUE (b.complete) << b.log;
                EXPECT_EQ (b.pluginLocks, 1) << b.log;
                EXPECT_EQ (b.insideWindow, 0) << b.log;
                EXPECT_EQ (b.syscalls, 0u) << b.log;
            }
        }

        static constexpr int announced = 512;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioBuffer<float> material;
        int position = 0;
    };
}

TEST_P (Vst3RealtimeSafetyTest, ProcessBlockDoesNothingUnsafeInsideTheWrappersCallbackLock)
{
    // Ramps in flight: make-up (index 4) and mix (5) move; the plugin's own
    // bypass (6) fades in and, later, out.
    setParameter (4, 0.5f);
    setParameter (5, 0.3f);
    setParameter (6, 1.0f);
    measure ({ announced }, 2);   // the host hands the changes over in these blocks

    const auto processed = measure ({ 1, 2, 17, 100, announced - 1, announced }, 6);
    setParameter (6, 0.0f);
    measure ({ announced }, 2);
    const auto unbypassed = measure ({ 1, 64, announced }, 6);

    expectPluginPartClean (processed);
    expectPluginPartClean (unbypassed);

    // The baseline: with the host's bypass on, the plugin's processBlock is not
    // called at all, and the calls of the block are the very same.
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValueNotifyingHost (1.0f);
    measure ({ announced }, 2);
    const auto baseline = measure ({ 1, 100, announced }, 6);

    expectPluginPartClean (baseline);

    for (const auto* blocks : { &processed, &unbypassed })
        for (const auto& b : *blocks)
            EXPECT_EQ (b.sequence, baseline.front().sequence) << b.log;
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, Vst3RealtimeSafetyTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });

} // namespace knar::test
