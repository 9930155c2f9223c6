#pragma once

#include "host/HostedPlugin.h"
#include "host/SignalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Streams audio from a reader through the hosted plugin into a writer.

    It reads large chunks, hands the plugin blocks of the plugin's block size
    that point into the chunk (no copy unless levels are analysed), and writes
    each chunk once, so memory stays the same whatever the file's length.
    Message thread (the hosted plugin's thread).
*/
class Renderer
{
public:
    struct Result
    {
        juce::Result status = juce::Result::ok();
        juce::int64 frames = 0;
        double audioSeconds = 0.0;  // at the file's rate
        double wallSeconds = 0.0;

        double speed() const noexcept { return wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0; }
    };

    /** Called about ten times a second: fraction done (0..1) and speed so far
        (seconds of audio per second of wall time). */
    std::function<void (double fraction, double speed)> onProgress;

    /** Renders the whole reader. `analysis` may be null. */
    Result run (juce::AudioFormatReader& reader, HostedPlugin& plugin, juce::AudioFormatWriter& writer,
                SignalAnalysis* analysis);

    /** Renders a buffer in place (for the demo and tests). */
    static void process (HostedPlugin& plugin, juce::AudioBuffer<float>& buffer);
};
