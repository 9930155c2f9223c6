#pragma once

#include <juce_core/juce_core.h>

/** `knar state show FILE` and `knar state save FILE [options]`.
    Returns the process exit status. Message thread. */
int runStateCommand (const juce::StringArray& args);
