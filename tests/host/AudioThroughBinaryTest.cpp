// Audio through the built VST3 binary: the static curve, mix and bypass, and
// the robustness checks a validator such as pluginval makes.

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/Renderer.h"
#include "tests/TestHelpers.h"
#include "tests/host/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace knar::test
{

/** Every sample is finite and none is denormal. */
static ::testing::AssertionResult allSamplesAreNormal (const juce::AudioBuffer<float>& buffer)
{
    // Stops at the first bad sample and reports its channel and index.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (ch, i);

            // Zero is FP_ZERO, so silence passes; NaN and infinities fail isfinite.
            if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << x;
        }

    return ::testing::AssertionSuccess();
}

// Largest absolute difference from sample `from` on, over a's channels and length. b must be at
// least as large as a. Identical buffers give 0.
static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float result = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            result = juce::jmax (result, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return result;
}

//==============================================================================
TEST (AudioThroughBinary, StaticCurveAtThresholdMinus18AndRatio3)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->setPlainValue ("threshold", -18.0).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("ratio", 3.0).wasOk());
    plugin->settle();

    // A steady level: the peak envelope settles on it exactly.
    const std::pair<float, float> expected[] { { -21.0f, 0.0f }, { -18.0f, 0.5f }, { -15.0f, 2.0f },
                                               { -6.0f, 8.0f },  { 0.0f, 12.0f },  { -40.0f, 0.0f } };

    // Above the threshold the reduction is (level − threshold) × (1 − 1/3): for example −6 dB
    // gives 12 × 2/3 = 8 dB and 0 dB gives 12. At −18 dB the table expects 0.5 dB rather than 0,
    // and −21 dB and −40 dB expect none.
    for (const auto& [levelDb, reductionDb] : expected)
    {
        SCOPED_TRACE (levelDb);
        // Releasing and preparing again starts each level from a fresh envelope, so no level
        // inherits the previous one's gain.
        plugin->getInstance().releaseResources();
        plugin->prepare (48000.0, 512);

        const auto level = juce::Decibels::decibelsToGain (levelDb);
        // Half a second at 48 kHz, long enough for the envelope to settle on the constant level.
        juce::AudioBuffer<float> buffer (2, 24000);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, buffer.getNumSamples());

        Renderer::process (*plugin, buffer);

        // The reduction is read from the last sample as input over output, in dB.
        const auto out = buffer.getSample (1, buffer.getNumSamples() - 1);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level / out), reductionDb, 0.01f);
        // Both channels get the same gain, because the input is the same on both.
        EXPECT_EQ (buffer.getSample (0, buffer.getNumSamples() - 1), out);
    }
}

TEST (AudioThroughBinary, RatioOneAndMixZeroLeaveTheInputAlone)
{
    const auto input = noise (2, 9600, 0.9f, 3);

    for (const auto* id : { "ratio", "mix" })
    {
        SCOPED_TRACE (id);
        auto plugin = loadBuiltPlugin();
        ASSERT_NE (plugin, nullptr);
        // At −60 dB everything in the noise is over the threshold, so only ratio 1 or mix 0 can
        // leave it unchanged.
        ASSERT_TRUE (plugin->setPlainValue ("threshold", -60.0).wasOk());
        ASSERT_TRUE (plugin->setPlainValue (id, std::strcmp (id, "ratio") == 0 ? 1.0 : 0.0).wasOk());
        plugin->settle();

        auto buffer = input;
        Renderer::process (*plugin, buffer);
        EXPECT_LE (maxDifference (buffer, input), 1.0e-6f);
    }
}

TEST (AudioThroughBinary, BypassFadesToTheExactInputWithin10ms)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->setPlainValue ("threshold", -40.0).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("makeup", 6.0).wasOk());
    plugin->settle();

    // Compressing first, so the input and the processed output differ.
    auto warmUp = noise (2, 4800, 0.8f, 11);
    const auto warmUpInput = warmUp;
    Renderer::process (*plugin, warmUp);
    // Checks that the compressor is really acting before bypass, so the fade test below means
    // something.
    ASSERT_GT (maxDifference (warmUp, warmUpInput), 0.05f);

    ASSERT_TRUE (plugin->setPlainValue ("bypass", 1.0).wasOk());
    const auto input = noise (2, 4800, 0.8f, 12);
    auto buffer = input;
    Renderer::process (*plugin, buffer);

    // 480 samples of fade at 48 kHz, then the input bit for bit.
    EXPECT_GT (maxDifference (buffer, input, 0), 0.0f);
    // 10 ms at 48 kHz is 480 samples, and from there the output must equal the input exactly.
    EXPECT_EQ (maxDifference (buffer, input, 480), 0.0f);
}

