/*
 * Reads the host's maximum block length from the LV2 options feature and returns a Reading that
 * holds either a length or a reason for refusing it. The Reading is empty when the host gives no
 * URID map, no options or no such option. An integer value only has to lie between 1 and largest,
 * while a real value must also be whole. preparedLength then caps whatever was read at
 * longestPiece.
 */
#include "plugin/lv2/Lv2BlockLength.h"

#include "plugin/lv2/Lv2Options.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>

namespace Lv2BlockLength
{

Reading read (const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (lv2_features_data (features, LV2_OPTIONS__options));

    // Without both the map and the options the option cannot be looked up, so an empty Reading
    // sends preparedLength to its fallback.
    if (map == nullptr || options == nullptr)
        return {};

    const auto* option = Lv2Options::find (options, map->map (map->handle, LV2_BUF_SIZE__maxBlockLength));

    if (option == nullptr)
        return {};

    const juce::String name ("the host's maximum block length (" LV2_BUF_SIZE__maxBlockLength ")");
    const auto number = Lv2Options::read (*option, *map);

    if (const auto value = number.integer)
    {
        if (*value < 1 || *value > largest)
            return { {}, name + " is " + juce::String (*value) + ", not a length from 1 to "
                             + juce::String (largest) + " samples" };

        return { static_cast<int> (*value), {} };
    }

    if (! number.real.has_value())
        return { {}, name + " is " + number.whatElse + ", which the plug-in cannot read" };

    const auto length = *number.real;

    // The whole condition is negated so that NaN is refused too, since every comparison with NaN
    // is false; 2.5 fails because floor (2.5) = 2 < 2.5, and 512.0 passes.
    if (! (length >= 1.0 && length <= static_cast<double> (largest) && ! (std::floor (length) < length)))
        return { {}, name + " is " + juce::String (length) + ", not a whole number of samples from 1 to "
                         + juce::String (largest) };

    return { static_cast<int> (length), {} };
}

int preparedLength (const Reading& reading) noexcept
{
    // A host maximum of 512 prepares for 512, one of 65536 prepares for 8192, and no maximum also
    // prepares for 8192.
    return reading.maximum.has_value() ? juce::jmin (*reading.maximum, longestPiece) : longestPiece;
}

} // namespace Lv2BlockLength
