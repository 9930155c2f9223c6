#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The LV2 bundle's description in Turtle, written from the code's own tables:
    the port table (Lv2Ports), the parameter table (Params: names, ranges,
    defaults, units, what each designates) and the processor's programs (the
    factory presets), so that the description and the binary cannot disagree.

    - manifest.ttl: the plug-in, its UI and the presets, each with its files;
    - dsp.ttl: the plug-in, its ports and features;
    - presets.ttl: each factory preset's port values and its program, marked as
      the plug-in's own (a comment: hosts then neither offer to delete it nor
      write it back);
    - ui.ttl: the X11 UI, its features, the host's options it follows (the
      interface scale) and the meter ports it is told of.
*/
namespace Lv2Description
{
    struct File
    {
        juce::String name;   // inside the bundle
        juce::String text;
    };

    /** The bundle's files for `processor` (freshly made: its parameters at their
        defaults), whose binary is `binaryName` inside the bundle. */
    std::vector<File> describe (juce::AudioProcessor& processor, const juce::String& binaryName);

    /** The plug-in's LV2 version: raised with every change to its ports. */
    constexpr int minorVersion = 2, microVersion = 0;
}
