#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/ext/params.h>
#include <clap/plugin.h>

#include <atomic>
#include <optional>

/** One parameter of a hosted CLAP plug-in as JUCE's hosting presents one.

    The normalised value (0 to 1) runs linearly over the parameter's plain
    range [min_value, max_value] from the plug-in's clap_param_info; a stepped
    parameter's plain values are whole numbers. Its name, its texts
    (value_to_text, text_to_value) and its default come from the plug-in; its
    ID is the CLAP parameter id in decimal.

    A value set here is kept as a change that the plug-in receives as a
    CLAP_EVENT_PARAM_VALUE event in the next process() or flush(); values the
    plug-in reports (get_value, its own events) are taken without being sent
    back. The last value set wins.

    getValue(), setValue() and the change: any thread, allocation-free. Texts:
    the host's main thread (the message thread).
*/
class ClapHostedParameter final : public juce::HostedAudioProcessorParameter
{
public:
    ClapHostedParameter (const clap_plugin_t&, const clap_plugin_params_t&, const clap_param_info_t&);

    const clap_param_info_t& getInfo() const noexcept { return info; }
    clap_id getId() const noexcept { return info.id; }
    bool hasFlag (clap_param_info_flags flag) const noexcept { return (info.flags & flag) != 0; }

    /** A value the plug-in reports: taken, not sent back. */
    void setPlainValueFromPlugin (double value) noexcept;

    /** The plug-in's current value (get_value), taken as one it reports
        (the main thread). */
    void refresh() noexcept;

    /** The plain value set since the last call, if one was (audio thread). */
    std::optional<double> takeChange() noexcept;

    /** The plug-in's text for a plain value (value_to_text), or the number. */
    juce::String textFor (double plainValue) const;

    // juce::HostedAudioProcessorParameter
    juce::String getParameterID() const override;
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float normalised, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;

private:
    double toPlain (float normalised) const noexcept;
    float toNormalised (double plainValue) const noexcept;

    const clap_plugin_t& plugin;
    const clap_plugin_params_t& params;
    const clap_param_info_t info;

    std::atomic<double> plain;
    std::atomic<bool> changed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapHostedParameter)
};
