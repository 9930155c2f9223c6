#include "tests/TestHelpers.h"
#include "tests/plugin/ReferenceEngine.h"

#include <cmath>

namespace knar::test
{

namespace
{
    enum class Material { dynamic, loudNoise, burstsAndSilence, poisoned };

    struct Scenario
    {
        const char* name;
        int channels;
        double sampleRate;
        int preparedBlockSize;
        Material material;
        int seconds;
        std::vector<int> blockSizes;   // drawn at random for each block
        float changesPerBlock;         // probability of a parameter change before a block
        bool prepareHalfway;           // prepareToPlay again in the middle of the run
    };

    juce::AudioBuffer<float> makeMaterial (const Scenario& s, juce::int64 seed)
    {
        const auto numSamples = static_cast<int> (s.sampleRate) * s.seconds;

        switch (s.material)
        {
            case Material::dynamic:
                return dynamicMaterial (s.channels, numSamples, s.sampleRate, seed);

            case Material::loudNoise:
            {
                // Up to +12 dBFS, with the level jumping every 50 ms: drives the
                // envelope above 0 dB and past 100 dB of reduction at the extremes.
                auto b = noise (s.channels, numSamples, 1.0f, seed);
                juce::Random random (seed + 100);
                const auto segment = static_cast<int> (s.sampleRate * 0.05);

                for (int start = 0; start < numSamples; start += segment)
                {
                    const auto gain = dbToGain (random.nextFloat() * 72.0f - 60.0f);

                    for (int ch = 0; ch < s.channels; ++ch)
                        b.applyGain (ch, start, juce::jmin (segment, numSamples - start), gain);
                }

                return b;
            }

            case Material::burstsAndSilence:
            {
                // Sine bursts between stretches of digital silence, so that the
                // envelope decays into the denormal range and reaches 0.
                auto b = sine (s.channels, numSamples, s.sampleRate, 997.0, 0.7f);
                const auto period = static_cast<int> (s.sampleRate * 1.5);

                for (int i = 0; i < numSamples; ++i)
                    if (i % period > period / 5)
                        for (int ch = 0; ch < s.channels; ++ch)
                            b.setSample (ch, i, 0.0f);

                return b;
            }

            case Material::poisoned:
            {
                auto b = dynamicMaterial (s.channels, numSamples, s.sampleRate, seed);
                juce::Random random (seed + 200);
                const float poison[] { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN() };

                for (int n = 0; n < 12; ++n)
                    b.setSample (random.nextInt (s.channels), random.nextInt (numSamples), poison[n % 3]);

                return b;
            }
        }

        return {};
    }

    /** A value from each parameter's extremes or a middle setting. */
    void setRandomParameters (juce::Random& random, const std::function<void (const char*, float)>& set)
    {
        const auto pick = [&random] (float low, float high, float middle)
        {
            const auto n = random.nextInt (3);
            return n == 0 ? low : (n == 1 ? high : middle);
        };

        switch (random.nextInt (8))
        {
            case 0:  set (Params::ID::threshold, pick (-60.0f, 0.0f, -24.0f)); break;
            case 1:  set (Params::ID::ratio, pick (1.0f, 20.0f, 4.0f)); break;
            case 2:  set (Params::ID::attack, pick (0.1f, 200.0f, 10.0f)); break;
            case 3:  set (Params::ID::release, pick (5.0f, 1000.0f, 120.0f)); break;
            case 4:  set (Params::ID::makeup, pick (0.0f, 24.0f, 6.0f)); break;
            case 5:  set (Params::ID::mix, pick (0.0f, 100.0f, 50.0f)); break;
            case 6:  set (Params::ID::bypass, random.nextBool() ? 1.0f : 0.0f); break;
            default:
                // Everything at once, so that several ramps restart together.
                set (Params::ID::threshold, pick (-60.0f, 0.0f, -24.0f));
                set (Params::ID::ratio, pick (1.0f, 20.0f, 4.0f));
                set (Params::ID::makeup, pick (0.0f, 24.0f, 6.0f));
                set (Params::ID::mix, pick (0.0f, 100.0f, 50.0f));
                set (Params::ID::bypass, random.nextBool() ? 1.0f : 0.0f);
                break;
        }
    }

