#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zuv::ui
{

/** LookAndFeel_V4 in the theme's colours, with the plugin's own rotary knob:
    track arc, glowing value arc, round body and a pill-shaped pointer.

    The editor owns one and installs it on itself, so every child uses it.
    Message thread only.
*/
class ZuvLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZuvLookAndFeel();
    ~ZuvLookAndFeel() override;

    /** Draws the knob inside (x, y, width, height), inset by 6 px. The slider's
        own colours and its enabled, hover and drag state are ignored.
        sliderPos is 0..1; the angles are radians clockwise from twelve o'clock. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuvLookAndFeel)
};

} // namespace zuv::ui
