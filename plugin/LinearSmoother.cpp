#include "plugin/LinearSmoother.h"

#include <cstring>

void LinearSmoother::setTargetValue (float newValue) noexcept
{
    const auto before = target;
    SmoothedValue::setTargetValue (newValue);

    // A new target with a ramp length starts a ramp of `countdown` steps; the
    // framework computes its step this way (the same operations, so the same
    // value). An unchanged target leaves the ramp in progress as it is.
    if (std::memcmp (&before, &target, sizeof (float)) != 0 && countdown > 0)
        step = (target - currentValue) / static_cast<float> (countdown);
}

CompressorKernel::Ramp LinearSmoother::rampFor (float* values, int numSamples) const noexcept
{
    // getNextValue() adds the step on each of a ramp's steps but the last, which
    // lands on the target; outside a ramp it gives the target.
    CompressorKernel::Ramp ramp;
    ramp.values = values;
    ramp.value = currentValue;
    ramp.step = step;
    ramp.target = target;
    ramp.adding = isSmoothing() ? juce::jmin (numSamples, countdown - 1) : 0;
    return ramp;
}

void LinearSmoother::advance (const CompressorKernel::Ramp& ramp, int numSamples) noexcept
{
    if (! isSmoothing())
        return;

    if (countdown <= numSamples)
    {
        setCurrentAndTargetValue (target);
        return;
    }

    currentValue = ramp.value;
    countdown -= numSamples;
}
