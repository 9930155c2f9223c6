#pragma once

#include "host/CommandLine.h"
#include "host/HostedPlugin.h"

/** What a verb sets up in the plugin before it runs audio, from the options
    --bundle, --state, --program or --preset, and --set ID=VALUE (repeatable).

    They are applied in that order: the saved state first, then the program,
    then each --set in the order given. Message thread.
*/
class PluginSettings
{
public:
    /** The option names this class reads (for CommandLine::parse). */
    static juce::StringArray optionNames();

    /** Reads the options; fails with a one-line reason (exit status 2) if one
        is malformed: a program that is not a whole number, a --set without
        '=' or with a value that is not a number. */
    juce::Result read (const CommandLine& commandLine);

    /** The bundle to load (VST3 or LV2): --bundle, or PluginHost::defaultBundle(). */
    juce::File getBundle() const { return bundle; }

    /** Loads the state file named by --state, if any; fails (exit status 1) if
        it cannot be read or holds no valid state block. */
    juce::Result loadStateFile();

    /** Applies state, program and values; fails (exit status 2) on an unknown
        program or parameter ID, or a value outside its parameter's range. */
    juce::Result apply (HostedPlugin& plugin) const;

    /** A short description such as "program 1, threshold=-24". */
    juce::String describe() const;

private:
    struct Assignment
    {
        juce::String id;
        double value = 0.0;
    };

    juce::File bundle;
    juce::File stateFile;
    juce::MemoryBlock state;
    bool hasProgram = false;
    int program = 0;
    juce::String preset;
    std::vector<Assignment> assignments;
};
