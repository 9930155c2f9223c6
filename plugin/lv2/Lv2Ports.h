#pragma once

#include "plugin/Params.h"

#include <cstdint>

/** The LV2 plug-in's ports: their indices, symbols and what each carries. The
    plug-in's code and its Turtle description both read this table, so the two
    cannot disagree.

    Control input ports carry the processor's parameters in plain units, in the
    parameter order (their symbols are the parameter IDs), except the last: the
    plug-in's own bypass is the host's lv2:enabled switch ("enabled", 1 while
    the effect runs), so that a host shows one switch, not two.
*/
namespace Lv2Ports
{
    enum Index : std::uint32_t
    {
        inputLeft = 0,
        inputRight,
        outputLeft,
        outputRight,

        firstParameter,                      // the parameters but the last, in parameter order
        enabled = firstParameter + static_cast<std::uint32_t> (Params::count) - 1,   // the last, bypass, inverted

        inputPeak,                           // linear peak of the last run()'s input
        gainReduction,                       // dB >= 0, the last run()'s largest reduction
        outputPeak,                          // linear peak of the last run()'s output
        latency,                             // samples, always 0

        count
    };

    constexpr std::uint32_t numParameterPorts = enabled - firstParameter + 1;   // the seven parameters
    constexpr int numAudioChannels = 2;

    static_assert (numParameterPorts == Params::count, "one control port per parameter");
    static_assert (Params::all[Params::count - 1].id == Params::ID::bypass, "the enabled port stands for the bypass parameter");

    /** The conversion between a parameter port's value and its parameter's plain
        value, either way: the same value, but for the enabled switch, which is
        the bypass parameter inverted (1 while the effect runs, 0 bypassed). */
    constexpr float converted (std::uint32_t port, float value) noexcept
    {
        return port != enabled ? value : (value > 0.5f ? 0.0f : 1.0f);
    }

    /** A parameter port's value for its parameter's plain value. */
    constexpr float portValueOf (std::uint32_t port, float plain) noexcept { return converted (port, plain); }

    /** A parameter's plain value for its port's value. */
    constexpr float plainValueOf (std::uint32_t port, float portValue) noexcept { return converted (port, portValue); }

    /** A control port that is not a parameter: the meters and the latency. */
    struct OutputPort
    {
        Index index;
        const char* symbol;
        const char* name;
        const char* unit;       // an LV2 units vocabulary name ("db", "coef", "frame")
        float minimum, maximum;
    };

    inline constexpr OutputPort outputPorts[] {
        { inputPeak,     "inputPeak",     "Input Peak",     "coef",  0.0f, 1.0f },
        { gainReduction, "gainReduction", "Gain Reduction", "db",    0.0f, 40.0f },
        { outputPeak,    "outputPeak",    "Output Peak",    "coef",  0.0f, 1.0f },
        { latency,       "latency",       "Latency",        "frame", 0.0f, 0.0f },
    };

    /** The host's switch in place of the bypass parameter. */
    inline constexpr const char* enabledSymbol = "enabled";
    inline constexpr const char* enabledName = "Enabled";

    /** The audio ports' symbols and names, by index. */
    inline constexpr const char* audioSymbols[] { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
    inline constexpr const char* audioNames[] { "Audio In 1", "Audio In 2", "Audio Out 1", "Audio Out 2" };
}
