#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The factory presets, which the host sees as the plugin's programs. */
namespace Presets
{
    struct Preset
    {
        juce::String name;

        /** (parameter ID, plain value in the parameter's unit), applied in order. */
        std::vector<std::pair<juce::String, float>> values;
    };

    /** The five presets; built once on first use (thread-safe), never changed. */
    const std::vector<Preset>& getFactoryPresets();
}
