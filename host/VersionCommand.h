#pragma once

#include <juce_core/juce_core.h>

/** `knar version` (or `knar --version`): knar's version, and the bundle it
    loads when none is named with the version that bundle reports.
    Returns the process exit status: 0, also when no bundle is installed.
    Message thread. */
int runVersionCommand (const juce::StringArray& args);
