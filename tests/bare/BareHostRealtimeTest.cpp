// The whole call a DAW makes into the built plugin binaries, counted with
// nothing excluded: the VST3's process() through the VST3 interfaces alone,
// the LV2's run() through lilv and the CLAP's process() through CLAP's
// headers. In every layout, block size, buffer arrangement and kind of change
// a host sends with a block, the call allocates nothing, frees nothing and
// makes no system call. It takes JUCE's VST3 wrapper's callback lock once
// (the LV2's and the CLAP's own entries take none), and,
// for each parameter whose value the block changes, the locks JUCE's
// parameter classes take to tell the parameter's listeners: two for each of
// the plugin's parameters (the parameter's listener lock and the parameter
// tree's), one for each of the VST3 wrapper's own (its program and host
// bypass). Exactly these: a count of zero where locks are due would mean the
// counter no longer sees the binary's calls.

#include "tests/CallCounter.h"
#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"
#if KNAR_HAS_CLAP
 #include "tests/bare/BareClapHost.h"
#endif
#include "tests/bare/BareVst3Host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace knar::test
{
namespace
{
    using Steinberg::Vst::ParamID;
    using Steinberg::Vst::ParameterInfo;

    /** What a block carries besides audio. */
    enum class Changes { none, parameters, program, pluginBypass, hostBypass };

    /** The parameters whose values a block changes, by their owner. */
    struct Changed
    {
        int ofPlugin = 0;    // the plugin's own parameters (a parameter tree's)
        int ofWrapper = 0;   // the wrapper's: the VST3's program and host bypass parameters
        int callbackLocks = 1;   // JUCE's VST3 wrapper holds the processor's callback lock for the call

        size_t expectedLocks() const { return static_cast<size_t> (callbackLocks + 2 * ofPlugin + ofWrapper); }
    };

    const char* nameOf (Changes c)
    {
        switch (c)
        {
            case Changes::none:         return "nothing";
            case Changes::parameters:   return "three parameter changes";
            case Changes::program:      return "a program change";
            case Changes::pluginBypass: return "the plugin's bypass toggled";
            case Changes::hostBypass:   return "the host's bypass toggled";
        }

        return "";
    }

    std::string describe (const CallCounter& c)
    {
        std::ostringstream text;
        text << c.allocations << " allocations, " << c.releases << " frees, " << c.locks << " locks, "
             << c.syscalls << " system calls; calls:";

        for (int i = 0; i < std::min (c.numEvents, CallCounter::maxEvents); ++i)
            text << " " << c.events[static_cast<size_t> (i)].name;

        return text.str();
    }

    constexpr int maxBlock = 4096;

    /** Every case of one layout through one host: block sizes of 1 to 4096
        frames, separate and in-place buffers, and blocks carrying each kind of
        change, twelve blocks each; from the third block on (each kind of change
        has been made before), every call is counted whole. `prepare (changes,
        block)` queues what a block carries and returns what it changes;
        `call (in, out, frames)` makes the host's call and says whether the
        plugin took it; `afterCall (changes)` checks what the call left. */
    template <typename Prepare, typename Call, typename AfterCall>
    void expectEveryCallClean (int numChannels, Prepare&& prepare, Call&& call, AfterCall&& afterCall)
    {
        BareHostMaterial input (numChannels, maxBlock * 4, 48000.0), output (numChannels, maxBlock, 48000.0, 2);

        for (const auto frames : { 1, 32, 64, 512, 4096 })
        {
            for (const auto inPlace : { false, true })
            {
                for (const auto changes : { Changes::none, Changes::parameters, Changes::program,
                                            Changes::pluginBypass, Changes::hostBypass })
                {
                    SCOPED_TRACE (std::to_string (numChannels) + " channels, " + std::to_string (frames) + " frames, "
                                  + (inPlace ? "in place, " : "separate buffers, ") + nameOf (changes));

                    for (int block = 0; block < 12; ++block)
                    {
                        const auto changed = prepare (changes, block);
                        auto* const* in = input.channelsAt ((block * frames) % maxBlock);
                        auto* const* out = inPlace ? in : output.channelsAt (0);

                        CallCounter calls;
                        const auto taken = call (in, out, frames);
                        calls.stop();

                        ASSERT_TRUE (taken);

                        if (block < 2)
                            continue;

                        afterCall (changes);
                        EXPECT_EQ (calls.allocations, 0u) << describe (calls);
                        EXPECT_EQ (calls.releases, 0u) << describe (calls);
                        EXPECT_EQ (calls.syscalls, 0u) << describe (calls);
                        EXPECT_EQ (calls.locks, changed.expectedLocks()) << describe (calls);
                    }
                }
            }
        }
    }

    //==============================================================================
    class BareVst3RealtimeTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            if (! CallCounter::countsLocksAndSyscalls())
                GTEST_SKIP() << "locks and system calls are not counted in a sanitizer build";

            host = std::make_unique<BareVst3Host> (KNAR_VST3_BUNDLE, BareVst3Host::Setup { GetParam(), 48000.0, maxBlock });
            ASSERT_TRUE (host->isReady()) << host->error();

            for (const auto* title : { "Threshold", "Makeup", "Mix", "Bypass" })
            {
                const auto id = host->idOf (title);
                ASSERT_TRUE (id.has_value()) << title;
                ids.push_back (*id);
            }

            const auto hostBypass = host->idWithFlag (ParameterInfo::kIsBypass);
            const auto program = host->idWithFlag (ParameterInfo::kIsProgramChange);
            ASSERT_TRUE (hostBypass && program);
            hostBypassId = *hostBypass;
            programId = *program;
        }

        /** Queues what the block carries. */
        Changed queue (Changes changes, int block)
        {
            const auto flip = (block % 2) == 0;
            const auto [threshold, makeup, mix, bypass] = std::array<ParamID, 4> { ids[0], ids[1], ids[2], ids[3] };

            switch (changes)
            {
                case Changes::none:
                    return {};

                case Changes::parameters:
                    host->queueChange (threshold, flip ? 0.5 : 0.6);
                    host->queueChange (makeup, flip ? 0.25 : 0.0, 3);
                    host->queueChange (mix, flip ? 0.7 : 1.0);
                    return { 3, 0 };

                case Changes::program:
                    host->queueChange (programId, (block % 5) / 4.0);
                    return { 0, 1 };

                case Changes::pluginBypass:
                    host->queueChange (bypass, flip ? 1.0 : 0.0);
                    return { 1, 0 };

                case Changes::hostBypass:
                    host->queueChange (hostBypassId, flip ? 1.0 : 0.0);
                    return { 0, 1 };
            }

            return {};
        }

        std::unique_ptr<BareVst3Host> host;
        std::vector<ParamID> ids;
        ParamID hostBypassId = 0, programId = 0;
    };
}

