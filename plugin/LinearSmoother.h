#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "plugin/CompressorKernel.h"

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
    void setTargetValue (float newValue) noexcept;

    /** The next numSamples values, as a ramp for the kernel to write into values. */
    CompressorKernel::Ramp rampFor (float* values, int numSamples) const noexcept;

    /** Takes the numSamples steps of a ramp from rampFor that the kernel has written. */
    void advance (const CompressorKernel::Ramp& ramp, int numSamples) noexcept;

private:
    float step = 0.0f;  // while a ramp is in progress: what each of its steps adds
};