    /** The largest absolute sample value of a block; samples that are not a
        number do not count (infinities do). For finite audio this is the
        buffer's magnitude; for a block with NaNs the magnitude's result depends
        on where they fall, and the meters leave them out instead. */
    float peakOf (const juce::AudioBuffer<float>& b, int start, int n)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + n; ++i)
                if (const auto a = std::abs (b.getSample (ch, i)); a > peak)
                    peak = a;

        return peak;
    }

    bool isFinite (const juce::AudioBuffer<float>& b, int start, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + n; ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;

        return true;
    }

    /** Within 1e-4 of full scale, or of the signal where it is louder than full
        scale (a bound far above rounding, which catches a wrong formula or a
        wrong step; how close each is to the exact values is checked apart),
        and not finite exactly where the definition is not. */
    bool sampleMatches (float actual, float expected, float input, float& worstError)
    {
        if (! std::isfinite (expected) || ! std::isfinite (actual))
            return (std::isnan (actual) && std::isnan (expected))
                || (std::isinf (actual) && std::isinf (expected) && std::signbit (actual) == std::signbit (expected));

        const auto scale = std::max ({ 1.0f, std::abs (expected), std::isfinite (input) ? std::abs (input) : 0.0f });
        const auto error = std::abs (actual - expected) / scale;
        worstError = std::max (worstError, error);
        return error <= 1.0e-4f;
    }
}

//==============================================================================
/** Runs the processor and the reference side by side on the same blocks and
    parameter changes and compares every sample, the meters and the engine
    state after each block. */