//==============================================================================
TEST (HostRobustness, EveryRateAndBlockSizeGivesNormalNumbers)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->setPlainValue ("threshold", -36.0).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("ratio", 8.0).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("makeup", 12.0).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("mix", 80.0).wasOk());
    plugin->settle();

    // Four rates times five block sizes, including the odd sizes 1 and 7, each run on a freshly
    // prepared instance.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto block : { 1, 7, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            plugin->getInstance().releaseResources();
            plugin->prepare (rate, block);

            // Noise, then a tail of near-silence in which denormals would appear.
            auto buffer = noise (2, 8192, 0.7f, static_cast<juce::int64> (rate) + block);
            // The second half fades from 1 to 1e-30 over 4096 samples, into the range where
            // decaying state could go subnormal.
            buffer.applyGainRamp (4096, 4096, 1.0f, 1.0e-30f);
            Renderer::process (*plugin, buffer);
            EXPECT_TRUE (allSamplesAreNormal (buffer));
        }
    }
}

TEST (HostRobustness, PreparingTwiceWithoutReleaseIsLikePreparingOnce)
{
    const auto input = noise (2, 9600, 0.5f, 5);

    auto twice = loadBuiltPlugin();
    auto once = loadBuiltPlugin();
    ASSERT_NE (twice, nullptr);
    ASSERT_NE (once, nullptr);

    for (auto* plugin : { twice.get(), once.get() })
    {
        ASSERT_TRUE (plugin->setPlainValue ("threshold", -30.0).wasOk());
        plugin->settle();
    }

    // Prepared twice with no release in between, ending on the same rate and block size that
    // `once` gets after a release.
    twice->prepare (44100.0, 256);
    twice->prepare (96000.0, 128);
    once->getInstance().releaseResources();
    once->prepare (96000.0, 128);

    auto a = input, b = input;
    Renderer::process (*twice, a);
    Renderer::process (*once, b);

    EXPECT_TRUE (allSamplesAreNormal (a));
    // The two outputs must match bit for bit, not just closely.
    EXPECT_EQ (maxDifference (a, b), 0.0f);
}

TEST (HostRobustness, RandomAutomationBetween32SampleSubBlocks)
{
    auto plugin = loadBuiltPlugin (2, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // A fixed seed makes the automation sequence the same on every run.
    juce::Random random (99);
    const auto& parameters = plugin->getInstance().getParameters();
    auto input = noise (2, 48000, 0.9f, 21);
    auto buffer = input;

    for (int offset = 0; offset < buffer.getNumSamples(); offset += 32)
    {
        // Any of the seven, and now and then the host's bypass or the program.
        auto* param = parameters[random.nextInt (random.nextInt (20) == 0 ? parameters.size() : 7)];
        // nextFloat lies in [0, 1), which is the normalised range setValueNotifyingHost takes.
        param->setValueNotifyingHost (random.nextFloat());

        // A view onto the buffer's own channels at this offset, so the output is written back in
        // place; 48000 / 32 gives exactly 1500 blocks.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, offset, 32);
        plugin->process (block);
    }

    EXPECT_TRUE (allSamplesAreNormal (buffer));

    // Nothing beyond the largest make-up (24 dB) of the input's peak.
    EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()),
               input.getMagnitude (0, input.getNumSamples()) * juce::Decibels::decibelsToGain (24.0f) * 1.001f);
}

TEST (HostRobustness, MonoRunsLikeOneChannelOfStereo)
{
    auto mono = loadBuiltPlugin (1);
    auto stereo = loadBuiltPlugin (2);
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (stereo, nullptr);

    for (auto* plugin : { mono.get(), stereo.get() })
    {
        // Both instances get the same program, so their settings match.
        ASSERT_TRUE (plugin->selectProgram (4).wasOk());
        plugin->settle();
    }

    const auto input = noise (1, 9600, 0.8f, 8);
    // The stereo instance gets the mono input copied to both its channels.
    juce::AudioBuffer<float> a (input), b (2, input.getNumSamples());
    b.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    b.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

    Renderer::process (*mono, a);
    Renderer::process (*stereo, b);

    // Exact equality against the stereo instance's second channel; ASSERT stops at the first
    // sample that differs.
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (1, i)) << i;
}

} // namespace knar::test
