/*
 * Fills the dark palette and type sizes field by field and keeps one process-wide copy.
 * obsidianTheme builds a new Theme on every call. mutableTheme returns a function-local static
 * that is initialised once from it. Edits made through that reference are seen by every later
 * caller, while later obsidianTheme calls still return the unedited values.
 */
#include "ui/Theme.h"

namespace zuv::ui
{

Theme obsidianTheme()
{
    Theme t;

    t.background     = juce::Colour (0xff0c0c0e);
    t.panel          = juce::Colour (0xff141417);
    t.surface        = juce::Colour (0xff1a1a1e);
    t.track          = juce::Colour (0xff26262b);
    t.outline        = juce::Colour (0xff34343b);
    t.accent         = juce::Colour (0xffe8b24c);
    t.accentBright   = juce::Colour (0xfff3d38a);
    t.accentDim      = juce::Colour (0xffc9922f);
    t.accentDark     = juce::Colour (0xff8a2f1c);
    t.secondary      = juce::Colour (0xff37b9a8);
    t.secondaryLight = juce::Colour (0xff7fe6d6);
    t.text           = juce::Colour (0xffeceae6);
    t.textMuted      = juce::Colour (0xffa6988a);
    t.textDim        = juce::Colour (0xff6f6357);
    t.danger         = juce::Colour (0xffff5c4d);
    t.safe           = juce::Colour (0xff8fcb6e);

    t.margin              = 12.0f;
    t.trackThicknessRatio = 0.16f;
    t.gap                 = 6.0f;
    t.titleSize           = 22.0f;
    t.headingSize         = 15.0f;
    t.labelSize           = 12.0f;
    t.bodySize            = 11.0f;
    t.smallSize           = 10.0f;

    return t;
}

Theme& mutableTheme()
{
    static Theme theme = obsidianTheme();
    return theme;
}

} // namespace zuv::ui