class EngineReferenceTest : public ProcessorTest,
                            public ::testing::WithParamInterface<bool>
{
protected:
    std::unique_ptr<ReferenceEngine> reference = std::make_unique<ReferenceEngine>();
    std::unique_ptr<ExactReferenceEngine> exact = std::make_unique<ExactReferenceEngine>();

    ReferenceEngine::Parameters currentParameters() const
    {
        ReferenceEngine::Parameters p;
        p.thresholdDb = processor->thresholdParam->load();
        p.ratio = processor->ratioParam->load();
        p.attackMs = processor->attackParam->load();
        p.releaseMs = processor->releaseParam->load();
        p.makeupDb = processor->makeupParam->load();
        p.mixPercent = processor->mixParam->load();
        p.bypass = processor->bypassParam->load() > 0.5f;
        return p;
    }

    void setLayout (int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        ASSERT_TRUE (processor->setBusesLayout (layout));
    }

    void prepareBoth (double sampleRate, int blockSize, int channels)
    {
        prepare (sampleRate, blockSize);
        reference->prepare (sampleRate, channels, blockSize);
        exact->prepare (sampleRate, channels, blockSize);
    }

    void run (const Scenario& s, juce::int64 seed)
    {
        SCOPED_TRACE (s.name);
        processor->setWideKernelAllowed (GetParam());
        setLayout (s.channels);
        prepareBoth (s.sampleRate, s.preparedBlockSize, s.channels);

        const auto input = makeMaterial (s, seed);
        auto output = input;
        juce::Random random (seed);
        float worstError = 0.0f, worstMeterError = 0.0f;
        double pluginFromExact = 0.0, definitionFromExact = 0.0, pluginMeterFromExact = 0.0, definitionMeterFromExact = 0.0;
        bool preparedAgain = false;

        for (int start = 0; start < input.getNumSamples();)
        {
            if (random.nextFloat() < s.changesPerBlock)
                setRandomParameters (random, [this] (const char* id, float v) { set (id, v); });

            if (s.prepareHalfway && ! preparedAgain && start > input.getNumSamples() / 2)
            {
                prepareBoth (s.sampleRate * 2.0, s.preparedBlockSize, s.channels);
                preparedAgain = true;
            }

            const auto n = juce::jmin (s.blockSizes[static_cast<size_t> (random.nextInt (static_cast<int> (s.blockSizes.size())))],
                                       input.getNumSamples() - start);

            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), s.channels, start, n);
            juce::AudioBuffer<float> expected (s.channels, n);

            for (int ch = 0; ch < s.channels; ++ch)
                expected.copyFrom (ch, 0, input, ch, start, n);

            juce::AudioBuffer<double> exactBlock (s.channels, n);

            for (int ch = 0; ch < s.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    exactBlock.setSample (ch, i, input.getSample (ch, start + i));

            reference->process (expected, currentParameters(), s.channels, s.channels);
            exact->process (exactBlock, currentParameters(), s.channels, s.channels);
            process (block);

            // How far the plugin and the definition's float arithmetic each are
            // from the exact values, relative to full scale or the signal where
            // it is louder.
            for (int ch = 0; ch < s.channels; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto truth = exactBlock.getSample (ch, i);
                    const auto in = static_cast<double> (input.getSample (ch, start + i));

                    if (! std::isfinite (truth) || ! std::isfinite (in))
                        continue;

                    const auto scale = std::max ({ 1.0, std::abs (truth), std::abs (in) });
                    pluginFromExact = std::max (pluginFromExact, std::abs (block.getSample (ch, i) - truth) / scale);
                    definitionFromExact = std::max (definitionFromExact, std::abs (expected.getSample (ch, i) - truth) / scale);
                }
            }

            if (std::isfinite (exact->gainReductionDb))
            {
                const auto meterError = [this] (double meter) { return std::abs (meter - exact->gainReductionDb); };
                pluginMeterFromExact = std::max (pluginMeterFromExact, meterError (processor->meterLevels.gainReductionDb.load()));
                definitionMeterFromExact = std::max (definitionMeterFromExact, meterError (reference->gainReductionDb));
            }

            for (int ch = 0; ch < s.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sampleMatches (block.getSample (ch, i), expected.getSample (ch, i),
                                                input.getSample (ch, start + i), worstError))
                        << "channel " << ch << ", sample " << start + i << ": " << block.getSample (ch, i)
                        << " instead of " << expected.getSample (ch, i);

            const auto& meters = processor->meterLevels;
            const auto grError = std::abs (meters.gainReductionDb.load() - reference->gainReductionDb);
            worstMeterError = std::max (worstMeterError, grError);
            ASSERT_LE (grError, 0.001f) << "at sample " << start;
            ASSERT_NEAR (processor->blockGainReductionDb, reference->blockGainReductionDb, 0.001f) << "at sample " << start;
            // Peaks: exactly the reference's magnitudes for finite audio.
            const auto inputPeak = peakOf (input, start, n);
            const auto outputPeak = peakOf (expected, 0, n);

            if (isFinite (input, start, n))
            {
                ASSERT_EQ (inputPeak, reference->inputPeak) << "at sample " << start;
            }

            if (isFinite (expected, 0, n))
            {
                ASSERT_EQ (outputPeak, reference->outputPeak) << "at sample " << start;
            }

            ASSERT_EQ (meters.inputPeak.load(), inputPeak) << "at sample " << start;

            // The output peak is the plugin's own output's, exactly.
            ASSERT_EQ (meters.outputPeak.load(), peakOf (block, 0, n)) << "output peak at sample " << start;

            // The ramps are stepped exactly as the framework's smoothers step them.
            ASSERT_EQ (processor->makeupSmoothed.getCurrentValue(), reference->makeupSmoothed.getCurrentValue());
            ASSERT_EQ (processor->mixSmoothed.getCurrentValue(), reference->mixSmoothed.getCurrentValue());
            ASSERT_EQ (processor->bypassSmoothed.getCurrentValue(), reference->bypassSmoothed.getCurrentValue());
            ASSERT_EQ (processor->bypassSmoothed.isSmoothing(), reference->bypassSmoothed.isSmoothing());
            ASSERT_EQ (processor->attackCoeff, reference->attackCoeff);
            ASSERT_EQ (processor->releaseCoeff, reference->releaseCoeff);
            ASSERT_TRUE (std::isfinite (processor->envelope));
            // The envelope's rounding differs from the definition's (its
            // coefficients, rounded to float, set most of the distance from the
            // exact value); a wrong step would be far outside this.
            ASSERT_NEAR (processor->envelope, reference->envelope, 1.0e-4f * std::max (1.0f, reference->envelope))
                << "at sample " << start;

            start += n;
        }

        // The plugin is no further from the exact values than the definition's
        // own float arithmetic, give or take a margin of a quarter of that and
        // two units in the last place of full scale (0.0001 dB for the meter).
        EXPECT_LE (pluginFromExact, definitionFromExact * 1.25 + 2.4e-7)
            << "the plugin's largest error against the exact values is " << pluginFromExact
            << ", the float definition's " << definitionFromExact;
        EXPECT_LE (pluginMeterFromExact, definitionMeterFromExact * 1.25 + 1.0e-4)
            << "the plugin's meter is up to " << pluginMeterFromExact << " dB from the exact value, the float definition's "
            << definitionMeterFromExact << " dB";

        RecordProperty ("worstSampleError", std::to_string (worstError));
        RecordProperty ("worstMeterErrorDb", std::to_string (worstMeterError));
        std::cout << "  " << s.name << (GetParam() ? " (widest kernel)" : " (plain kernel)")
                  << ": worst sample error " << worstError << " of full scale, worst meter error "
                  << worstMeterError << " dB; from the exact values: plugin " << pluginFromExact
                  << ", float definition " << definitionFromExact << "; meter: plugin " << pluginMeterFromExact
                  << " dB, float definition " << definitionMeterFromExact << " dB\n";
    }
};

