/*
 * Presents one parameter of a hosted CLAP plug-in as a JUCE hosted parameter, with its plain value
 * held in an atomic. setValue converts from normalised to plain and raises `changed`; takeChange
 * clears the flag and returns the latest plain value, so several sets between two calls give a
 * single change. Values coming from the plug-in pass through setPlainValueFromPlugin, which stores
 * them without raising the flag. Texts, steps and flags come from the plug-in's params extension
 * and the copied clap_param_info.
 */
#include "host/ClapHostedParameter.h"

#include <cmath>

ClapHostedParameter::ClapHostedParameter (const clap_plugin_t& p, const clap_plugin_params_t& extension,
                                          const clap_param_info_t& i)
    : plugin (p), params (extension), info (i), plain (i.default_value)
{
    // The constructor starts from the default, then takes the plug-in's current value without
    // marking it as a change.
    refresh();
}

void ClapHostedParameter::setPlainValueFromPlugin (double value) noexcept
{
    // A NaN or infinite report is dropped, and the previous value stays.
    if (std::isfinite (value))
        plain.store (value);
}

void ClapHostedParameter::refresh() noexcept
{
    double current = 0.0;

    // get_value is optional; when it is missing or fails, the value is kept.
    if (params.get_value != nullptr && params.get_value (&plugin, info.id, &current))
        setPlainValueFromPlugin (current);
}

std::optional<double> ClapHostedParameter::takeChange() noexcept
{
    if (! changed.exchange (false))
        return {};

    return plain.load();
}

double ClapHostedParameter::toPlain (float normalised) const noexcept
{
    // With a range of 0 to 24, a normalised 0.25 gives 6. A stepped range of 0 to 3 at 0.5 gives
    // 1.5, which rounds to 2.
    const auto value = info.min_value + static_cast<double> (juce::jlimit (0.0f, 1.0f, normalised)) * (info.max_value - info.min_value);
    return hasFlag (CLAP_PARAM_IS_STEPPED) ? std::round (value) : value;
}

float ClapHostedParameter::toNormalised (double plainValue) const noexcept
{
    const auto span = info.max_value - info.min_value;

    // A zero or inverted span, a NaN span, or a non-finite value all give 0.
    if (! (span > 0.0) || ! std::isfinite (plainValue))
        return 0.0f;

    return static_cast<float> (juce::jlimit (0.0, 1.0, (plainValue - info.min_value) / span));
}

juce::String ClapHostedParameter::textFor (double plainValue) const
{
    // Zero-filled, so the buffer holds a terminated string even if the plug-in writes nothing.
    char text[256] {};

    if (params.value_to_text != nullptr && params.value_to_text (&plugin, info.id, plainValue, text, sizeof (text)))
        return juce::String (juce::CharPointer_UTF8 (text));

    return juce::String (plainValue);
}

//==============================================================================
juce::String ClapHostedParameter::getParameterID() const
{
    return juce::String (info.id);
}

float ClapHostedParameter::getValue() const
{
    return toNormalised (plain.load());
}

void ClapHostedParameter::setValue (float newValue)
{
    plain.store (toPlain (newValue));
    changed.store (true);
}

float ClapHostedParameter::getDefaultValue() const
{
    return toNormalised (info.default_value);
}

juce::String ClapHostedParameter::getName (int maximumStringLength) const
{
    const auto name = juce::String (juce::CharPointer_UTF8 (info.name));
    // A limit of 0 or less returns the whole name.
    return maximumStringLength > 0 ? name.substring (0, maximumStringLength) : name;
}

juce::String ClapHostedParameter::getLabel() const
{
    return {};   // CLAP gives units inside the value texts
}

juce::String ClapHostedParameter::getText (float normalised, int maximumStringLength) const
{
    const auto text = textFor (toPlain (normalised));
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float ClapHostedParameter::getValueForText (const juce::String& text) const
{
    double value = 0.0;

    if (params.text_to_value != nullptr && params.text_to_value (&plugin, info.id, text.toRawUTF8(), &value))
        return toNormalised (value);

    // When text_to_value is missing or fails, the text is read as a number; text that is not a
    // number gives 0.0.
    return toNormalised (text.getDoubleValue());
}

int ClapHostedParameter::getNumSteps() const
{
    if (hasFlag (CLAP_PARAM_IS_STEPPED))
        return juce::jmax (2, static_cast<int> (std::round (info.max_value - info.min_value)) + 1);

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool ClapHostedParameter::isDiscrete() const
{
    return hasFlag (CLAP_PARAM_IS_STEPPED);
}

bool ClapHostedParameter::isBoolean() const
{
    // Only a stepped parameter whose range is 0 to 1, within a tolerance of 1e-9, counts as
    // boolean.
    return hasFlag (CLAP_PARAM_IS_STEPPED) && std::abs (info.min_value) < 1.0e-9 && std::abs (info.max_value - 1.0) < 1.0e-9;
}

bool ClapHostedParameter::isAutomatable() const
{
    return hasFlag (CLAP_PARAM_IS_AUTOMATABLE);
}
