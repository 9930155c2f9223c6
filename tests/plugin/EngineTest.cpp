/*
 * Tests the KnarProcessor engine through the ProcessorTest helpers. Each test prepares the
 * processor and sets parameters by id. It then feeds generated constant or noise blocks, or slices
 * of a larger buffer, and checks two kinds of result: output samples, and internal state such as
 * the envelope, smoothers, coefficients, dry buffer and the atomic meter levels. Where cases must
 * not share envelope or ramp state, a test replaces `processor` with a new instance before
 * preparing. The allocation tests depend on AllocationCounter and skip when the build cannot
 * count.
 */
#include "tests/TestHelpers.h"

#include <cmath>

namespace knar::test
{

// Fixture that adds one helper on top of ProcessorTest: a settled gain-reduction reading for a
// steady input level.
class EngineTest : public ProcessorTest
{
protected:
    /** Feeds a steady level long enough for the envelope to settle and returns
        the gain reduction of the last block. */
    float steadyGainReductionAt (float levelDb)
    {
        // At 48 kHz each 4800-sample block is 0.1 s, so the ten blocks below give one second at a
        // constant level. The short attack lets the envelope reach that level well before the last
        // block.
        prepare (48000.0, 4800);
        set ("attack", 0.1f);

        for (int i = 0; i < 10; ++i)
        {
            auto block = constant (2, 4800, dbToGain (levelDb));
            process (block);
        }

        // The input level never changes, so once settled the meter's reduction for the last block
        // equals the static curve's value at levelDb.
        return processor->meterLevels.gainReductionDb.load();
    }
};

TEST_F (EngineTest, StaticCurveAtThresholdMinus18Ratio3)
{
    struct Point { float levelDb; float reductionDb; };

    // These values match threshold -18, ratio 3 and a 6 dB soft knee. Above the knee the reduction
    // is over × (1 − 1/3), e.g. −6 dB gives 12 × 2/3 = 8. At −18, in the knee, it is (2/3)(0 + 3)²
    // / 12 = 0.5, and at −21 the knee starts, so 0.
    const Point curve[] { { -30.0f, 0.0f }, { -21.0f, 0.0f }, { -18.0f, 0.5f }, { -15.0f, 2.0f },
                          { -6.0f, 8.0f },  { 0.0f, 12.0f } };

    for (const auto& p : curve)
    {
        // A fresh processor per point keeps the previous level's envelope from becoming this
        // point's starting state.
        processor = std::make_unique<KnarProcessor>();
        EXPECT_NEAR (steadyGainReductionAt (p.levelDb), p.reductionDb, 0.01f) << "at " << p.levelDb << " dB";
    }
}

TEST_F (EngineTest, KneeIsContinuousAtBothEdges)
{
    // The knee's edges lie 3 dB either side of the threshold. Levels 0.01 dB inside and outside
    // each edge must give nearly the same reduction.
    for (const auto edge : { -3.0f, 3.0f })
    {
        processor = std::make_unique<KnarProcessor>();
        const auto below = steadyGainReductionAt (-18.0f + edge - 0.01f);
        processor = std::make_unique<KnarProcessor>();
        const auto above = steadyGainReductionAt (-18.0f + edge + 0.01f);
        EXPECT_NEAR (below, above, 0.02f) << "at over = " << edge;
    }
}

TEST_F (EngineTest, RatioOneAndRatiosBelowOneCompressNothing)
{
    for (const auto ratio : { 1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        prepare();
        // Writes straight into ratioParam instead of going through set, so the processor reads 0.5
        // and NaN as given. The test expects all three to end as ratioValue 1 with no reduction.
        processor->ratioParam->store (ratio);
        auto block = constant (2, 512, 1.0f);
        process (block);
        EXPECT_EQ (processor->meterLevels.gainReductionDb.load(), 0.0f) << ratio;
        EXPECT_EQ (processor->ratioValue, 1.0f);
    }
}

TEST_F (EngineTest, ExtremeOverloadSilencesTheWetSignalButReportsTheReduction)
{
    prepare (48000.0, 4800);
    set ("threshold", -60.0f);
    set ("ratio", 20.0f);
    set ("attack", 0.1f);
    set ("mix", 50.0f);

    // +50 dB is an amplitude of about 316. Its 110 dB over a −60 dB threshold at ratio 20 gives
    // 110 × (1 − 1/20) = 104.5 dB of reduction.
    const auto amplitude = dbToGain (50.0f);
    juce::AudioBuffer<float> block;

    for (int i = 0; i < 5; ++i)
    {
        block = constant (2, 4800, amplitude);
        process (block);
    }

    EXPECT_NEAR (processor->meterLevels.gainReductionDb.load(), 104.5f, 0.01f);
    // Gain 0: only the dry half of the mix remains.
    EXPECT_FLOAT_EQ (block.getSample (0, 4799), 0.5f * amplitude);
}

TEST_F (EngineTest, CoefficientsAndRampLengthsFollowTheSampleRate)
{
    struct Case { double rate; int mixRamp; int bypassRamp; };

    for (const auto& c : { Case { 44100.0, 882, 441 }, Case { 48000.0, 960, 480 } })
    {
        processor = std::make_unique<KnarProcessor>();
        prepare (c.rate, 64);
        auto silent = constant (2, 64, 0.0f);
        process (silent);
        // Coefficients follow exp(−1 / (ms × 0.001 × rate)), here with 10 ms attack and 120 ms
        // release. The ramps are 20 ms (mix) and 10 ms (bypass): 882 and 441 samples at 44.1 kHz,
        // 960 and 480 at 48 kHz.
        EXPECT_NEAR (processor->attackCoeff, std::exp (-1.0 / (10.0 * 0.001 * c.rate)), 1.0e-6);
        EXPECT_NEAR (processor->releaseCoeff, std::exp (-1.0 / (120.0 * 0.001 * c.rate)), 1.0e-6);

        // Count the samples each ramp takes, one sample per block.
        set ("mix", 0.0f);
        set ("bypass", 1.0f);
        int mixSteps = 0, bypassSteps = 0;

        // 2000 single-sample blocks outlast the longest ramp, 960 samples, so both ramps finish
        // inside the loop.
        for (int i = 0; i < 2000; ++i)
        {
            auto one = constant (2, 1, 0.0f);
            process (one);
            mixSteps += processor->mixSmoothed.isSmoothing() ? 1 : 0;
            bypassSteps += processor->bypassSmoothed.isSmoothing() ? 1 : 0;
        }

        // The last step of each ramp leaves it finished, so it is not counted.
        EXPECT_EQ (mixSteps + 1, c.mixRamp) << c.rate;
        EXPECT_EQ (bypassSteps + 1, c.bypassRamp) << c.rate;
    }

    // The loop's last processor runs at 48 kHz, where the attack spans 480 samples and exp(−1/480)
    // ≈ 0.997919.
    EXPECT_NEAR (processor->attackCoeff, 0.997919f, 1.0e-6f);
}

TEST_F (EngineTest, MakeupStepRampsLinearlyInAmplitudeAcrossBlocks)
{
    prepare (48000.0, 100);
    // With ratio 1 nothing is compressed, so output divided by input is the makeup factor alone.
    set ("ratio", 1.0f);
    auto settle = constant (1, 100, 0.5f);
    process (settle);

    set ("makeup", 6.0f);
    const auto target = dbToGain (6.0f);
    std::vector<float> factors;

    for (int b = 0; b < 12; ++b)
    {
        auto block = constant (2, 100, 0.5f);
        process (block);

        for (int i = 0; i < 100; ++i)
            factors.push_back (block.getSample (0, i) / 0.5f);
    }

    // The ramp is linear in amplitude over 960 samples. The first processed sample has already
    // taken one step, so sample i sits at 1 + step × (i + 1), with a target of about 1.995.
    const auto step = (target - 1.0f) / 960.0f;

    for (size_t i = 0; i < 960; ++i)
        ASSERT_NEAR (factors[i], 1.0f + step * static_cast<float> (i + 1), 1.0e-4f) << i;

    // After the ramp the factor holds at the target exactly, including across the later block
    // boundaries.
    for (size_t i = 960; i < factors.size(); ++i)
        ASSERT_FLOAT_EQ (factors[i], target) << i;
}

TEST_F (EngineTest, MixZeroPassesTheInputButStillReportsReduction)
{
    prepare();
    set ("mix", 0.0f);
    set ("threshold", -40.0f);
    // One second of noise at 0.8, rendered in 512-sample blocks.
    const auto input = noise (2, 48000, 0.8f);
    const auto output = render (input, 512);

    // The first 960 samples cover the mix ramp down to 0. From there the output must equal the
    // input bit for bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 960; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << ", " << i;

    // The detector and meters run whatever the mix is, so the reduction is reported even though
    // none is heard.
    EXPECT_GT (processor->meterLevels.gainReductionDb.load(), 10.0f);
    EXPECT_GT (processor->blockGainReductionDb, 10.0f);
}

TEST_F (EngineTest, BypassFadesToTheExactInputAndBack)
{
    prepare (48000.0, 256);
    set ("threshold", -40.0f);
    auto warm = noise (2, 256, 0.8f, 7);
    process (warm);

    set ("bypass", 1.0f);
    const auto input = noise (2, 256 * 4, 0.8f, 8);
    auto first = juce::AudioBuffer<float> (input);
    // This block wraps first's own channel pointers, samples 0 to 255, so processing writes into
    // first in place.
    juce::AudioBuffer<float> block (first.getArrayOfWritePointers(), 2, 0, 256);
    process (block);

    // The meter shows no reduction from the block in which bypass turned on...
    EXPECT_EQ (processor->meterLevels.gainReductionDb.load(), 0.0f);
    // The first output sample is still mostly processed, because the bypass fade takes 480
    // samples.
    EXPECT_NE (first.getSample (0, 0), input.getSample (0, 0));

    // ...and after 480 samples the output is the input, sample for sample.
    for (int start = 256; start < 1024; start += 256)
    {
        // Processes the remaining three 256-sample slices of first, again in place.
        juce::AudioBuffer<float> next (first.getArrayOfWritePointers(), 2, start, 256);
        process (next);
    }

    // From sample 480, the end of the 10 ms fade, bypass yields the exact input.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 480; i < 1024; ++i)
            ASSERT_EQ (first.getSample (ch, i), input.getSample (ch, i)) << i;

    EXPECT_FALSE (processor->bypassSmoothed.isSmoothing());

    // Turning bypass off shows the reduction at once while the audio fades back.
    set ("bypass", 0.0f);
    // The 480-sample fade back needs both 256-sample blocks: it is still running after 256 samples
    // and finished after 512.
    auto back = noise (2, 256, 0.8f, 9);
    process (back);
    EXPECT_GT (processor->meterLevels.gainReductionDb.load(), 0.0f);
    EXPECT_TRUE (processor->bypassSmoothed.isSmoothing());

    auto more = noise (2, 256, 0.8f, 10);
    process (more);
    EXPECT_FALSE (processor->bypassSmoothed.isSmoothing());
}

TEST_F (EngineTest, EmptyBlocksAndChannelLessBuffers)
{
    prepare();
    set ("makeup", 6.0f);
    auto loud = constant (2, 512, 0.9f);
    process (loud);
    // The envelope after a loud block, compared against below.
    const auto envelope = processor->envelope;

    // Empty block: nothing moves, every meter field reads 0.
    juce::AudioBuffer<float> empty (2, 0);
    // Bypass is switched on before the empty block. A zero-length block advances no smoother, so
    // bypassSmoothed must still read 0.
    set ("bypass", 1.0f);
    process (empty);
    EXPECT_EQ (processor->envelope, envelope);
    EXPECT_EQ (processor->blockGainReductionDb, 0.0f);
    EXPECT_EQ (processor->meterLevels.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor->meterLevels.outputPeak.load(), 0.0f);
    EXPECT_EQ (processor->meterLevels.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (processor->bypassSmoothed.getCurrentValue(), 0.0f);

    // No channels: the envelope releases and the smoothers advance.
    set ("bypass", 0.0f);
    // No channels but 480 samples: the engine treats this as 480 samples of silence, so the
    // envelope decays by releaseCoeff^480.
    juce::AudioBuffer<float> none (0, 480);
    process (none);
    EXPECT_LT (processor->envelope, envelope);
    EXPECT_NEAR (processor->envelope, envelope * std::pow (processor->releaseCoeff, 480.0f), 1.0e-5f);
}

TEST_F (EngineTest, ALoudChannelReducesEveryChannelEqually)
{
    prepare();
    set ("threshold", -30.0f);
    auto block = constant (2, 4800, 0.01f);
    // Channel 1 is loud (0.9) and channel 0 quiet (0.01), well under the −30 dB threshold on its
    // own.
    for (int i = 0; i < 4800; ++i)
        block.setSample (1, i, 0.9f);

    juce::AudioBuffer<float> copy (block);
    process (copy);

    // Each channel's output over its input must match, i.e. one gain for both. Samples are checked
    // every 97.
    for (int i = 0; i < 4800; i += 97)
        ASSERT_NEAR (copy.getSample (0, i) / 0.01f, copy.getSample (1, i) / 0.9f, 1.0e-5f) << i;

    // The quiet channel loses over 6 dB purely because of the loud one.
    EXPECT_LT (copy.getSample (0, 4799), 0.01f * 0.5f);
}

TEST_F (EngineTest, LargerBlocksThanPreparedAreProcessedAndGrowTheDryCopyOnce)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "this build cannot count allocations";

    prepare (48000.0, 64);
    // 4096 samples is far beyond the 64 prepared for.
    auto big = noise (2, 4096, 0.5f);
    {
        AllocationCounter allocations;
        process (big);
        // The first oversized block has to allocate to grow the dry copy.
        EXPECT_GT (allocations.count(), 0u);
    }
    EXPECT_GE (processor->dryBuffer.getNumSamples(), 4096);

    auto again = noise (2, 4096, 0.5f, 2);
    // A second block of the same size must find the grown buffer and allocate nothing.
    AllocationCounter allocations;
    process (again);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (EngineTest, ProcessBlockAllocatesNothingAfterPrepare)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "this build cannot count allocations";

    struct Case { int channels; int prepared; int block; };

    // Three cases: a block of the prepared size, a smaller block, and a mono layout.
    for (const auto& c : { Case { 2, 512, 512 }, Case { 2, 512, 100 }, Case { 1, 256, 256 } })
    {
        processor = std::make_unique<KnarProcessor>();

        if (c.channels == 1)
        {
            // Both buses switch to mono before prepare, so prepare sizes everything for one
            // channel.
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (processor->setBusesLayout (layout));
        }

        prepare (48000.0, c.prepared);
        auto input = dynamicMaterial (c.channels, c.block * 8, 48000.0);
        // These parameter changes start the makeup, mix and bypass ramps inside the counted loop,
        // so the ramping paths are checked too.
        set ("makeup", 6.0f);
        set ("mix", 40.0f);
        set ("bypass", 1.0f);

        AllocationCounter allocations;

        for (int start = 0; start < input.getNumSamples(); start += c.block)
        {
            // Each block is an in-place view of input, eight blocks per case.
            juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), c.channels, start, c.block);
            process (block);
        }

        EXPECT_EQ (allocations.count(), 0u) << c.channels << " channels, block " << c.block;
    }
}

