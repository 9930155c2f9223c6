/*
 * Matches the processor's parameters to the parameter ports by ID, in the order of Params::allIDs,
 * so that each port index can reach its parameter directly.
 */
#include "plugin/lv2/Lv2PortParameters.h"

#include "plugin/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Lv2Ports
{

std::array<juce::RangedAudioParameter*, numParameterPorts> parametersOf (juce::AudioProcessor& processor)
{
    std::array<juce::RangedAudioParameter*, numParameterPorts> result {};

    // Parameters that are not ranged are skipped, and ports with no matching ID stay nullptr.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            for (size_t i = 0; i < result.size(); ++i)
                if (ranged->getParameterID() == Params::allIDs[i])
                    result[i] = ranged;

    return result;
}

} // namespace Lv2Ports
