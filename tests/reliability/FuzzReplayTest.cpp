// Replays the state fuzzer's seed corpus and every input it ever failed on
// (fuzz/regressions) through the same checks, in every build of the tests.

#include "tests/TestHelpers.h"

#include "fuzz/StateFuzzing.h"

#include <optional>

namespace knar::test
{
namespace
{
    struct CounterMeter final : AllocationMeter
    {
        std::optional<AllocationCounter> counter;

        void start() override { counter.emplace(); }

        std::size_t stop() override
        {
            const auto bytes = counter->bytes();
            counter.reset();
            return bytes;
        }
    };

    juce::Array<juce::File> blocksIn (const char* folder)
    {
        auto files = juce::File (KNAR_FUZZ_DIR).getChildFile (folder).findChildFiles (juce::File::findFiles, false);
        files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWith (".") || f.hasFileExtension ("md"); });
        files.sort();
        return files;
    }

    void replay (const char* folder)
    {
        CounterMeter meter;

        for (const auto& file : blocksIn (folder))
        {
            juce::MemoryBlock block;
            ASSERT_TRUE (file.loadFileAsData (block)) << file.getFileName();

            const auto problem = checkStateBlock (static_cast<const std::uint8_t*> (block.getData()), block.getSize(),
                                                  AllocationCounter::available() ? &meter : nullptr);
            EXPECT_TRUE (problem.isEmpty()) << file.getFileName() << ": " << problem;
        }
    }
}

TEST (FuzzReplay, TheSeedCorpusPassesTheFuzzersChecks)
{
    ASSERT_GE (blocksIn ("corpus").size(), 20);
    replay ("corpus");
}

TEST (FuzzReplay, EveryRegressionPassesTheFuzzersChecks)
{
    replay ("regressions");
}

TEST (FuzzReplay, TheCorpusSpeaksThePluginsFormat)
{
    // The generated seed for a fresh instance has the shape of what one saves,
    // so the seeds start the fuzzer on the real format. (The values may differ
    // in the last bits: the framework holds a default as it maps it to 0..1
    // and back.)
    KnarProcessor fresh;
    juce::MemoryBlock saved;
    fresh.getStateInformation (saved);

    juce::MemoryBlock seed;
    ASSERT_TRUE (juce::File (KNAR_FUZZ_DIR).getChildFile ("corpus/valid-fresh").loadFileAsData (seed));
    ASSERT_EQ (seed.getSize(), saved.getSize());

    const auto expected = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    const auto actual = juce::ValueTree::readFromData (seed.getData(), seed.getSize());
    ASSERT_EQ (actual.getType(), expected.getType());
    ASSERT_EQ (actual.getNumChildren(), expected.getNumChildren());

    for (int i = 0; i < expected.getNumChildren(); ++i)
    {
        EXPECT_EQ (actual.getChild (i)["id"], expected.getChild (i)["id"]) << i;
        EXPECT_NEAR (static_cast<double> (actual.getChild (i)["value"]),
                     static_cast<double> (expected.getChild (i)["value"]), 1.0e-5) << i;
    }
}

} // namespace knar::test
