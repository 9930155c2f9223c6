#pragma once

#include <juce_core/juce_core.h>

/** `knar snapshot OUT.png [--program N] [--set id=value ...] [--signal DBFS]`:
    renders the plugin's editor in-process, with the plugin's own code, and
    writes it as a PNG. --set takes plain values in the parameter's unit;
    --signal first runs half a second of a sine at that peak level through the
    processor so that the meters show it. Returns the exit status. Message thread. */
int runSnapshotCommand (const juce::StringArray& args);
