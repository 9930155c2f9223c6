#pragma once

#include <juce_core/juce_core.h>

#include <lv2/core/lv2.h>

#include <cstdint>
#include <optional>

/** How long the blocks are that the LV2 plug-in prepares for.

    The host's maximum block length (bufsz:maxBlockLength among its options) is
    read by the value's atom type and size: hosts pass it as an atom:Int of 4
    bytes (Ardour, jalv, Carla), of 8 bytes (Audacity, its size_t), as an
    atom:Long, an atom:Float or an atom:Double. A host that gives no options,
    or no such option, is served all the same (the command-line processors give
    none): run() takes any length, in pieces of the prepared length. A value
    that cannot be a block length is refused: the host has said something that
    cannot be true, and the plug-in says so instead of guessing.

    Instantiation thread.
*/
namespace Lv2BlockLength
{
    /** The longest maximum block length a host may announce, in samples. */
    constexpr std::int64_t largest = std::int64_t { 1 } << 24;

    /** The longest piece a run() is processed in: the processor is prepared for
        min (the host's maximum, this), and longer runs go in pieces. */
    constexpr int longestPiece = 8192;

    struct Reading
    {
        std::optional<int> maximum;   // the host's maximum block length, when it gives one
        juce::String whyRefused;      // not empty: the option cannot be a block length
    };

    /** Reads the host's maximum block length from its features (the URID map and
        the options). */
    Reading read (const LV2_Feature* const* features);

    /** The length the processor is prepared for: the host's maximum, at most longestPiece. */
    int preparedLength (const Reading&) noexcept;
}
