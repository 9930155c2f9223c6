#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "plugin/CompressorKernel.h"
#include "plugin/SameBits.h"

/** The framework's linear value smoother, able to hand a chunk of its values
    to the compressor kernel as a ramp and to take the chunk's steps back
    afterwards: the kernel then writes the very values that as many calls of
    getNextValue() would give, beside its own work.

    Audio thread (prepareToPlay and processBlock).
*/
class LinearSmoother : public juce::SmoothedValue<float>
{
public:
    using SmoothedValue::SmoothedValue;

    /** Sets the target as SmoothedValue::setTargetValue does, and keeps the
        step of a ramp that this starts. */
    void setTargetValue (float newValue) noexcept
    {
        const auto before = target;
        SmoothedValue::setTargetValue (newValue);

        // A new target with a ramp length starts a ramp of `countdown` steps; the
        // framework computes its step this way (the same operations, so the same
        // value). An unchanged target leaves the ramp in progress as it is.
        if (! sameBits (before, target) && countdown > 0)
            step = (target - currentValue) / static_cast<float> (countdown);
    }

    /** The next numSamples values, as a ramp for the kernel to write into values. */
    CompressorKernel::Ramp rampFor (float* values, int numSamples) const noexcept
    {
        CompressorKernel::Ramp ramp;
        ramp.values = values;
        ramp.value = currentValue;
        ramp.step = step;
        ramp.target = target;
        ramp.adding = CompressorKernel::Ramp::framesAdding (countdown, numSamples);
        return ramp;
    }

    /** Takes the numSamples steps of a ramp from rampFor that the kernel has written. */
    void advance (const CompressorKernel::Ramp& ramp, int numSamples) noexcept
    {
        if (! isSmoothing())
            return;

        currentValue = ramp.lastValue (numSamples);
        countdown = juce::jmax (0, countdown - numSamples);
    }

private:
    float step = 0.0f;  // while a ramp is in progress: what each of its steps adds
};
