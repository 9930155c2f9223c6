// The whole call a DAW makes into the built plugin binaries, counted with
// nothing excluded: the VST3's process() through the VST3 interfaces alone,
// and the LV2's run() through lilv. In every layout, block size, buffer
// arrangement and kind of change a host sends with a block, the call
// allocates nothing, frees nothing and makes no system call. It takes the
// plugin wrapper's callback lock once, and, for each parameter whose value the
// block changes, the locks JUCE's parameter classes take to tell the
// parameter's listeners: two for each of the plugin's parameters (the
// parameter's listener lock and the parameter tree's), one for each of the
// wrapper's own (the VST3's program and host bypass). Exactly these: a count
// of zero would mean the counter no longer sees the binary's calls.

#include "tests/CallCounter.h"
#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"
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

        size_t expectedLocks() const { return static_cast<size_t> (1 + 2 * ofPlugin + ofWrapper); }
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

            input = BareHostMaterial (GetParam(), maxBlock * 4, 48000.0);
            output = BareHostMaterial (GetParam(), maxBlock * 4, 48000.0);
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

        static constexpr int maxBlock = 4096;
        std::unique_ptr<BareVst3Host> host;
        std::vector<ParamID> ids;
        ParamID hostBypassId = 0, programId = 0;
        BareHostMaterial input, output;
    };
}

TEST_P (BareVst3RealtimeTest, ProcessAllocatesNothingAndTakesOnlyTheLocksItMust)
{
    const auto numChannels = GetParam();

    for (const auto frames : { 1, 32, 64, 512, 4096 })
    {
        for (const auto inPlace : { false, true })
        {
            for (const auto changes : { Changes::none, Changes::parameters, Changes::program,
                                        Changes::pluginBypass, Changes::hostBypass })
            {
                SCOPED_TRACE (std::to_string (numChannels) + " channels, " + std::to_string (frames) + " frames, "
                              + (inPlace ? "in place, " : "separate buffers, ") + nameOf (changes));

                // Each kind of change has been made once before: the steady state is what counts.
                for (int block = 0; block < 12; ++block)
                {
                    const auto changed = queue (changes, block);
                    auto* const* in = input.channelsAt ((block * frames) % maxBlock);
                    auto* const* out = inPlace ? in : output.channelsAt (0);

                    CallCounter calls;
                    const auto result = host->process (in, out, frames);
                    calls.stop();

                    ASSERT_EQ (result, Steinberg::kResultOk);

                    if (block < 2)
                        continue;

                    EXPECT_EQ (calls.allocations, 0u) << describe (calls);
                    EXPECT_EQ (calls.releases, 0u) << describe (calls);
                    EXPECT_EQ (calls.syscalls, 0u) << describe (calls);
                    EXPECT_EQ (calls.locks, changed.expectedLocks()) << describe (calls);
                }
            }
        }
    }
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

            input = BareHostMaterial (GetParam(), maxBlock * 4, 48000.0);
            output = BareHostMaterial (GetParam(), maxBlock * 4, 48000.0);
        }

        static std::string parameter (const char* id) { return std::string (KNAR_LV2_URI) + ":" + id; }

        /** Queues or makes what the block carries. */
        Changed prepareBlock (Changes changes, int block)
        {
            const auto flip = (block % 2) == 0;

            switch (changes)
            {
                case Changes::none:
                    return {};

                case Changes::parameters:
                    host->queuePatchSet (parameter ("threshold"), flip ? -24.0f : -18.0f);
                    host->queuePatchSet (parameter ("makeup"), flip ? 6.0f : 0.0f);
                    host->queuePatchSet (parameter ("mix"), flip ? 70.0f : 100.0f);
                    return { 3, 0 };

                case Changes::program:
                    // A preset is state, restored on the host's main thread between
                    // runs; the run after it tells the host the new values.
                    EXPECT_TRUE (host->applyPreset (host->presetLabels()[static_cast<size_t> (block % 5)]));
                    return {};

                case Changes::pluginBypass:
                    host->queuePatchSet (parameter ("bypass"), flip ? 1.0f : 0.0f);
                    return { 1, 0 };

                case Changes::hostBypass:
                    EXPECT_TRUE (host->setControl ("enabled", flip ? 0.0f : 1.0f));
                    return {};
            }

            return {};
        }

        static constexpr int maxBlock = 4096;
        std::unique_ptr<BareLv2Host> host;
        BareHostMaterial input, output;
    };
}

TEST_P (BareLv2RealtimeTest, RunAllocatesNothingAndTakesOnlyTheLocksItMust)
{
    const auto numChannels = GetParam();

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
                    const auto changed = prepareBlock (changes, block);
                    auto* const* in = input.channelsAt ((block * frames) % maxBlock);
                    auto* const* out = inPlace ? in : output.channelsAt (0);

                    CallCounter calls;
                    host->run (in, out, frames);
                    calls.stop();

                    if (block < 2)
                        continue;

                    // The run after a preset tells the host the values the preset changed.
                    if (changes == Changes::program)
                    {
                        EXPECT_FALSE (host->lastOutputPatchSets().empty());
                    }

                    EXPECT_EQ (calls.allocations, 0u) << describe (calls);
                    EXPECT_EQ (calls.releases, 0u) << describe (calls);
                    EXPECT_EQ (calls.syscalls, 0u) << describe (calls);
                    EXPECT_EQ (calls.locks, changed.expectedLocks()) << describe (calls);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo, BareLv2RealtimeTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });

} // namespace knar::test
