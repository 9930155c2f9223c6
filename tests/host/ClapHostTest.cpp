// knar's own CLAP host (ClapModule, ClapPluginInstance): its side of the CLAP
// contract, shown by a probe plug-in that writes down every call (threads,
// events, audio, state), and the built CLAP through it beside the VST3 (the
// same parameters, a state that moves between the formats, a block that
// allocates nothing). The renders' equality is FormatsAgree's
// (Lv2BundleTest.cpp) and knar's commands' (KnarCommandTest.cpp).

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/StateBlock.h"
#include "tests/CallCounter.h"
#include "tests/TestHelpers.h"
#include "tests/host/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace knar::test
{
namespace
{
    /** The probe plug-in, loaded by the test too, so that its log can be read
        after knar's host has unloaded it. */
    class ClapHostContract : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KNAR_SKIP_WITHOUT_CLAP();
            probe = dlopen (KNAR_PROBE_CLAP, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (probe, nullptr) << dlerror();
            readLog = reinterpret_cast<const char* (*)()> (dlsym (probe, "knar_probe_log"));
            ASSERT_NE (readLog, nullptr);
            readLog();
        }

        void TearDown() override
        {
            if (probe != nullptr)
                dlclose (probe);
        }

        /** The calls since the last look. */
        juce::StringArray calls() const
        {
            return juce::StringArray::fromLines (juce::String (readLog()).trimEnd());
        }

        /** The probe through knar's host, inactive, its calls so far taken. */
        std::unique_ptr<juce::AudioPluginInstance> load (int blockSize = 64)
        {
            juce::String error;
            auto instance = host->load (juce::File (KNAR_PROBE_CLAP), 48000.0, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            readLog();
            return instance;
        }

        static void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            instance.processBlock (buffer, midi);
        }

        static juce::String stateOf (juce::AudioPluginInstance& instance)
        {
            juce::MemoryBlock state;
            instance.getStateInformation (state);
            return state.toString();
        }

        /** How many of the calls since the last look are `call`. */
        int count (const juce::String& call) const
        {
            const auto seen = calls();
            return static_cast<int> (std::count (seen.begin(), seen.end(), call));
        }

        std::unique_ptr<PluginHost> host = std::make_unique<PluginHost>();
        void* probe = nullptr;
        const char* (*readLog)() = nullptr;
    };
}

TEST_F (ClapHostContract, TheThreadCheckAnswersByTheCallingThread)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    instance->prepareToPlay (48000.0, 64);
    std::thread audio ([&] { process (*instance, block); });   // an audio thread of the host's
    audio.join();
    const auto state = stateOf (*instance);                    // the main thread, which also serves
    process (*instance, block);                                // the plug-in's callback; a block on it
    instance->releaseResources();
    instance.reset();
    host.reset();                                              // the last owner of the module gone

    EXPECT_EQ (state, "gain=1");
    EXPECT_EQ (calls(), juce::StringArray ({ "activate 48000 1 64 main=1 audio=0",
                                             "start main=0 audio=1",
                                             "process frames=64 events=0 sidechain=0 main=0 audio=1",
                                             "on_main_thread main=1 audio=0",
                                             "save main=1 audio=0",
                                             "process frames=64 events=0 sidechain=0 main=0 audio=1",
                                             "stop main=0 audio=1",
                                             "deactivate main=1 audio=0",
                                             "destroy main=1 audio=0",
                                             "entry deinit" }));
}

