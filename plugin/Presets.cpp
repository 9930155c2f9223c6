/*
 * Builds the factory presets once, on first call, and hands out the same table by reference; each
 * preset pairs a name with plain values for six parameters, listed in a fixed order.
 */
#include "plugin/Presets.h"

#include "plugin/Params.h"

namespace Presets
{

// Bypass is not among the six values, so a preset carries no bypass setting.
static Preset makePreset (const char* name, float threshold, float ratio, float attack,
                          float release, float makeup, float mix)
{
    return { name,
             { { Params::ID::threshold, threshold },
               { Params::ID::ratio,     ratio },
               { Params::ID::attack,    attack },
               { Params::ID::release,   release },
               { Params::ID::makeup,    makeup },
               { Params::ID::mix,       mix } } };
}

// The function-local static is built on first use and lives until program exit, so callers may
// keep the returned reference.
const std::vector<Preset>& getFactoryPresets()
{
    //                                           thresh  ratio  attack  release  makeup  mix
    static const std::vector<Preset> presets { makePreset ("Vocal Level",  -20.0f,  3.0f,  8.0f, 120.0f, 4.0f, 100.0f),
                                               makePreset ("Drum Smack",   -16.0f,  4.0f, 25.0f, 140.0f, 3.0f,  70.0f),
                                               makePreset ("Bus Glue",     -12.0f,  2.0f, 30.0f, 200.0f, 1.5f, 100.0f),
                                               makePreset ("Bass Control", -22.0f,  6.0f,  5.0f,  90.0f, 4.0f, 100.0f),
                                               makePreset ("Squash",       -28.0f, 12.0f,  3.0f, 250.0f, 6.0f, 100.0f) };
    return presets;
}

} // namespace Presets