TEST_P (BareVst3RealtimeTest, ProcessAllocatesNothingAndTakesOnlyTheLocksItMust)
{
    expectEveryCallClean (GetParam(),
                          [this] (Changes changes, int block) { return queue (changes, block); },
                          [this] (float* const* in, float* const* out, int frames)
                          { return host->process (in, out, frames) == Steinberg::kResultOk; },
                          [] (Changes) {});
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, BareVst3RealtimeTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });

//==============================================================================
namespace
{
    class BareLv2RealtimeTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            if (! KNAR_HAS_LV2)
                GTEST_SKIP() << "this build makes no LV2";

            if (! CallCounter::countsLocksAndSyscalls())
                GTEST_SKIP() << "locks and system calls are not counted in a sanitizer build";

            host = std::make_unique<BareLv2Host> (BareLv2Host::Setup { KNAR_LV2_URI, KNAR_LV2_BUNDLE, GetParam(),
                                                                       48000.0, maxBlock });
            ASSERT_TRUE (host->isReady()) << host->error();
            ASSERT_EQ (host->presetLabels().size(), 5u);
        }

        /** Sets the control ports or restores what the block carries. Every
            parameter is a control port, the plugin's bypass the host's enabled
            switch: the plugin's bypass and the host's are one port. */
        Changed prepareBlock (Changes changes, int block)
        {
            const auto flip = (block % 2) == 0;

            switch (changes)
            {
                case Changes::none:
                    return { 0, 0, 0 };

                case Changes::parameters:
                    EXPECT_TRUE (host->setControl ("threshold", flip ? -24.0f : -18.0f));
                    EXPECT_TRUE (host->setControl ("makeup", flip ? 6.0f : 0.0f));
                    EXPECT_TRUE (host->setControl ("mix", flip ? 70.0f : 100.0f));
                    return { 3, 0, 0 };

                case Changes::program:
                    // A preset is restored on the host's main thread between runs:
                    // its port values and its program. The run after it finds the
                    // ports holding what the restore already set.
                    EXPECT_TRUE (host->applyPreset (host->presetLabels()[static_cast<size_t> (block % 5)]));
                    return { 0, 0, 0 };

                case Changes::pluginBypass:
                case Changes::hostBypass:
                    EXPECT_TRUE (host->setControl ("enabled", flip ? 0.0f : 1.0f));
                    return { 1, 0, 0 };
            }

            return {};
        }

        std::unique_ptr<BareLv2Host> host;
    };
}

