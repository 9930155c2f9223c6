/*
 * Finds a host option by its key and reads a number from it, whatever integer or floating atom
 * type and size the host chose. When no number can be read, it says what the option holds instead.
 * find only walks the given array. read needs the URID map to turn the atom type URIs into URIDs
 * to compare with the option's type.
 */
#include "plugin/lv2/Lv2Options.h"

#include <lv2/atom/atom.h>

#include <cstring>

namespace Lv2Options
{

const LV2_Options_Option* find (const LV2_Options_Option* options, LV2_URID key) noexcept
{
    // The scan goes on past a match, so the last of several options with one key wins. An option
    // with a key but a null value is skipped without ending the array.
    const LV2_Options_Option* found = nullptr;

    if (options != nullptr)
        for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
            if (o->key == key && o->value != nullptr)
                found = o;

    return found;
}

Number read (const LV2_Options_Option& option, const LV2_URID_Map& map)
{
    // The type URIs are mapped again on each call; the map gives the same URID for the same URI
    // each time.
    const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };

    const auto as = [&option] (auto value)
    {
        // memcpy reads the bytes whatever the alignment of the host's value.
        std::memcpy (&value, option.value, sizeof (value));
        return value;
    };

    const auto isInt = option.type == urid (LV2_ATOM__Int);
    const auto isLong = option.type == urid (LV2_ATOM__Long);
    const auto isFloat = option.type == urid (LV2_ATOM__Float);
    const auto isDouble = option.type == urid (LV2_ATOM__Double);

    if (option.value != nullptr)
    {
        // An Int or Long is accepted at either width, for example an atom:Long of 4 bytes holding
        // 3 gives integer 3 widened to 64 bits.
        if ((isInt || isLong) && option.size == sizeof (std::int32_t))
            return { std::int64_t { as (std::int32_t {}) }, {}, {} };

        if ((isInt || isLong) && option.size == sizeof (std::int64_t))
            return { as (std::int64_t {}), {}, {} };

        if (isFloat && option.size == sizeof (float))
            return { {}, static_cast<double> (as (float {})), {} };

        if (isDouble && option.size == sizeof (double))
            return { {}, as (double {}), {} };
    }

    // Anything unread arrives here, including a null value of a number type; an atom:Float of 8
    // bytes, for example, gives "an atom:Float of 8 bytes".
    const auto* type = isInt ? "an atom:Int" : isLong ? "an atom:Long" : isFloat ? "an atom:Float"
                     : isDouble ? "an atom:Double" : nullptr;

    if (type == nullptr)
        return { {}, {}, "an atom of a type that is no number" };

    return { {}, {}, juce::String (type) + " of " + juce::String (option.size) + " bytes" };
}

} // namespace Lv2Options
