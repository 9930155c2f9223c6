#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zuv::ui
{

/** The editor's palette and type sizes.

    Colours are opaque 0xAARRGGBB values; translucent variants are made where
    they are drawn. Sizes are JUCE font heights in logical pixels. Fields marked
    "not read" belong to the palette but nothing draws with them.
*/
struct Theme
{
    juce::Colour background;      // editor fill, glow end, window/combo box background, text of a toggled-on button
    juce::Colour panel;           // popup menu and text button background
    juce::Colour surface;         // knob body (drawn 0.1 brighter)
    juce::Colour track;           // knob track arc, meter trough
    juce::Colour outline;         // combo box and knob body outline
    juce::Colour accent;          // knob value arc, output meter, toggled-on button, maker word
    juce::Colour accentBright;    // knob pointer
    juce::Colour accentDim;       // gain-reduction meter, background glow
    juce::Colour accentDark;      // not read
    juce::Colour secondary;       // input meter
    juce::Colour secondaryLight;  // not read
    juce::Colour text;            // value boxes, labels, combo box text, editor title
    juce::Colour textMuted;       // knob captions, text of a toggled-off button
    juce::Colour textDim;         // meter labels, editor subtitle
    juce::Colour danger;          // input or output meter above 0.92 of full scale
    juce::Colour safe;            // not read

    float margin;                 // not read
    float trackThicknessRatio;    // knob arc thickness as a proportion of the knob radius
    float gap;                    // not read
    float titleSize;              // editor title
    float headingSize;            // not read
    float labelSize;              // knob captions
    float bodySize;               // not read
    float smallSize;              // meter labels; the header's small texts use smallSize + 1
};

/** The dark palette the plugin ships with. Pure: returns a fresh value. */
Theme obsidianTheme();

/** The one shared theme, initialised from obsidianTheme() on first use
    (thread-safe) and alive until the process ends. Read on the message thread. */
Theme& mutableTheme();

} // namespace zuv::ui