TEST_F (ClapHostContract, ValuesSetBetweenBlocksArriveAtTheNextBlocksFirstSample)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto& gain = *instance->getParameters()[0];
    ASSERT_EQ (gain.getName (64), "Gain");
    EXPECT_EQ (instance->getBypassParameter(), instance->getParameters()[1]);
    EXPECT_EQ (gain.getText (gain.getDefaultValue(), 64), "1.00 x");

    instance->prepareToPlay (48000.0, 64);
    readLog();
    const auto input = noise (2, 200, 0.5f, 4);
    juce::AudioBuffer<float> block (2, 64);

    struct Case
    {
        std::vector<std::pair<int, float>> changes;   // parameter index, normalised value, in order
        int frames;
        juce::StringArray expected;
        float gain;
    };

    const Case cases[] {
        { { { 0, 0.25f }, { 1, 1.0f } }, 64, { "start main=0 audio=1", "process frames=64 events=2 7=0.5@0 9=1@0 sidechain=0 main=0 audio=1" }, 0.5f },
        { {}, 64, { "process frames=64 events=0 sidechain=0 main=0 audio=1" }, 0.5f },
        { { { 0, 0.75f }, { 0, 1.0f } }, 64, { "process frames=64 events=1 7=2@0 sidechain=0 main=0 audio=1" }, 2.0f },   // the last value set
        { { { 0, 0.5f } }, 200, { "process frames=64 events=1 7=1@0 sidechain=0 main=0 audio=1",                            // longer than prepared:
                                   "process frames=64 events=0 sidechain=0 main=0 audio=1",                                   // in pieces, the event
                                   "process frames=64 events=0 sidechain=0 main=0 audio=1",                                   // in the first
                                   "process frames=8 events=0 sidechain=0 main=0 audio=1" }, 1.0f },
        { { { 0, 0.25f } }, 0, {}, 0.5f },                                                                              // no frames: the value waits
        { {}, 64, { "process frames=64 events=1 7=0.5@0 sidechain=0 main=0 audio=1" }, 0.5f },                          // for the next block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, " + juce::String (c.changes.size()) + " changes");

        for (const auto& [index, value] : c.changes)
            instance->getParameters()[index]->setValueNotifyingHost (value);

        juce::AudioBuffer<float> buffer (2, c.frames);
        buffer.makeCopyOf (input);
        buffer.setSize (2, c.frames, true);
        process (*instance, buffer);
        auto seen = calls();
        seen.removeString ("on_main_thread main=1 audio=0");   // the probe's first block asks for it
        EXPECT_EQ (seen.joinIntoString ("\n"), c.expected.joinIntoString ("\n"));

        // The main input, copied aside, through the gain into the host's buffer.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i) * c.gain) << ch << " " << i;

        EXPECT_NEAR (gain.getValue(), c.gain / 2.0f, 1.0e-6f);
    }
}

TEST_F (ClapHostContract, AStateHoldsTheValuesSetBeforeItAndTheHostTakesALoadedOnesValues)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto& gain = *instance->getParameters()[0];

    // Inactive: flushed on the main thread; active: flush() is the audio thread's.
    gain.setValueNotifyingHost (0.25f);
    EXPECT_EQ (stateOf (*instance), "gain=0.5");
    EXPECT_EQ (calls(), juce::StringArray ({ "flush events=1 7=0.5@0 main=1 audio=0", "save main=1 audio=0" }));

    instance->prepareToPlay (48000.0, 64);
    readLog();
    gain.setValueNotifyingHost (1.0f);
    EXPECT_EQ (stateOf (*instance), "gain=2");
    EXPECT_EQ (calls(), juce::StringArray ({ "flush events=1 7=2@0 main=0 audio=1", "save main=1 audio=0" }));

    // Nothing set since: nothing to flush.
    EXPECT_EQ (stateOf (*instance), "gain=2");
    EXPECT_EQ (calls(), juce::StringArray ({ "save main=1 audio=0" }));

    // A state the plug-in loads: its values are the host's (the plug-in's
    // rescan); one it refuses changes nothing.
    for (const auto& [text, expected] : { std::pair { "gain=1.5", 0.75f }, std::pair { "volume=1", 0.75f } })
    {
        SCOPED_TRACE (text);
        instance->setStateInformation (text, static_cast<int> (std::strlen (text)));
        EXPECT_EQ (calls(), juce::StringArray ({ "load main=1 audio=0" }));
        EXPECT_NEAR (gain.getValue(), expected, 1.0e-6f);
        EXPECT_EQ (gain.getText (gain.getValue(), 64), "1.50 x");
    }

    // A value set after a load reaches the plug-in over it.
    gain.setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    process (*instance, block);
    EXPECT_TRUE (calls().contains ("process frames=64 events=1 7=0@0 sidechain=0 main=0 audio=1"));
}

