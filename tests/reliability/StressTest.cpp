// The concurrency stress test, in-process: KnarProcessor driven from the audio,
// message and automation threads at once (see StressHarness). Built with
// ThreadSanitizer in CI; in plain builds it also checks, block by block, that
// the audio thread never allocates, locks or calls the kernel.

#include "tests/reliability/StressHarness.h"

#include "plugin/StateReader.h"

namespace knar::test
{

class StressTest : public ProcessorTest
{
protected:
    static constexpr bool isThreadSanitized()
    {
       #if defined (__SANITIZE_THREAD__)
        return true;
       #elif defined (__has_feature)
        return __has_feature (thread_sanitizer);
       #else
        return false;
       #endif
    }

    /** Seconds to run; KNAR_STRESS_SECONDS overrides it for longer runs. */
    static double stressSeconds()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KNAR_STRESS_SECONDS", {});
        return fromEnvironment.isNotEmpty() ? fromEnvironment.getDoubleValue() : 4.0;
    }

    /** Every parameter's plain value agrees between the parameter object, the
        engine's raw handle and a saved state block. */
    void expectConsistentState (KnarProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto tree = StateReader::read (block.getData(), block.getSize());
        ASSERT_TRUE (tree.isValid());

        for (const auto* id : { "threshold", "ratio", "attack", "release", "makeup", "mix", "bypass" })
        {
            auto* param = p.apvts.getParameter (id);
            const auto plain = param->convertFrom0to1 (param->getValue());
            const auto raw = p.apvts.getRawParameterValue (id)->load();
            const auto child = tree.getChildWithProperty ("id", id);

            EXPECT_TRUE (std::isfinite (raw)) << id;
            EXPECT_GE (raw, param->getNormalisableRange().start) << id;
            EXPECT_LE (raw, param->getNormalisableRange().end) << id;
            EXPECT_FLOAT_EQ (raw, plain) << id;
            ASSERT_TRUE (child.isValid()) << id;
            EXPECT_FLOAT_EQ (static_cast<float> (child["value"]), raw) << id;
        }

        // The block restores to the same values and saves to the same bytes.
        KnarProcessor copy;
        copy.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        juce::MemoryBlock again;
        copy.getStateInformation (again);
        EXPECT_EQ (again, block);
    }
};

TEST_F (StressTest, AudioEditorProgramsStateAndAutomationAtOnce)
{
    for (const auto numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels == 2 ? "stereo" : "mono");
        processor = std::make_unique<KnarProcessor>();

        if (numChannels == 1)
        {
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (processor->setBusesLayout (layout));
        }

        prepare (48000.0, 512);

        StressOptions options;
        options.seconds = stressSeconds() / 2.0;
        options.numChannels = numChannels;
        const auto report = runStress (*processor, options);
        std::cout << describe (report) << std::endl;

        expectEveryThreadDidItsPart (report);

        // The audio thread stays real-time safe under all of it. (Not under
        // ThreadSanitizer, whose runtime allocates on its own account.)
        if (! isThreadSanitized())
        {
            EXPECT_EQ (report.blocksWithAllocations, 0) << report.firstDirtyBlock;
        }

        if (RealtimeGuard::lockAndSyscallCounting())
        {
            EXPECT_EQ (report.blocksWithLocks, 0) << report.firstDirtyBlock;
            EXPECT_EQ (report.blocksWithSyscalls, 0) << report.firstDirtyBlock;
        }

        expectConsistentState (*processor);

        // And it still compresses: a loud steady block gets reduced.
        set ("bypass", 0.0f);
        set ("threshold", -30.0f);
        set ("ratio", 10.0f);
        auto loud = constant (numChannels, 4800, 0.9f);
        process (loud);
        EXPECT_GT (processor->meterLevels.gainReductionDb.load(), 10.0f);
    }
}

} // namespace knar::test
