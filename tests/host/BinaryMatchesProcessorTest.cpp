// The VST3 binary against the processor built into this test: the same input
// and the same parameter changes at the same block boundaries must give the
// same output, so nothing in the wrapper or the hosting changes the sound.

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

namespace knar::test
{

namespace
{
    // One parameter change in plain units, set on both the hosted binary and the in-process
    // processor before block `block` is processed.
    struct Change
    {
        int block;
        const char* id;
        float plainValue;
    };

    // `name` also becomes the test's name through the lambda at the end of
    // INSTANTIATE_TEST_SUITE_P, so it must be unique among the scenarios and usable in a test
    // name.
    struct Scenario
    {
        const char* name;
        int numChannels;
        double rate;
        int blockSize;
        std::vector<Change> changes;
    };
}

class BinaryMatchesProcessor : public ProcessorTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P (BinaryMatchesProcessor, SameInputSameChangesSameOutput)
{
    const auto& scenario = GetParam();

    juce::String error;
    auto hosted = HostedPlugin::load (PluginHost::builtBundle(), scenario.rate, scenario.blockSize,
                                      scenario.numChannels, error);
    ASSERT_NE (hosted, nullptr) << error;

    juce::AudioProcessor::BusesLayout layout;
    // A channel count of 1 gives mono; any other count gives stereo.
    const auto channelSet = scenario.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    // The processor is given the same layout before prepare(), so both sides run with the same
    // channel count, rate and block size.
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare (scenario.rate, scenario.blockSize);

    // Half a second, rounded down to whole blocks: 48000 * 0.5 / 512 gives 46 blocks, and 96000 *
    // 0.5 / 4096 gives 11. The input is made exactly that long, so no partial block is left over.
    const auto numBlocks = static_cast<int> (scenario.rate * 0.5) / scenario.blockSize;
    const auto input = dynamicMaterial (scenario.numChannels, numBlocks * scenario.blockSize, scenario.rate, 4);
    auto viaBinary = input, inProcess = input;

    for (int b = 0; b < numBlocks; ++b)
    {
        // Changes for the same block are applied in list order. A change whose block is at or past
        // numBlocks is never applied.
        for (const auto& change : scenario.changes)
        {
            if (change.block != b)
                continue;

            // A rejected id or value stops the test here, before the two sides can drift apart.
            ASSERT_TRUE (hosted->setPlainValue (change.id, change.plainValue).wasOk()) << change.id;
            set (change.id, change.plainValue);
        }

        // Both views alias this block's range of the full buffers, so each side processes in place
        // and the whole rendered signal is left for comparison.
        juce::AudioBuffer<float> a (viaBinary.getArrayOfWritePointers(), scenario.numChannels, b * scenario.blockSize, scenario.blockSize);
        juce::AudioBuffer<float> p (inProcess.getArrayOfWritePointers(), scenario.numChannels, b * scenario.blockSize, scenario.blockSize);
        hosted->process (a);
        process (p);
    }

    float worst = 0.0f, changed = 0.0f;

    for (int ch = 0; ch < scenario.numChannels; ++ch)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            worst = juce::jmax (worst, std::abs (viaBinary.getSample (ch, i) - inProcess.getSample (ch, i)));
            changed = juce::jmax (changed, std::abs (input.getSample (ch, i) - inProcess.getSample (ch, i)));
        }
    }

    // Bit-exact equality is required, with no tolerance.
    EXPECT_EQ (worst, 0.0f);
    EXPECT_GT (changed, 0.01f);  // the comparison is of processed audio, not of two copies of the input
}

INSTANTIATE_TEST_SUITE_P (Scenarios, BinaryMatchesProcessor, ::testing::Values (
    Scenario { "defaults_then_automation", 2, 48000.0, 512,
               { { 0, "threshold", -30.0f }, { 5, "ratio", 8.0f }, { 9, "makeup", 6.0f }, { 12, "mix", 40.0f },
                 { 20, "attack", 1.0f }, { 20, "release", 600.0f }, { 30, "bypass", 1.0f }, { 34, "bypass", 0.0f } } },
    Scenario { "mono_small_blocks", 1, 44100.0, 64,
               { { 0, "threshold", -40.0f }, { 0, "ratio", 20.0f }, { 100, "threshold", -10.0f }, { 200, "makeup", 24.0f } } },
    Scenario { "high_rate_large_blocks", 2, 96000.0, 4096,
               { { 0, "threshold", -24.0f }, { 3, "mix", 0.0f }, { 6, "mix", 100.0f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace knar::test
