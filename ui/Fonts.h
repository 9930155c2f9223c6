#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zuv::ui
{

/** The platform's default monospaced typeface at `height` (logical pixels).
    Every caller in the editor asks for the bold face; a false flag gives the
    regular one. */
juce::Font monoFont (float height, bool bold = true);

/** The platform's default sans-serif typeface at `height`, bold or plain. */
juce::Font sansFont (float height, bool bold = false);

} // namespace zuv::ui
