#include "plugin/Params.h"

namespace Params
{

juce::String decibelText (float value, int /*maximumStringLength*/)
{
    return juce::String (value, 1) + " dB";
}

juce::String ratioText (float value, int /*maximumStringLength*/)
{
    return juce::String (value, 1) + ":1";
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using FloatAttributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::threshold, 1 }, "Threshold",
                                               Range (-60.0f, 0.0f, 0.1f, 1.0f), -18.0f,
                                               FloatAttributes().withStringFromValueFunction (decibelText)));

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::ratio, 1 }, "Ratio",
                                               Range (1.0f, 20.0f, 0.1f, 0.5f), 3.0f,
                                               FloatAttributes().withStringFromValueFunction (ratioText)));

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::attack, 1 }, "Attack",
                                               Range (0.1f, 200.0f, 0.1f, 0.4f), 10.0f,
                                               FloatAttributes().withLabel ("ms")));

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::release, 1 }, "Release",
                                               Range (5.0f, 1000.0f, 1.0f, 0.4f), 120.0f,
                                               FloatAttributes().withLabel ("ms")));

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::makeup, 1 }, "Makeup",
                                               Range (0.0f, 24.0f, 0.1f, 1.0f), 0.0f,
                                               FloatAttributes().withStringFromValueFunction (decibelText)));

    params.push_back (std::make_unique<Float> (juce::ParameterID { ID::mix, 1 }, "Mix",
                                               Range (0.0f, 100.0f, 0.1f, 1.0f), 100.0f,
                                               FloatAttributes().withLabel ("%")));

    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ID::bypass, 1 }, "Bypass", false,
                                                                  juce::AudioParameterBoolAttributes()));

    return { params.begin(), params.end() };
}

} // namespace Params