TEST_F (EngineTest, PrepareEndsRampsAndRestartsTheEnvelope)
{
    prepare();
    auto loud = constant (2, 512, 0.9f);
    process (loud);
    set ("makeup", 12.0f);
    auto some = constant (2, 100, 0.1f);
    process (some);
    // 100 samples into a 960-sample makeup ramp, the smoother is still moving.
    ASSERT_TRUE (processor->makeupSmoothed.isSmoothing());

    // A new prepare at another rate must jump the makeup ramp to its target and reset the envelope
    // to 0.
    prepare (44100.0, 512);
    EXPECT_FALSE (processor->makeupSmoothed.isSmoothing());
    EXPECT_FLOAT_EQ (processor->makeupSmoothed.getCurrentValue(), dbToGain (12.0f));
    EXPECT_EQ (processor->envelope, 0.0f);
}

TEST_F (EngineTest, NonFiniteInputDoesNotDisableTheCompressor)
{
    const auto clean = dynamicMaterial (2, 512 * 20, 48000.0, 3);

    // After an infinite sample the next clean block is processed exactly as by a
    // freshly prepared engine.
    for (const auto poison : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        // A fresh processor for each sign of infinity.
        processor = std::make_unique<KnarProcessor>();
        prepare();
        set ("threshold", -30.0f);

        auto bad = noise (2, 512, 0.5f);
        bad.setSample (1, 100, poison);
        process (bad);
        EXPECT_TRUE (std::isfinite (processor->envelope)) << poison;

        // Clean material through the processor that saw the infinity, compared below with a newly
        // prepared one.
        const auto afterPoison = render (clean, 512);

        // The swap installs a new processor; the one that saw the infinity moves into fresh.
        auto fresh = std::make_unique<KnarProcessor>();
        std::swap (processor, fresh);
        prepare();
        set ("threshold", -30.0f);
        const auto reference = render (clean, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clean.getNumSamples(); ++i)
                ASSERT_EQ (afterPoison.getSample (ch, i), reference.getSample (ch, i)) << poison << " at " << i;
    }

    // A NaN sample passes to the output but never reaches the envelope.
    processor = std::make_unique<KnarProcessor>();
    prepare();
    set ("threshold", -30.0f);
    auto bad = noise (2, 512, 0.5f);
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    process (bad);
    // The NaN sample reaches the output unchanged.
    EXPECT_TRUE (std::isnan (bad.getSample (0, 100)));
    EXPECT_TRUE (std::isfinite (processor->envelope));

    const auto after = render (clean, 512);
    // getMagnitude over every sample of both channels must be finite after the NaN.
    EXPECT_TRUE (std::isfinite (after.getMagnitude (0, after.getNumSamples())));
    EXPECT_GT (processor->meterLevels.gainReductionDb.load(), 0.0f);
}

