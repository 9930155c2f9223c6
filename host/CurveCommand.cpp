/*
 * Runs the curve verb: it reads the settings options plus --rate, loads the plugin at that rate
 * with blocks of 512 and two channels, applies the settings, measures the transfer curve, writes
 * it as a PNG and prints a table. Usage and settings errors return 2, and file and plugin failures
 * return 1.
 */
#include "host/CurveCommand.h"

#include "host/Plot.h"
#include "host/PluginSettings.h"

#include <iostream>

namespace
{
    int fail (const juce::String& message, int status)
    {
        std::cerr << "knar curve: " << message << '\n';
        return status;
    }
}

int runCurveCommand (const juce::StringArray& args)
{
    CommandLine commandLine;
    auto options = PluginSettings::optionNames();
    options.add ("rate");

    if (auto parsed = commandLine.parse (args, options); parsed.failed())
        return fail (parsed.getErrorMessage(), 2);

    if (commandLine.getPositionals().size() != 1)
        return fail ("expected FILE.png (knar curve FILE.png [options])", 2);

    double rate = 48000.0;

    // --rate is checked only when given; otherwise the rate stays at 48000.
    if (commandLine.has ("rate") && (! CommandLine::parseNumber (commandLine.get ("rate"), rate) || rate < 8000.0 || rate > 768000.0))
        return fail ("--rate takes a sample rate in Hz from 8000 to 768000, not '" + commandLine.get ("rate") + "'", 2);

    PluginSettings settings;

    if (auto read = settings.read (commandLine); read.failed())
        return fail (read.getErrorMessage(), 2);

    if (auto loaded = settings.loadStateFile(); loaded.failed())
        return fail (loaded.getErrorMessage(), 1);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getPositionals()[0]);

    // The output path is checked before any plugin is loaded; a relative name is resolved against
    // the working directory.
    if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return fail ("cannot write " + file.getFullPathName() + ": no such directory", 1);

    juce::String error;
    auto plugin = HostedPlugin::load (settings.getBundle(), rate, 512, 2, error);

    if (plugin == nullptr)
        return fail (error, 1);

    // A setting the plugin rejects counts as a usage error.
    if (auto applied = settings.apply (*plugin); applied.failed())
        return fail (applied.getErrorMessage(), 2);

    const auto curveSettings = TransferCurve::readSettings (*plugin);
    const auto points = TransferCurve::measure (*plugin);

    if (auto written = Plot::writePng (Plot::drawTransferCurve (points, curveSettings,
                                                                "ZUV KNAR transfer curve (" + settings.describe() + ")"),
                                       file);
        written.failed())
        return fail (written.getErrorMessage(), 1);

    std::cout << "transfer curve, " << curveSettings.describe() << "\n"
              << "  input dBFS   measured dBFS   ideal dBFS\n";

    // Only points whose rounded input is a multiple of 6 dB are printed, such as -60, -54 and 0;
    // -3 leaves a remainder of -3 and is skipped.
    for (const auto& p : points)
        if (juce::roundToInt (p.inputDb) % 6 == 0)
            std::cout << "  " << juce::String (p.inputDb, 1).paddedLeft (' ', 10) << juce::String (p.measuredDb, 2).paddedLeft (' ', 16)
                      << juce::String (p.idealDb, 2).paddedLeft (' ', 13) << '\n';

    std::cout << "wrote " << file.getFileName() << '\n';
    return 0;
}
