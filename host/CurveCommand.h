#pragma once

#include <juce_core/juce_core.h>

/** `knar curve FILE.png [options]`: measures and plots the static transfer
    curve. Returns the process exit status. Message thread. */
int runCurveCommand (const juce::StringArray& args);
