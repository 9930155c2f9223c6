#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads the plugin from a VST3 bundle on disk through JUCE's VST3 hosting.

    Message thread only: construct it after a juce::ScopedJuceInitialiser_GUI
    and on the thread that made it.
*/
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** The bundle this build produced. */
    static juce::File builtBundle();

    /** Describes the bundle's audio component; false with a one-line reason if
        the path is not a loadable VST3. */
    bool describe (const juce::File& bundle, juce::PluginDescription& result, juce::String& error);

    /** A new instance of the bundle's plugin, or nullptr with a one-line reason. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate,
                                                     int blockSize, juce::String& error);

private:
    juce::VST3PluginFormat format;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
