#pragma once

#include <juce_core/juce_core.h>

/** `knar demo [DIR]`: renders a generated test signal through each factory
    program and writes the audio, plots and transfer curves into DIR (default
    ./knar-demo), then prints a summary table. Returns the process exit
    status. Message thread. */
int runDemoCommand (const juce::StringArray& args);
