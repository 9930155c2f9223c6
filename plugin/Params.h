#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plugin's seven parameters.

    The identifier strings are binding: saved projects store values under them
    and hosts derive each parameter's identity from them. Every other part of
    the plugin reaches a parameter through these constants.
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

    /** The IDs in the order the host sees the parameters. */
    inline constexpr const char* allIDs[] { ID::threshold, ID::ratio, ID::attack, ID::release,
                                            ID::makeup, ID::mix, ID::bypass };

    /** Builds the seven parameters, in host order, for the processor's parameter tree. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** "-18.0 dB": one decimal place, never shortened. */
    juce::String decibelText (float value, int maximumStringLength);

    /** "3.0:1": one decimal place, never shortened. */
    juce::String ratioText (float value, int maximumStringLength);
}
