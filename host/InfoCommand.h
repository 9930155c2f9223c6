#pragma once

#include <juce_core/juce_core.h>

/** `knar info [PATH.vst3]`: prints what a host sees of the bundle.
    Returns the process exit status. Message thread. */
int runInfoCommand (const juce::StringArray& args);
