#pragma once

#include "plugin/lv2/Lv2Ports.h"

#include <array>

namespace juce
{
class AudioProcessor;
class RangedAudioParameter;
}

namespace Lv2Ports
{
    /** The processor's parameter behind each parameter port, from firstParameter
        (found by ID; nullptr where the processor has no such parameter).
        Message thread, or wherever the processor is being set up. */
    std::array<juce::RangedAudioParameter*, numParameterPorts> parametersOf (juce::AudioProcessor& processor);
}
