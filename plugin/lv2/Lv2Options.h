#pragma once

#include <juce_core/juce_core.h>

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>

/** Reading the options a host passes (its options feature, or the options
    interface's calls): hosts give the same number in whatever atom type they
    like, so a number is read by its type and size.

    Any thread; reads nothing but the options given.
*/
namespace Lv2Options
{
    /** The host's option with this key among `options` (an array ended by an
        option with neither key nor value), the last one where there are several;
        nullptr when there is none or the array is null. */
    const LV2_Options_Option* find (const LV2_Options_Option* options, LV2_URID key) noexcept;

    /** What a number option holds. */
    struct Number
    {
        std::optional<std::int64_t> integer;   // from an atom:Int or atom:Long, of 4 or 8 bytes
        std::optional<double> real;            // from an atom:Float or atom:Double of its own size
        juce::String whatElse;                 // neither: what the option holds instead, for a message
                                               // ("an atom:Float of 8 bytes", "an atom of a type that is no number")

        /** The value either way, or nothing. */
        std::optional<double> value() const noexcept
        {
            return integer.has_value() ? std::optional<double> (static_cast<double> (*integer)) : real;
        }
    };

    Number read (const LV2_Options_Option& option, const LV2_URID_Map& map);
}
