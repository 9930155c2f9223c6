#pragma once

#include "host/PluginSettings.h"
#include "host/Renderer.h"

/** One file rendered through the plugin: what `knar render` does, and what
    `knar demo` does for each program.

    OUT is written to a temporary file next to it, which replaces OUT only
    when the whole render succeeded. Message thread.
*/
class RenderJob
{
public:
    juce::File input, output;
    PluginSettings settings;
    int blockSize = 512;
    double pluginRate = 0.0;   // 0: the file's rate
    bool analyse = false;      // gather levels for a report or a plot
    bool showProgress = false;

    /** Runs the job; on failure `error` holds a one-line reason. Returns the
        exit status: 0, 1 for a failure to read, load or write, 2 for a
        setting that the plugin does not take. */
    int run (juce::String& error);

    // Filled in by run().
    Renderer::Result result;
    std::unique_ptr<SignalAnalysis> analysis;
    std::unique_ptr<HostedPlugin> plugin;
    double fileRate = 0.0;
    int numChannels = 0;
};
