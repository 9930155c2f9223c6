#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ClapModule;

/** Loads the plugin from a bundle on disk, a VST3 (.vst3) through JUCE's VST3
    hosting, an LV2 (.lv2) through JUCE's LV2 hosting or a CLAP (.clap)
    through knar's own CLAP hosting (ClapModule, ClapPluginInstance: JUCE
    hosts no CLAP), as a DAW loads it.

    LV2 plug-ins are known by their URI, not their folder: the bundle's URI is
    read from its manifest, and JUCE's LV2 hosting also knows every plug-in in
    ~/.lv2 and /usr/lib/lv2, so an installed copy with the same URI is the one
    that loads.

    Message thread only: construct it after a juce::ScopedJuceInitialiser_GUI
    and on the thread that made it.
*/
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** The bundles this build produced (none on Windows; no CLAP where the
        build made none). */
    static juce::File builtBundle();
    static juce::File builtLv2Bundle();
    static juce::File builtClapBundle();

    /** The VST3 bundle to load when none is named: the build's own for programs
        run from the build tree (not on Windows), otherwise the installed one,
        looked for in installFolders() in order. A file that does not exist
        (naming the places searched in `whereSearched`) if there is none. */
    static juce::File defaultBundle (juce::String& whereSearched);

    /** Where an installed VST3 bundle is looked for: ~/.vst3, /usr/lib/vst3
        and /usr/local/lib/vst3; on Windows %CommonProgramFiles%\VST3. */
    static juce::Array<juce::File> installFolders();

    static bool isLv2 (const juce::File& bundle);
    static bool isClap (const juce::File& bundle);

    /** The names of an LV2 bundle's factory presets in the plugin's program
        order (each preset holds its program number as state); hosts list them
        in an order of their own. Empty for a bundle without such presets. */
    static juce::StringArray lv2ProgramNames (const juce::File& bundle);

    /** Describes the bundle's audio component (a CLAP's first plug-in); false
        with a one-line reason if the path is not a loadable VST3, LV2 or CLAP. */
    bool describe (const juce::File& bundle, juce::PluginDescription& result, juce::String& error);

    /** A new instance of the bundle's plugin, or nullptr with a one-line
        reason. A CLAP is activated once for `sampleRate` and `blockSize` to
        prove that it can be, and left inactive. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate,
                                                     int blockSize, juce::String& error);

private:
    juce::AudioPluginFormat& formatFor (const juce::File& bundle);

    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;   // made on first use: it reads every LV2 folder
    std::shared_ptr<ClapModule> clapModule;       // the CLAP described last, open while the host lives

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