//==============================================================================
TEST_F (EngineTest, MetersPublishPeaksAndReductionPerBlock)
{
    prepare();
    set ("threshold", -30.0f);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // Peaks of 0.25 and −0.5 on different channels: the input peak is the largest magnitude over
    // all channels, 0.5.
    block.setSample (0, 10, 0.25f);
    block.setSample (1, 20, -0.5f);
    process (block);
    EXPECT_FLOAT_EQ (processor->meterLevels.inputPeak.load(), 0.5f);

    // Two 0.1 s blocks at 0.8, about −2 dB, against a −30 dB threshold let the reduction settle
    // above 5 dB.
    auto loud = constant (2, 4800, 0.8f);
    process (loud);
    auto settled = constant (2, 4800, 0.8f);
    process (settled);
    const auto reduction = processor->meterLevels.gainReductionDb.load();
    EXPECT_GT (reduction, 5.0f);
    EXPECT_LT (processor->meterLevels.outputPeak.load(), 0.8f);

    // Silence after loud material: the input peak drops at once, the reduction
    // falls with the release.
    auto silent = constant (2, 512, 0.0f);
    process (silent);
    EXPECT_EQ (processor->meterLevels.inputPeak.load(), 0.0f);
    EXPECT_GT (processor->meterLevels.gainReductionDb.load(), 0.0f);
    EXPECT_LT (processor->meterLevels.gainReductionDb.load(), reduction);

    // A buffer flagged as cleared reads as silence.
    juce::AudioBuffer<float> cleared (2, 512);
    // clear() marks the buffer as cleared as well as zeroing it; both peaks must read 0.
    cleared.clear();
    process (cleared);
    EXPECT_EQ (processor->meterLevels.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor->meterLevels.outputPeak.load(), 0.0f);
}

} // namespace knar::test
