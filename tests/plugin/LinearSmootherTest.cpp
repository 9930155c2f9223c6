#include "plugin/CompressorKernel.h"
#include "plugin/LinearSmoother.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace knar::test
{
namespace
{
/** A ramp as the engine runs one: from `start` to `target` in `steps` steps,
    taken in chunks of the given sizes (cycled). */
struct RampCase
{
    const char* name;
    float start, target;
    int steps;
    std::vector<int> chunks;
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Runs the kernel over a chunk without channels, so that only its ramps are written. */
void writeRamp (CompressorKernel::Function kernel, CompressorKernel::Ramp& ramp, int n)
{
    std::vector<float> scratch (CompressorKernel::maxChunk + CompressorKernel::maxLanes);
    std::vector<float> other (CompressorKernel::maxChunk);
    LinearSmoother idle { 1.0f };

    CompressorKernel::Chunk chunk;
    chunk.numSamples = n;
    chunk.ratio = 2.0f;
    chunk.attackCoeff = 0.5f;
    chunk.releaseCoeff = 0.9f;
    chunk.makeup = ramp;
    chunk.mix = idle.rampFor (other.data(), n);
    chunk.scratch = scratch.data();
    kernel (chunk);
    ramp = chunk.makeup;
}
} // namespace

/** The kernel's ramps give the framework smoother's values bit for bit: within
    one binade (written a pack at a time), across binades going up and down,
    with the rounding ties that make the increments alternate, a ramp that
    ends in mid-chunk, and chunk sizes that split the packs. */
TEST (LinearSmootherTest, KernelRampsAreTheFrameworksValuesBitForBit)
{
    const RampCase cases[] {
        { "make-up 0 to 6 dB, one binade", 1.0f, 1.99526238f, 960, { 256 } },
        { "mix 100 % to 60 %, down across 1.0", 1.0f, 0.6f, 960, { 256, 64, 7 } },
        { "bypass fade in, across every binade from 0", 0.0f, 1.0f, 480, { 256, 1, 100 } },
        { "bypass fade out, down to 0", 1.0f, 0.0f, 480, { 32, 256 } },
        { "ties: a step of 1.5 units in the last place", 1.0f, 1.0f + 150.0f * 0x1p-23f, 100, { 256 } },
        { "short ramp ending mid-chunk", 0.25f, 0.75f, 37, { 19, 256 } },
        { "down by small steps from 2", 2.0f, 1.0e-3f, 882, { 256, 16, 17 } },
    };

    for (const auto& c : cases)
    {
        for (const auto kernel : { CompressorKernel::plain(), CompressorKernel::widest() })
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (kernel == CompressorKernel::plain() ? "plain kernel" : "widest kernel");

            juce::SmoothedValue<float> framework { c.start };
            LinearSmoother smoother { c.start };
            framework.reset (c.steps);
            smoother.reset (c.steps);
            framework.setTargetValue (c.target);
            smoother.setTargetValue (c.target);

            std::vector<float> values (CompressorKernel::maxChunk);
            int done = 0;

            for (size_t i = 0; done < c.steps + 40; ++i)
            {
                const auto n = c.chunks[i % c.chunks.size()];
                auto ramp = smoother.rampFor (values.data(), n);
                writeRamp (kernel, ramp, n);
                smoother.advance (ramp, n);

                for (int k = 0; k < n; ++k)
                {
                    const auto expected = framework.getNextValue();
                    ASSERT_TRUE (sameBits (values[static_cast<size_t> (k)], expected))
                        << "step " << done + k + 1 << ": " << values[static_cast<size_t> (k)] << " instead of " << expected;
                }

                done += n;
                ASSERT_TRUE (sameBits (smoother.getCurrentValue(), framework.getCurrentValue())) << "after " << done << " steps";
                ASSERT_EQ (smoother.isSmoothing(), framework.isSmoothing()) << "after " << done << " steps";
            }
        }
    }
}

/** A new target in the middle of a ramp starts a new one from where the old
    one stands, and an unchanged target leaves the ramp as it is. */
TEST (LinearSmootherTest, RetargetingMidRampFollowsTheFramework)
{
    juce::SmoothedValue<float> framework { 0.0f };
    LinearSmoother smoother { 0.0f };
    framework.reset (48000.0, 0.01);
    smoother.reset (48000.0, 0.01);

    std::vector<float> values (CompressorKernel::maxChunk);
    const float targets[] { 1.0f, 1.0f, 0.3f, 0.3f, 0.0f, 0.7f, 0.7f, 0.7f };

    for (const auto target : targets)
    {
        framework.setTargetValue (target);
        smoother.setTargetValue (target);

        auto ramp = smoother.rampFor (values.data(), 100);
        writeRamp (CompressorKernel::widest(), ramp, 100);
        smoother.advance (ramp, 100);

        for (int k = 0; k < 100; ++k)
            ASSERT_TRUE (sameBits (values[static_cast<size_t> (k)], framework.getNextValue())) << "towards " << target;
    }
}

} // namespace knar::test
