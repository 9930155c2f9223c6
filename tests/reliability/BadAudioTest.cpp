// Bad audio at every parameter extreme: NaN, infinities, denormals and
// full-scale square waves. Finite input must give finite output with no
// denormals; after a non-finite block the very next block must sound as it
// would have without it.

#include "tests/TestHelpers.h"

#include <cfloat>
#include <cmath>

namespace knar::test
{
namespace
{
    // Both values go to setRateAndBufferSizeDetails and prepareToPlay in makeProcessor, and
    // blockSize is also the length of every test buffer.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** One corner of the parameter space. */
    struct Setting
    {
        // These are in each parameter's own units, not normalised; makeProcessor maps them with
        // convertTo0to1 before setting them.
        float threshold, ratio, attack, release, makeup, mix;
        bool bypass;

        juce::String toString() const
        {
            return "threshold " + juce::String (threshold) + ", ratio " + juce::String (ratio) + ", attack "
                 + juce::String (attack) + ", release " + juce::String (release) + ", makeup " + juce::String (makeup)
                 + ", mix " + juce::String (mix) + (bypass ? ", bypassed" : "");
        }
    };

    /** Every combination of each parameter's extremes. */
    std::vector<Setting> everyExtreme()
    {
        std::vector<Setting> settings;

        // Seven nested loops over two values each give 2^7 = 128 settings, and each test runs all
        // of its inputs on every one of them.
        for (auto threshold : { -60.0f, 0.0f })
            for (auto ratio : { 1.0f, 20.0f })
                for (auto attack : { 0.1f, 200.0f })
                    for (auto release : { 5.0f, 1000.0f })
                        for (auto makeup : { 0.0f, 24.0f })
                            for (auto mix : { 0.0f, 100.0f })
                                for (auto bypass : { false, true })
                                    settings.push_back ({ threshold, ratio, attack, release, makeup, mix, bypass });

        return settings;
    }

    // Each sample is +1 or -1 depending on whether i / (period / 2) is even. With period 48,
    // samples 0–23 are +1 and 24–47 are -1; with period 2 the sign flips every sample. A period
    // below 2 makes period / 2 zero and divides by zero.
    juce::AudioBuffer<float> square (int numChannels, int numSamples, int period)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, (i / (period / 2)) % 2 == 0 ? 1.0f : -1.0f);

        return b;
    }

    juce::AudioBuffer<float> denormals (int numChannels, int numSamples)
    {
        // All six values lie below FLT_MIN and so are subnormal. Indexing with (i + ch) % 6 shifts
        // channel 1 by one value, so the channels of a stereo buffer never hold the same sample.
        const float values[] { FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MIN * 0.5f, -FLT_MIN * 0.25f, 1.0e-40f, -3.0e-39f };
        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, values[(i + ch) % 6]);

        return b;
    }

    // Zero classifies as FP_ZERO, not FP_SUBNORMAL, so silent output passes this check.
    bool isDenormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }

    /** Where a buffer breaks the rules for output of finite input, or an empty string. */
    juce::String findBadSample (const juce::AudioBuffer<float>& b)
    {
        // Scanning stops at the first offending sample, so the message names only that one.
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (const auto x = b.getSample (ch, i); ! std::isfinite (x) || isDenormal (x))
                    return "sample " + juce::String (i) + " of channel " + juce::String (ch) + " is " + juce::String (x);

        return {};
    }

    // The test parameter is the channel count, which is 1 or 2 from INSTANTIATE_TEST_SUITE_P.
    class BadAudioTest : public ::testing::TestWithParam<int>
    {
    protected:
        int numChannels() const { return GetParam(); }

        std::unique_ptr<KnarProcessor> makeProcessor (const Setting& s) const
        {
            auto p = std::make_unique<KnarProcessor>();

            // Stereo keeps the processor's default layout. Mono replaces both main buses. EXPECT
            // rather than ASSERT lets the test go on if the layout is refused.
            if (numChannels() == 1)
            {
                auto layout = p->getBusesLayout();
                layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
                layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
                EXPECT_TRUE (p->setBusesLayout (layout));
            }

            p->setRateAndBufferSizeDetails (sampleRate, blockSize);
            p->prepareToPlay (sampleRate, blockSize);

            // Bypass is a boolean parameter, so it is fed as 1 or 0 through the same conversion as
            // the others.
            const std::pair<const char*, float> values[] { { "threshold", s.threshold }, { "ratio", s.ratio },
                                                           { "attack", s.attack },       { "release", s.release },
                                                           { "makeup", s.makeup },       { "mix", s.mix },
                                                           { "bypass", s.bypass ? 1.0f : 0.0f } };

            for (const auto& [id, value] : values)
            {
                auto* param = p->apvts.getParameter (id);
                param->setValueNotifyingHost (param->convertTo0to1 (value));
            }

            return p;
        }

        static void process (KnarProcessor& p, juce::AudioBuffer<float>& b)
        {
            // Each block gets a new empty MidiBuffer, so no MIDI events are ever sent to the
            // processor.
            juce::MidiBuffer midi;
            p.processBlock (b, midi);
        }
    };
}