TEST_F (ClapHostContract, InstancesShareTheModuleWhichIsInitialisedOnceAndUnloadedAfterTheLast)
{
    // A host of its own per instance, as HostedPlugin has.
    auto first = std::make_unique<PluginHost>();
    auto second = std::make_unique<PluginHost>();
    juce::String error;
    auto a = first->load (juce::File (KNAR_PROBE_CLAP), 48000.0, 64, error);
    ASSERT_NE (a, nullptr) << error;
    auto b = second->load (juce::File (KNAR_PROBE_CLAP), 48000.0, 64, error);
    ASSERT_NE (b, nullptr) << error;
    EXPECT_EQ (count ("entry init"), 1);

    a.reset();
    first.reset();

    // The other instance still runs on the module.
    b->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    process (*b, block);
    b->releaseResources();
    b.reset();
    EXPECT_EQ (count ("entry deinit"), 0);

    second.reset();
    EXPECT_EQ (count ("entry deinit"), 1);
}

//==============================================================================
TEST (ClapHost, TheClapsParametersAreTheVst3sWithTheSameIDsRangesAndTexts)
{
    KNAR_SKIP_WITHOUT_CLAP();
    auto clap = loadBuiltPlugin (2, 48000.0, 512, Format::clap);
    auto vst3 = loadBuiltPlugin (2, 48000.0, 512, Format::vst3);
    ASSERT_NE (clap, nullptr);
    ASSERT_NE (vst3, nullptr);

    for (const auto& id : HostedPlugin::parameterIDs())
    {
        SCOPED_TRACE (id);
        auto* c = dynamic_cast<juce::HostedAudioProcessorParameter*> (clap->findParameter (id));
        auto* v = dynamic_cast<juce::HostedAudioProcessorParameter*> (vst3->findParameter (id));
        ASSERT_NE (c, nullptr);
        ASSERT_NE (v, nullptr);

        EXPECT_EQ (c->getParameterID(), v->getParameterID());
        EXPECT_EQ (c->getName (64), v->getName (64));
        EXPECT_EQ (clap->getRange (id).describe(), vst3->getRange (id).describe());

        // The CLAP's texts carry the unit that the VST3 gives as a label.
        const auto withUnit = [&] (float normalised)
        {
            return v->getText (normalised, 64) + (v->getLabel().isEmpty() ? juce::String() : " " + v->getLabel());
        };

        EXPECT_EQ (c->getText (c->getDefaultValue(), 64), withUnit (v->getDefaultValue()));
        EXPECT_EQ (c->getText (0.0f, 64), withUnit (0.0f));
        EXPECT_EQ (c->getText (1.0f, 64), withUnit (1.0f));
    }

    EXPECT_EQ (clap->getInstance().getBypassParameter(), clap->findParameter ("bypass"));
    EXPECT_EQ (clap->getInstance().getLatencySamples(), 0);
    EXPECT_FALSE (clap->getInstance().acceptsMidi());
}

TEST (ClapHost, AStateMovesBetweenTheClapAndTheVst3BothWays)
{
    KNAR_SKIP_WITHOUT_CLAP();

    // The CLAP's state is the plug-in's block itself, which the VST3 takes.
    auto clap = loadBuiltPlugin (2, 48000.0, 512, Format::clap);
    auto vst3 = loadBuiltPlugin (2, 48000.0, 512, Format::vst3);
    ASSERT_NE (clap, nullptr);
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (clap->selectProgram (3).wasOk());
    ASSERT_TRUE (clap->setPlainValue ("makeup", 9.0).wasOk());

    juce::MemoryBlock clapState;
    clap->getInstance().getStateInformation (clapState);
    EXPECT_EQ (clapState.getSize(), 287u);
    EXPECT_EQ (StateBlock::detect (clapState), StateBlock::Wrapping::pluginBlock);

    ASSERT_TRUE (vst3->setPluginState (clapState).wasOk());
    vst3->settle();
    EXPECT_EQ (vst3->getPluginState(), clapState);
    EXPECT_NEAR (vst3->getPlainValue ("makeup"), 9.0, 1.0e-6);
    EXPECT_NEAR (vst3->getPlainValue ("threshold"), -22.0, 1.0e-6);

    // The VST3's own wrappings into a fresh CLAP: every value, and the host's
    // view of them follows.
    ASSERT_TRUE (vst3->selectProgram (1).wasOk());
    ASSERT_TRUE (vst3->setPlainValue ("mix", 55.0).wasOk());
    vst3->settle();
    juce::MemoryBlock hosting;
    vst3->getInstance().getStateInformation (hosting);

    for (const auto* form : { &hosting, &clapState })
    {
        auto fresh = loadBuiltPlugin (2, 48000.0, 512, Format::clap);
        ASSERT_NE (fresh, nullptr);
        ASSERT_TRUE (fresh->setPluginState (*form).wasOk());

        juce::MemoryBlock freshState, expected;
        fresh->getInstance().getStateInformation (freshState);
        ASSERT_TRUE (StateBlock::extractPluginBlock (*form, expected).wasOk());
        EXPECT_EQ (freshState, expected);

        auto* mix = fresh->findParameter ("mix");
        EXPECT_EQ (mix->getText (mix->getValue(), 64), form == &hosting ? "55.0 %" : "100.0 %");
    }
}

