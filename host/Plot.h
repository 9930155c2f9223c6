#pragma once

#include "host/SignalAnalysis.h"
#include "host/TransferCurve.h"

#include <juce_graphics/juce_graphics.h>

/** Draws knar's pictures with JUCE's software renderer and writes them as PNG.
    Any thread (images only, no components).
*/
class Plot
{
public:
    /** Input and output waveforms above, the gain reduction over time below. */
    static juce::Image drawRender (const SignalAnalysis& analysis, const juce::String& title);

    /** Measured and ideal transfer curves, output level over input level. */
    static juce::Image drawTransferCurve (const std::vector<TransferCurve::Point>& points,
                                          const TransferCurve::Settings& settings, const juce::String& title);

    /** Writes the image through a temporary file that replaces `file` only on success. */
    static juce::Result writePng (const juce::Image& image, const juce::File& file);

private:
    Plot() = delete;
};
