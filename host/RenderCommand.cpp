/*
 * Runs the render verb: it parses the options, checks the inputs and every extra output path
 * before any audio is processed, runs a RenderJob, then writes the optional saved state, JSON
 * report and PNG plot. Malformed options end with status 2, unreadable or unwritable files with 1,
 * and a failed job passes on its own status. Each error goes to standard error behind "knar
 * render:", and success prints a one-line summary to standard output.
 */
#include "host/RenderCommand.h"

#include "host/Plot.h"
#include "host/Report.h"
#include "host/RenderJob.h"

#include <iostream>

namespace
{
    // Returns the status it is given, so a caller can end with return fail (...).
    int fail (const juce::String& message, int status)
    {
        std::cerr << "knar render: " << message << '\n';
        return status;
    }

    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::Result checkWritable (const juce::File& file)
    {
        if (file.isDirectory())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": it is a directory");

        if (! file.getParentDirectory().isDirectory())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no such directory");

        return juce::Result::ok();
    }

    juce::Result writeAtomically (const juce::File& file, const juce::MemoryBlock& data)
    {
        // The temporary file sits beside the target, so the target is replaced only when the whole
        // write succeeded and a failure leaves any earlier file as it was.
        juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

        if (! temp.getFile().replaceWithData (data.getData(), data.getSize()) || ! temp.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }
}

int runRenderCommand (const juce::StringArray& args)
{
    CommandLine commandLine;
    auto options = PluginSettings::optionNames();
    // The plugin options and this verb's own are passed together, so parse accepts all of them.
    options.addArray ({ "save-state", "block", "rate", "report", "plot" });

    if (auto parsed = commandLine.parse (args, options); parsed.failed())
        return fail (parsed.getErrorMessage(), 2);

    if (commandLine.getPositionals().size() != 2)
        return fail ("expected IN and OUT (knar render IN OUT [options])", 2);

    RenderJob job;
    job.input = resolve (commandLine.getPositionals()[0]);
    job.output = resolve (commandLine.getPositionals()[1]);
    job.showProgress = true;

    // A value that is not a whole number, or lies outside 1 to 65536, is rejected the same way as
    // a malformed option.
    if (commandLine.has ("block")
        && (! CommandLine::parseInteger (commandLine.get ("block"), job.blockSize) || job.blockSize < 1 || job.blockSize > 65536))
        return fail ("--block takes a whole number of samples from 1 to 65536, not '" + commandLine.get ("block") + "'", 2);

    if (commandLine.has ("rate")
        && (! CommandLine::parseNumber (commandLine.get ("rate"), job.pluginRate) || job.pluginRate < 8000.0 || job.pluginRate > 768000.0))
        return fail ("--rate takes a sample rate in Hz from 8000 to 768000, not '" + commandLine.get ("rate") + "'", 2);

    if (auto read = job.settings.read (commandLine); read.failed())
        return fail (read.getErrorMessage(), 2);

    // A state file that cannot be read is a file failure, status 1, not a malformed option.
    if (auto loaded = job.settings.loadStateFile(); loaded.failed())
        return fail (loaded.getErrorMessage(), 1);

    juce::File reportFile, plotFile, stateFile;

    if (commandLine.has ("report"))  reportFile = resolve (commandLine.get ("report"));
    if (commandLine.has ("plot"))    plotFile = resolve (commandLine.get ("plot"));
    if (commandLine.has ("save-state")) stateFile = resolve (commandLine.get ("save-state"));

    // These paths are checked before the render, so a bad path fails at once instead of after a
    // long render.
    for (const auto& file : { reportFile, plotFile, stateFile })
        if (file != juce::File())
            if (auto writable = checkWritable (file); writable.failed())
                return fail (writable.getErrorMessage(), 1);

    // Levels are gathered only when a report or a plot will use them; the report and plot code
    // below relies on job.analysis being set whenever one of them is asked for.
    job.analyse = reportFile != juce::File() || plotFile != juce::File();

    juce::String error;

    if (const auto status = job.run (error); status != 0)
        return fail (error, status);

    // The state is taken from the plugin after the render has succeeded, so nothing is saved when
    // it fails.
    if (stateFile != juce::File())
        if (auto written = writeAtomically (stateFile, job.plugin->getPluginState()); written.failed())
            return fail (written.getErrorMessage(), 1);

    if (reportFile != juce::File())
    {
        Report::Details details;
        details.input = job.input.getFullPathName();
        details.output = job.output.getFullPathName();
        details.settings = job.settings.describe();
        details.sampleRate = job.fileRate;
        details.numChannels = job.numChannels;
        details.blockSize = job.blockSize;
        details.seconds = job.result.audioSeconds;
        details.speed = job.result.speed();

        if (auto written = Report::write (reportFile, Report::create (details, *job.analysis)); written.failed())
            return fail (written.getErrorMessage(), 1);
    }

    if (plotFile != juce::File())
        if (auto written = Plot::writePng (Plot::drawRender (*job.analysis, job.input.getFileName() + " through ZUV KNAR ("
                                                                                 + job.settings.describe() + ")"),
                                           plotFile);
            written.failed())
            return fail (written.getErrorMessage(), 1);

    // Prints a line such as "rendered out.wav: 12.50 s, 2 ch at 48000 Hz, 812x real time".
    std::cout << "rendered " << job.output.getFileName() << ": " << juce::String (job.result.audioSeconds, 2) << " s, "
              << job.numChannels << " ch at " << juce::String (job.fileRate, 0) << " Hz, "
              << juce::String (juce::roundToInt (job.result.speed())) << "x real time\n";
    return 0;
}
