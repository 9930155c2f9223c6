#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** One instance of the plugin, loaded from its VST3 bundle through JUCE's VST3
    hosting (or its LV2 or CLAP: see PluginHost), with the host-side
    conveniences that knar's verbs share: parameters reached by the plugin's
    parameter IDs and set in plain values, programs chosen through the host's
    program parameter (the LV2's presets; a CLAP's factory presets' values), and
    the plugin's own state block taken out of (and put back into) the hosting
    wrapper's stream.

    Message thread only, like every VST3 host call that JUCE makes here.
*/
class HostedPlugin
{
public:
    ~HostedPlugin();

    /** Loads the bundle (VST3, LV2 or CLAP) for `numChannels` (1 or 2) in and
        out and prepares it; nullptr with a one-line reason if that fails. The
        LV2 and the CLAP have stereo ports only: mono audio goes through them on
        both channels, which the channel-linked detector treats exactly as one. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               int numChannels, juce::String& error);

    /** The plugin's parameter IDs, in the order the host lists them. */
    static const juce::StringArray& parameterIDs();

    /** The range of a parameter in its own unit, read from the hosted parameter's
        texts at normalised 0 and 1 (0 and 1 for the on/off parameter). */
    struct Range
    {
        double minimum = 0.0, maximum = 1.0;
        bool isSwitch = false;

        bool contains (double value) const noexcept;
        juce::String describe() const;
    };

    /** The hosted parameter for a plugin parameter ID, or nullptr. */
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const;
    Range getRange (const juce::String& id) const;

    /** Sets a parameter to a plain value in its unit; fails with a one-line
        reason naming the parameter and its range. Takes effect at the next block. */
    juce::Result setPlainValue (const juce::String& id, double value);

    /** The parameter's current plain value, as the plugin's saved state gives it. */
    double getPlainValue (const juce::String& id) const;

    /** Selects a factory program (numbered as the plugin numbers them) through
        the host's program parameter, or the LV2 preset that holds it; a CLAP
        (CLAP 1.1 has no programs) gets the factory preset's values as parameter
        changes, from the project's preset table. The preset's values are in
        place when this returns. */
    juce::Result selectProgram (int index);
    /** Selects the program with this name (case-insensitive). */
    juce::Result selectProgram (const juce::String& name);
    juce::StringArray getProgramNames() const;

    /** The plugin's own state block, without the wrapper's trailer. */
    juce::MemoryBlock getPluginState();
    /** Restores a state block (the plugin's own, or the wrapper's stream). */
    juce::Result setPluginState (const juce::MemoryBlock& block);

    /** Lets queued parameter and program changes reach the plugin (one silent
        block), then prepares the plugin again so that no ramp is in progress
        when the audio starts. */
    void settle();

    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer);

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }
    bool isLv2() const noexcept { return format == Format::lv2; }
    bool isClap() const noexcept { return format == Format::clap; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    enum class Format { vst3, lv2, clap };

    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, int numChannels, Format);

    /** Whether the plugin has stereo ports only (mono goes through both). */
    bool isStereoOnly() const noexcept { return format != Format::vst3; }

    juce::AudioProcessorParameter* programParameter() const;
    void applyProgramParameter (juce::AudioProcessorParameter&, float normalised);

    /** The host's program index for the plugin's program `index`: the same for
        a VST3; for an LV2, the preset whose manifest entry names that program. */
    int hostProgramIndex (int index) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::HashMap<juce::String, juce::AudioProcessorParameter*> parametersByID;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;
    Format format = Format::vst3;
    juce::AudioBuffer<float> stereoScratch;   // mono audio through an LV2's or a CLAP's stereo ports
    juce::StringArray lv2ProgramNames;        // the LV2 presets' names, by the plugin's program numbers

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedPlugin)
};
