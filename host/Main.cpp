// knar: a command-line host for the ZUV KNAR plugin, VST3, LV2 or CLAP.

#include "host/CurveCommand.h"
#include "host/DemoCommand.h"
#include "host/InfoCommand.h"
#include "host/RenderCommand.h"
#include "host/SnapshotCommand.h"
#include "host/StateCommand.h"
#include "host/VersionCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
    // Pairs a command name with its usage text and the function that runs it; main compares
    // args[0] with name.
    struct Verb
    {
        const char* name;
        const char* usage;
        int (*run) (const juce::StringArray& args);
    };

    // Every verb of knar, in the order the usage lists them.
    const Verb verbs[] {
        { "info", "knar info [PATH.vst3 | PATH.lv2 | PATH.clap] [--json]", runInfoCommand },
        { "render", "knar render IN OUT [--program N | --preset NAME] [--set ID=VALUE ...] [--state FILE]\n"
                    "         [--save-state FILE] [--block N] [--rate HZ] [--report FILE.json] [--plot FILE.png]\n"
                    "         [--bundle PATH.vst3 | PATH.lv2 | PATH.clap]",
          runRenderCommand },
        { "curve", "knar curve FILE.png [--program N | --preset NAME] [--set ID=VALUE ...] [--state FILE] [--rate HZ]",
          runCurveCommand },
        { "state", "knar state show FILE | knar state save FILE [--program N | --preset NAME] [--set ID=VALUE ...]",
          runStateCommand },
        { "demo", "knar demo [DIR] [--bundle PATH.vst3 | PATH.lv2 | PATH.clap]", runDemoCommand },
        { "snapshot", "knar snapshot OUT.png [--program N] [--set ID=VALUE ...] [--signal DBFS]", runSnapshotCommand },
        { "version", "knar version | knar --version", runVersionCommand },
    };

    // Prints every verb's usage in table order; main sends it to stderr after an error and to
    // stdout for help.
    void printUsage (std::ostream& out)
    {
        out << "usage:\n";

        for (const auto& verb : verbs)
            out << "  " << verb.usage << '\n';
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

   #if JUCE_WINDOWS
    // argv holds the arguments in the system's ANSI code page, which cannot
    // spell every path: take them as Windows passed them, in UTF-16, and write
    // UTF-8 to the console.
    juce::ignoreUnused (argc, argv);
    int count = 0;

    if (auto* wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        // Starts at 1 to skip the program's own name, as the POSIX loop does.
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));

        // Frees the array that CommandLineToArgvW allocated; if that call fails, args stays empty
        // and the usage is printed.
        LocalFree (wide);
    }

    SetConsoleOutputCP (CP_UTF8);
   #else
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
   #endif

    // Exit status 2 marks misuse (no arguments or an unknown verb); help returns 0.
    if (args.isEmpty())
    {
        printUsage (std::cerr);
        return 2;
    }

    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        printUsage (std::cout);
        return 0;
    }

    // "--version" is renamed so that it reaches the same verb as "knar version". The verb name is
    // then removed, so each run function sees only its own arguments: "knar render a.wav b.wav"
    // passes {"a.wav", "b.wav"}.
    const auto name = args[0] == "--version" ? juce::String ("version") : args[0];
    args.remove (0);

    for (const auto& verb : verbs)
    {
        if (name == verb.name)
        {
            // JUCE is initialised only once a verb has matched, and it lives while that verb runs;
            // help and error paths return without it.
            const juce::ScopedJuceInitialiser_GUI juceInitialiser;
            return verb.run (args);
        }
    }

    std::cerr << "knar: unknown command '" << name << "'\n";
    printUsage (std::cerr);
    return 2;
}