TEST (ClapHost, ABlockAllocatesNothingOnAnyThreadAndLocksOnlyForValueChanges)
{
    KNAR_SKIP_WITHOUT_CLAP();

    if (! CallCounter::countsAllocations())
        GTEST_SKIP() << "allocations are not counted in this build";

    auto plugin = loadBuiltPlugin (2, 48000.0, 512, Format::clap);
    ASSERT_NE (plugin, nullptr);
    auto material = dynamicMaterial (2, 48000, 48000.0);
    juce::Random random (3);

    for (int start = 0; start + 600 <= material.getNumSamples(); start += 600)
    {
        // Every other block after changes to every parameter; blocks longer
        // than the prepared 512 go in pieces. Each block on a thread new to
        // the plug-in, as a host's pool of audio threads may run them: what
        // a thread's first call would claim shows in every block.
        const auto withChanges = (start / 600) % 2 == 0;

        if (withChanges)
            for (const auto& id : HostedPlugin::parameterIDs())
                plugin->findParameter (id)->setValueNotifyingHost (random.nextFloat());

        juce::AudioBuffer<float> block (material.getArrayOfWritePointers(), 2, start, 600);
        struct { size_t allocations = 0, releases = 0, syscalls = 0, locks = 0; } counts;

        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            CallCounter counter;
            plugin->getInstance().processBlock (block, midi);
            counter.stop();
            counts = { counter.allocations, counter.releases, counter.syscalls, counter.locks };
        });
        audio.join();

        SCOPED_TRACE (juce::String (start) + (withChanges ? ", after changes" : ""));
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.releases, 0u);
        EXPECT_EQ (counts.syscalls, 0u);

        // The plug-in's parameters take their listener locks when a value changes, and only then.
        if (! withChanges && CallCounter::countsLocksAndSyscalls())
        {
            EXPECT_EQ (counts.locks, 0u);
        }
    }
}

TEST (ClapHost, AClapOfAnotherShapeShowsItsPortsAndIsNoZuvKnar)
{
    // Debian's zam-plugins ship their compressors as CLAPs: ZamCompX2 has a
    // side-chain input beside its main stereo ports.
    KNAR_SKIP_WITHOUT_CLAP();
    const juce::File zam ("/usr/lib/clap/ZamCompX2.clap");

    if (! zam.existsAsFile())
        GTEST_SKIP() << "zam-plugins' CLAPs are not installed";

    const auto info = runKnar ({ "info", zam.getFullPathName() });
    ASSERT_EQ (info.status, 0u) << info.output;

    for (const auto* expected : { "format     CLAP", "id         com.zamaudio.ZamCompX2", "audio inputs (2)", "Sidechain Input 1 ch",
                                  "audio outputs (1)", "note ports: none (no clap.note-ports)" })
        EXPECT_TRUE (info.output.contains (expected)) << expected << "\n" << info.output;

    // Audio through its main ports, silence into the side chain.
    PluginHost host;
    juce::String error;
    auto instance = host.load (zam, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    auto buffer = noise (2, 1024, 0.5f);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 1024), 0.1f);

    EXPECT_EQ (HostedPlugin::load (zam, 48000.0, 512, 2, error), nullptr);
    EXPECT_TRUE (error.contains ("is it ZUV KNAR?")) << error;
}

} // namespace knar::test
