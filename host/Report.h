#pragma once

#include "host/SignalAnalysis.h"

/** The JSON report of one render. Any thread. */
class Report
{
public:
    struct Details
    {
        juce::String input, output, settings;
        double sampleRate = 0;
        int numChannels = 0;
        int blockSize = 0;
        double seconds = 0;
        double speed = 0;  // multiple of real time
    };

    static juce::var create (const Details& details, const SignalAnalysis& analysis);

    /** Writes the report through a temporary file that replaces `file` only on success. */
    static juce::Result write (const juce::File& file, const juce::var& report);

private:
    Report() = delete;
};