TEST_P (BareLv2RealtimeTest, RunAllocatesNothingAndTakesOnlyTheLocksItMust)
{
    expectEveryCallClean (GetParam(),
                          [this] (Changes changes, int block) { return prepareBlock (changes, block); },
                          [this] (float* const* in, float* const* out, int frames)
                          {
                              host->run (in, out, frames);
                              return true;
                          },
                          [this] (Changes changes)
                          {
                              // A preset sets the ports it carries, which then stand.
                              if (changes == Changes::program)
                              {
                                  EXPECT_NE (host->control ("threshold"), -18.0f);
                              }
                          });
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, BareLv2RealtimeTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });

//==============================================================================
#if KNAR_HAS_CLAP
namespace
{
    class BareClapRealtimeTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            if (! CallCounter::countsLocksAndSyscalls())
                GTEST_SKIP() << "locks and system calls are not counted in a sanitizer build";

            host = std::make_unique<BareClapHost> (BareClapHost::Setup { KNAR_CLAP_FILE, {}, GetParam(), 48000.0, maxBlock });
            ASSERT_TRUE (host->isReady()) << host->error();

            for (const auto* name : { "Threshold", "Makeup", "Mix", "Bypass" })
            {
                const auto info = host->parameterNamed (name);
                ASSERT_TRUE (info.has_value()) << name;
                ids.push_back (info->id);
            }
        }

        /** Queues the events the block carries (a CLAP has no programs: none
            then; the plug-in's bypass is the host's). */
        Changed queue (Changes changes, int block)
        {
            const auto flip = (block % 2) == 0;

            switch (changes)
            {
                case Changes::none:
                case Changes::program:
                    return { 0, 0, 0 };

                case Changes::parameters:
                    host->queueValue (ids[0], flip ? -24.0 : -18.0);
                    host->queueValue (ids[1], flip ? 6.0 : 0.0, 3);
                    host->queueValue (ids[2], flip ? 70.0 : 100.0);
                    return { 3, 0, 0 };

                case Changes::pluginBypass:
                case Changes::hostBypass:
                    host->queueValue (ids[3], flip ? 1.0 : 0.0);
                    return { 1, 0, 0 };
            }

            return {};
        }

        std::unique_ptr<BareClapHost> host;
        std::vector<clap_id> ids;
    };
}

TEST_P (BareClapRealtimeTest, ProcessAllocatesNothingAndTakesOnlyTheLocksItMust)
{
    expectEveryCallClean (GetParam(),
                          [this] (Changes changes, int block) { return queue (changes, block); },
                          [this] (float* const* in, float* const* out, int frames)
                          { return host->process (in, out, frames) == CLAP_PROCESS_CONTINUE; },
                          [this] (Changes) { EXPECT_TRUE (host->takeOutputEvents().empty()); });
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, BareClapRealtimeTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });
#endif

} // namespace knar::test
