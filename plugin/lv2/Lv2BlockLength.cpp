#include "plugin/lv2/Lv2BlockLength.h"

#include "plugin/lv2/Lv2Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>

namespace Lv2BlockLength
{

Reading read (const LV2_Feature* const* features)
{
    const auto* map = Lv2Features::find<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto* options = Lv2Features::find<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

    if (map == nullptr || options == nullptr)
        return {};

    const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
    const auto key = urid (LV2_BUF_SIZE__maxBlockLength);
    const LV2_Options_Option* option = nullptr;

    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == key && o->value != nullptr)
            option = o;

    if (option == nullptr)
        return {};

    const juce::String name ("the host's maximum block length (" LV2_BUF_SIZE__maxBlockLength ")");

    const auto read = [option] (auto value)
    {
        std::memcpy (&value, option->value, sizeof (value));
        return value;
    };

    const auto isInt = option->type == urid (LV2_ATOM__Int);
    const auto isLong = option->type == urid (LV2_ATOM__Long);
    const auto isFloat = option->type == urid (LV2_ATOM__Float);
    const auto isDouble = option->type == urid (LV2_ATOM__Double);

    if ((isInt || isLong) && (option->size == sizeof (std::int32_t) || option->size == sizeof (std::int64_t)))
    {
        const auto value = option->size == sizeof (std::int32_t) ? std::int64_t { read (std::int32_t {}) }
                                                                 : read (std::int64_t {});

        if (value < 1 || value > largest)
            return { {}, name + " is " + juce::String (value) + ", not a length from 1 to "
                             + juce::String (largest) + " samples" };

        return { static_cast<int> (value), {} };
    }

    double length = 0.0;

    if (isFloat && option->size == sizeof (float))
        length = static_cast<double> (read (float {}));
    else if (isDouble && option->size == sizeof (double))
        length = read (double {});
    else
    {
        const auto* type = isInt ? "an atom:Int" : isLong ? "an atom:Long" : isFloat ? "an atom:Float"
                         : isDouble ? "an atom:Double" : "an atom of a type that is no number";
        return { {}, name + " is " + type + " of " + juce::String (option->size) + " bytes, which the plug-in cannot read" };
    }

    if (! (length >= 1.0 && length <= static_cast<double> (largest) && ! (std::floor (length) < length)))
        return { {}, name + " is " + juce::String (length) + ", not a whole number of samples from 1 to "
                         + juce::String (largest) };

    return { static_cast<int> (length), {} };
}

int preparedLength (const Reading& reading) noexcept
{
    return reading.maximum.has_value() ? juce::jmin (*reading.maximum, longestPiece) : longestPiece;
}

} // namespace Lv2BlockLength
