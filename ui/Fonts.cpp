/*
 * Builds the editor's two font kinds, the default monospaced face and the default sans-serif face,
 * at a given height. It uses the FontOptions constructor on JUCE 8 and later, and the older Font
 * constructors below that.
 */
#include "ui/Fonts.h"

namespace zuv::ui
{

juce::Font monoFont (float height, bool bold)
{
    // The monospaced face picks its weight by style name, while sansFont below uses style flags.
    const juce::String style (bold ? "Bold" : "Regular");

   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions()
                           .withName (juce::Font::getDefaultMonospacedFontName())
                           .withHeight (height)
                           .withStyle (style));
   #else
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), style, height);
   #endif
}

juce::Font sansFont (float height, bool bold)
{
    const int styleFlags = bold ? juce::Font::bold : juce::Font::plain;

   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
   #else
    return juce::Font (height, styleFlags);
   #endif
}

} // namespace zuv::ui
