#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/MeterLevels.h"

namespace zuv::ui
{

/** A vertical bar meter with a short label under it.

    Polls one field of the processor's MeterLevels every 33 ms on the message
    thread, shows it as a proportion of full scale (-60..0 dBFS for levels,
    0..18 dB for gain reduction), rising at once and falling by a fifth of the
    gap per tick.
*/
class MeterComponent : public juce::Component,
                       public juce::Timer
{
public:
    enum class Kind : int
    {
        input = 0,          // inputPeak, linear
        output = 1,         // outputPeak, linear
        gainReduction = 2   // gainReductionDb, dB >= 0
    };

    /** `levels` must outlive the meter (the processor outlives its editor).
        Starts the refresh timer. */
    MeterComponent (const MeterLevels& levels, Kind kind, const juce::String& label);
    ~MeterComponent() override;

    void paint (juce::Graphics&) override;

    /** One tick, message thread: reads the level, applies the ballistics and repaints. */
    void timerCallback() override;

private:
    const MeterLevels& levels;
    Kind kind;
    juce::String label;
    float displayValue = 0.0f;  // shown proportion of full scale, 0..1

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};

} // namespace zuv::ui