TEST_P (EngineReferenceTest, MatchesTheReferenceAcrossParametersBlockSizesAndRamps)
{
    // Sizes below one vector pack, between packs (19, 100: a partial last pack)
    // and whole packs, for either kernel's pack size.
    const std::vector<int> allSizes { 1, 7, 19, 32, 100, 512, 4096 };

    const Scenario scenarios[] {
        { "stereo dynamic material, every block size", 2, 48000.0, 512, Material::dynamic, 12, allSizes, 0.3f, false },
        { "mono dynamic material, every block size", 1, 44100.0, 512, Material::dynamic, 6, allSizes, 0.3f, false },
        { "stereo loud noise, frequent changes", 2, 48000.0, 64, Material::loudNoise, 8, allSizes, 0.6f, false },
        { "mono loud noise, small blocks", 1, 96000.0, 32, Material::loudNoise, 3, { 1, 7, 19, 32 }, 0.1f, false },
        { "stereo bursts and silence, prepared again", 2, 48000.0, 512, Material::burstsAndSilence, 8, allSizes, 0.2f, true },
        { "stereo with infinities and NaNs", 2, 48000.0, 512, Material::poisoned, 6, allSizes, 0.3f, false },
    };

    juce::int64 seed = 11;

    for (const auto& s : scenarios)
    {
        processor = std::make_unique<KnarProcessor>();
        reference = std::make_unique<ReferenceEngine>();
        exact = std::make_unique<ExactReferenceEngine>();
        run (s, seed++);

        if (HasFatalFailure())
            return;
    }
}

TEST_P (EngineReferenceTest, DefaultParametersMatchTheReferenceOnLongMaterial)
{
    // Nothing changes: the common case, 60 s of dynamic material in 512-sample blocks.
    run ({ "defaults, 60 s", 2, 48000.0, 512, Material::dynamic, 60, { 512 }, 0.0f, false }, 5);
}

INSTANTIATE_TEST_SUITE_P (Kernels, EngineReferenceTest, ::testing::Values (true, false),
                          [] (const auto& kernel) { return kernel.param ? "Widest" : "Plain"; });

} // namespace knar::test
