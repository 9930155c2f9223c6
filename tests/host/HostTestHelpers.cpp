/*
 * Finds the bundles this build made, loads one into a HostedPlugin while recording any load
 * failure in the current test, and runs an executable to collect its combined output and exit
 * status.
 */
#include "tests/host/HostTestHelpers.h"

#include "host/PluginHost.h"

#include <gtest/gtest.h>

namespace knar::test
{

juce::File builtBundleOf (Format format)
{
    switch (format)
    {
        case Format::lv2:  return PluginHost::builtLv2Bundle();
        case Format::clap: return PluginHost::builtClapBundle();
        // VST3 leaves the switch and falls back to the default bundle.
        case Format::vst3: break;
    }

    return PluginHost::builtBundle();
}

std::unique_ptr<HostedPlugin> loadBuiltPlugin (int numChannels, double sampleRate, int blockSize, Format format)
{
    juce::String error;
    auto plugin = HostedPlugin::load (builtBundleOf (format), sampleRate, blockSize, numChannels, error);
    // EXPECT rather than ASSERT: the test goes on, and the caller must check for nullptr itself.
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

KnarRun runKnar (const juce::StringArray& args)
{
    return runKnar (args, juce::File (KNAR_EXECUTABLE));
}

KnarRun runKnar (const juce::StringArray& args, const juce::File& executable)
{
    juce::ChildProcess process;
    juce::StringArray command { executable.getFullPathName() };
    command.addArray (args);

    // If the process cannot start, the message becomes the output and the status is 255.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { "could not start " + executable.getFullPathName(), 255 };

    KnarRun run;
    // Standard output and standard error arrive here as one string.
    run.output = process.readAllProcessOutput();

    // The output can end before the process is reaped; without this wait
    // getExitCode() may report 0 for a process that is still exiting.
    process.waitForProcessToFinish (600000);
    run.status = process.getExitCode();
    return run;
}

} // namespace knar::test
