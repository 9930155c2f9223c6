#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <iterator>

/** The plugin's seven parameters.

    The identifier strings are binding: saved projects store values under them
    and hosts derive each parameter's identity from them. Every other part of
    the plugin reaches a parameter through these constants, and everything a
    format's entry says about a parameter (its range, default, unit, what it
    designates) comes from the table below.
*/
namespace Params
{
    namespace ID
    {
        inline constexpr const char* threshold = "threshold"; // dB, -60..0
        inline constexpr const char* ratio     = "ratio";     // n in n:1, 1..20
        inline constexpr const char* attack    = "attack";    // ms, 0.1..200
        inline constexpr const char* release   = "release";   // ms, 5..1000
        inline constexpr const char* makeup    = "makeup";    // dB, 0..24
        inline constexpr const char* mix       = "mix";       // %, 0..100
        inline constexpr const char* bypass    = "bypass";    // off / on
    }

    /** How a parameter's value reads as text. */
    enum class Text
    {
        number,     // the framework's: the step's decimals, the unit label apart
        decibels,   // "-18.0 dB" (decibelText)
        ratio,      // "3.0:1" (ratioText)
        onOff       // "On" / "Off": a switch
    };

    /** One parameter as the host sees it. Values are plain, in the parameter's unit. */
    struct Info
    {
        const char* id;
        const char* name;
        float minimum, maximum;
        float step;              // 0 for a switch
        float skew;              // NormalisableRange's skew factor, 1 linear
        float defaultValue;
        const char* label;       // the unit label hosts show beside the number text, or ""
        Text text;
        const char* unit;        // what values are measured in, by the LV2 units vocabulary's
                                 // name ("db", "ms", "pc"), or nullptr: none that fits
        const char* designation; // what the parameter is, by the LV2 parameters vocabulary's
                                 // name ("threshold", "gain"), or nullptr: none that fits
        bool isSwitch() const noexcept { return text == Text::onOff; }
    };

    /** The seven, in the order the host sees them. */
    inline constexpr Info all[] {
        { ID::threshold, "Threshold", -60.0f,    0.0f, 0.1f, 1.0f,  -18.0f, "",   Text::decibels, "db", "threshold" },
        { ID::ratio,     "Ratio",       1.0f,   20.0f, 0.1f, 0.5f,    3.0f, "",   Text::ratio,    nullptr, "ratio" },
        { ID::attack,    "Attack",      0.1f,  200.0f, 0.1f, 0.4f,   10.0f, "ms", Text::number,   "ms", "attack" },
        { ID::release,   "Release",     5.0f, 1000.0f, 1.0f, 0.4f,  120.0f, "ms", Text::number,   "ms", "release" },
        { ID::makeup,    "Makeup",      0.0f,   24.0f, 0.1f, 1.0f,    0.0f, "",   Text::decibels, "db", "gain" },
        { ID::mix,       "Mix",         0.0f,  100.0f, 0.1f, 1.0f,  100.0f, "%",  Text::number,   "pc", nullptr },
        { ID::bypass,    "Bypass",      0.0f,    1.0f, 0.0f, 1.0f,    0.0f, "",   Text::onOff,    nullptr, nullptr },
    };

    inline constexpr std::size_t count = std::size (all);

    /** The IDs in the order the host sees the parameters. */
    inline constexpr const char* allIDs[] { all[0].id, all[1].id, all[2].id, all[3].id, all[4].id, all[5].id, all[6].id };
    static_assert (std::size (allIDs) == count);

    /** Builds the seven parameters, in host order, for the processor's parameter tree. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** "-18.0 dB": one decimal place, never shortened. */
    juce::String decibelText (float value, int maximumStringLength);

    /** "3.0:1": one decimal place, never shortened. */
    juce::String ratioText (float value, int maximumStringLength);
}