TEST_P (BadAudioTest, FiniteInputGivesFiniteOutputWithoutDenormalsAtEveryExtreme)
{
    struct Input { const char* name; juce::AudioBuffer<float> block; };
    const Input inputs[] {
        { "full-scale square, 48 samples period", square (numChannels(), blockSize, 48) },
        { "full-scale square, 2 samples period", square (numChannels(), blockSize, 2) },
        { "denormals", denormals (numChannels(), blockSize) },
        { "silence", constant (numChannels(), blockSize, 0.0f) },
    };

    for (const auto& setting : everyExtreme())
    {
        for (const auto& input : inputs)
        {
            // Each setting and input gets a new processor, so no state carries over from the
            // previous case.
            auto p = makeProcessor (setting);

            // Long enough for every ramp and the slowest attack to settle.
            for (int block = 0; block < 8; ++block)
            {
                // The block is copied each time because processBlock writes its output in place,
                // and input.block must stay unchanged for the later blocks and inputs.
                auto b = input.block;
                process (*p, b);

                const auto bad = findBadSample (b);
                ASSERT_TRUE (bad.isEmpty()) << input.name << ", block " << block << ", " << setting.toString() << ": " << bad;
            }

            // After eight blocks, the meter value must be finite and the envelope must not have
            // decayed into a subnormal.
            EXPECT_TRUE (std::isfinite (p->meterLevels.gainReductionDb.load()));
            EXPECT_FALSE (isDenormal (p->envelope)) << input.name << ", " << setting.toString();
        }
    }
}

TEST_P (BadAudioTest, TheBlockAfterNonFiniteInputSoundsAsIfItHadNotComeAtAll)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    // Each input is a function of channel and sample index, used to fill one block before
    // processing.
    struct Input { const char* name; std::function<float (int channel, int sample)> value; };
    const Input inputs[] {
        { "NaN", [] (int, int) { return nan; } },
        { "+Inf", [] (int, int) { return inf; } },
        { "-Inf", [] (int, int) { return -inf; } },
        { "NaN, +Inf and -Inf in turn", [] (int, int i) { return i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf); } },
        { "one +Inf sample in silence", [] (int ch, int i) { return ch == 0 && i == 100 ? inf : 0.0f; } },
        { "one NaN sample in a loud square", [] (int ch, int i) { return ch == 0 && i == 7 ? nan : ((i / 24) % 2 == 0 ? 1.0f : -1.0f); } },
    };

    // This period-48 square is used both for the warm-up blocks and for the blocks after the bad
    // one.
    const auto loud = square (numChannels(), blockSize, 48);

    for (const auto& setting : everyExtreme())
    {
        for (const auto& input : inputs)
        {
            SCOPED_TRACE (juce::String (input.name) + ", " + setting.toString());

            juce::AudioBuffer<float> bad (numChannels(), blockSize);
            // This stays false for inputs that hold only NaN and finite samples, which decides
            // below whether the reference envelope is reset.
            bool hasInfinity = false;

            for (int ch = 0; ch < numChannels(); ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    bad.setSample (ch, i, input.value (ch, i));
                    hasInfinity = hasInfinity || std::isinf (bad.getSample (ch, i));
                }
            }

            // The processor under test and a reference that gets the same blocks,
            // except that the bad one is replaced by its finite samples.
            auto p = makeProcessor (setting);
            auto reference = makeProcessor (setting);

            // Three identical warm-up blocks bring both processors to the same state before they
            // diverge.
            for (int block = 0; block < 3; ++block)
            {
                auto a = loud, b = loud;
                process (*p, a);
                process (*reference, b);
            }

            // The block is copied because processBlock overwrites it, and bad is still needed to
            // build finitePart.
            auto badCopy = bad;
            process (*p, badCopy);

            // Every NaN or infinity is set to 0, so the reference sees the bad block with only its
            // finite samples kept.
            auto finitePart = bad;
            for (int ch = 0; ch < numChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (finitePart.getSample (ch, i)))
                        finitePart.setSample (ch, i, 0.0f);

            process (*reference, finitePart);

            // A NaN sample never reaches the envelope, so only an infinity throws
            // it away: it then starts again from silence, as after prepareToPlay.
            if (hasInfinity)
                reference->envelope = 0.0f;

            // ASSERT ends this case here if the envelope is not finite, since the comparison below
            // would mean nothing.
            ASSERT_TRUE (std::isfinite (p->envelope));
            EXPECT_FALSE (std::isnan (p->meterLevels.gainReductionDb.load()));

            for (int block = 0; block < 2; ++block)
            {
                auto a = loud, b = loud;
                process (*p, a);
                process (*reference, b);

                const auto problem = findBadSample (a);
                ASSERT_TRUE (problem.isEmpty()) << "block " << block << " after: " << problem;

                // The comparison is exact. Both processors run the same code on the same input
                // from states meant to match, so any difference, however small, counts as a
                // failure.
                for (int ch = 0; ch < numChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << " after, channel " << ch << ", sample " << i;

                // The meter must also agree after each block, not just the audio.
                EXPECT_EQ (p->meterLevels.gainReductionDb.load(), reference->meterLevels.gainReductionDb.load());
            }
        }
    }
}

// The name generator gives the mono and stereo cases readable suffixes in test output instead of
// parameter indices.
INSTANTIATE_TEST_SUITE_P (MonoAndStereo, BadAudioTest, ::testing::Values (1, 2),
                          [] (const auto& p) { return p.param == 1 ? "Mono" : "Stereo"; });

} // namespace knar::test
