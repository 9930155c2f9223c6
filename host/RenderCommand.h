#pragma once

#include <juce_core/juce_core.h>

/** `knar render IN OUT [options]`: renders an audio file through the plugin.
    Returns the process exit status. Message thread. */
int runRenderCommand (const juce::StringArray& args);
