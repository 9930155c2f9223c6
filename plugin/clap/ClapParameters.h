#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Params.h"

#include <clap/events.h>
#include <clap/ext/params.h>

#include <array>
#include <cstdint>
#include <optional>

/** The processor's parameters as a CLAP host sees them, in the parameters'
    order: plain values in each parameter's unit with its range and default
    (from the parameter table), its value texts both ways, automatable; the
    bypass parameter flagged as the plug-in's bypass (stepped). Each has a
    stable id: the same number the VST3 gives it (the hash of its ID string,
    as JUCE's VST3 wrapper makes it), so that it never changes and a host can
    match the two formats' automation.

    Texts and info: the host's main thread. find(), plainToNormalised():
    any thread, allocation-free (the audio thread applies the host's events).
*/
class ClapParameters
{
public:
    explicit ClapParameters (juce::AudioProcessor&);

    /** The stable id of a parameter ID string. */
    static constexpr clap_id idOf (const char* parameterID) noexcept
    {
        // JUCE's String::hashCode, 32 bits, the sign bit cleared (JUCE's VST3
        // wrapper's ids, made to suit hosts that take them as signed).
        std::uint32_t hash = 0;

        for (auto* c = parameterID; *c != 0; ++c)
            hash = 31u * hash + static_cast<std::uint8_t> (*c);

        return hash & 0x7fffffffu;
    }

    static constexpr std::uint32_t count() noexcept { return static_cast<std::uint32_t> (Params::count); }

    bool getInfo (std::uint32_t index, clap_param_info_t& info) const;

    /** The processor's parameter with this id (its cookie, when the host gives
        it back, saves the search); nullptr for no such parameter. */
    juce::RangedAudioParameter* find (clap_id id, const void* cookie) const noexcept;

    /** The parameter's index in the table, or -1. */
    int indexOf (const juce::RangedAudioParameter*) const noexcept;

    /** The parameter's current plain value. */
    std::optional<double> getValue (clap_id id) const;

    /** The parameter's normalised value for a host's plain value, held to the
        range; nothing for a value that is no finite number. */
    static std::optional<float> normalisedFor (const juce::RangedAudioParameter&, double plain) noexcept;

    /** The value's text as the plug-in shows it, with its unit ("-18.0 dB", "3.0:1", "10.0 ms", "Off"). */
    bool valueToText (clap_id id, double plain, char* display, std::uint32_t size) const;

    /** A text read as the plug-in reads what a user types: its leading number
        (or On/Off), held to the range. */
    bool textToValue (clap_id id, const char* display, double& plain) const;

private:
    struct Entry
    {
        clap_id id = CLAP_INVALID_ID;
        juce::RangedAudioParameter* parameter = nullptr;
        const Params::Info* info = nullptr;
    };

    const Entry* entryOf (clap_id id, const void* cookie) const noexcept;

    std::array<Entry, Params::count> entries {};
};
