// knar: a command-line host for the ZUV KNAR VST3 plugin.

#include "host/InfoCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    void printUsage()
    {
        std::cerr << "usage: knar info [PATH.vst3]\n";
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto verb = args[0];
    args.remove (0);

    if (verb == "info")
        return runInfoCommand (args);

    std::cerr << "knar: unknown command '" << verb << "'\n";
    printUsage();
    return 2;
}
