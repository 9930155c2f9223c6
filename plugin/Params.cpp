/*
 * Turns the parameter table into the framework's parameter objects and supplies two of its text
 * formats. A switch entry becomes a bool parameter. Every other entry becomes a float parameter
 * over its range, step and skew. Every parameter gets version hint 1, and they are added in table
 * order.
 */
#include "plugin/Params.h"

namespace Params
{

juce::String decibelText (float value, int /*maximumStringLength*/)
{
    // The length limit is ignored: 12 always reads "12.0 dB".
    return juce::String (value, 1) + " dB";
}

juce::String ratioText (float value, int /*maximumStringLength*/)
{
    return juce::String (value, 1) + ":1";
}

namespace
{
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Info& info)
    {
        const juce::ParameterID id { info.id, 1 };

        // A switch's default reads as on only above 0.5, so bypass's 0 starts off.
        if (info.isSwitch())
            return std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f,
                                                               juce::AudioParameterBoolAttributes());

        // Either a text of the parameter's own, with the unit inside it, or the
        // framework's number text with the unit as the label.
        auto attributes = juce::AudioParameterFloatAttributes();

        // Only the number format uses the label; a custom text function already carries its unit.
        if (info.text == Text::decibels)
            attributes = attributes.withStringFromValueFunction (decibelText);
        else if (info.text == Text::ratio)
            attributes = attributes.withStringFromValueFunction (ratioText);
        else
            attributes = attributes.withLabel (info.label);

        // A skew below 1, as ratio's 0.5, gives more of the control's travel to the low end of the
        // range.
        return std::make_unique<juce::AudioParameterFloat> (id, info.name,
                                                            juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, info.skew),
                                                            info.defaultValue, attributes);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    for (const auto& info : all)
        params.push_back (makeParameter (info));

    return { params.begin(), params.end() };
}

} // namespace Params
