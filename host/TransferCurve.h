#pragma once

#include "host/HostedPlugin.h"

#include <vector>

/** The static transfer curve of the plugin with its current settings,
    measured with steady 1 kHz square-wave tones, and the ideal 6 dB soft-knee curve it
    should follow. Message thread (it drives the hosted plugin).
*/
class TransferCurve
{
public:
    struct Point
    {
        float inputDb = 0;     // tone peak level, dBFS
        float measuredDb = 0;  // output peak level, dBFS
        float idealDb = 0;     // what the ideal curve gives for the same settings
    };

    struct Settings
    {
        float thresholdDb = -18, ratio = 3, makeupDb = 0, mixPercent = 100;
        bool bypassed = false;

        juce::String describe() const;
    };

    /** The settings as the hosted plugin now holds them. */
    static Settings readSettings (const HostedPlugin& plugin);

    /** Measures levels from `fromDb` to `toDb` in `stepDb` steps, ascending,
        each after the envelope has settled. */
    static std::vector<Point> measure (HostedPlugin& plugin, float fromDb = -60.0f, float toDb = 0.0f,
                                       float stepDb = 1.0f);

    /** Gain reduction (dB, >= 0) of the soft-knee gain computer for a steady
        level `levelDb` (6 dB knee centred on the threshold). */
    static float gainReductionDb (float levelDb, float thresholdDb, float ratio);

    /** Output level for a steady input level, with make-up and mix applied. */
    static float idealOutputDb (float inputDb, const Settings& settings);
};
