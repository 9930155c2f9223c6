#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The plugin's saved state as a host meets it, in its five wrappings:

    - the plugin's own block (a CLAP's state as it is): one juce::ValueTree binary stream, root
      "PARAMETERS" with a "PARAM" child (properties "id" and "value") per
      parameter;
    - the VST3 component state: that block followed by the JUCE wrapper's
      private trailer (eight zero bytes, a ValueTree "JUCEPrivateData", the
      trailer's size as a little-endian int64 and the text "JUCEPrivateData");
    - the stream of JUCE's VST3 hosting (AudioPluginInstance::getStateInformation):
      JUCE's binary XML "VST3PluginState" holding the component state in base64
      under "IComponent" (and the controller's under "IEditController");
    - an LV2 state as Turtle text (JUCE's LV2 hosting, an LV2 host's preset or
      session file): the block in JUCE's base64 text as the string value of the
      plugin's "<URI>:StateString" property;
    - a VST3 preset (.vstpreset, also how some hosts keep a plug-in's state in
      their sessions): "VST3", a version, the class ID and a chunk list whose
      "Comp" entry holds the component state.

    Pure functions on bytes; any thread.
*/
class StateBlock
{
public:
    enum class Wrapping { pluginBlock, componentState, hostingStream, lv2State, vst3Preset };

    /** Which of the five a block of bytes looks like. */
    static Wrapping detect (const juce::MemoryBlock& bytes);

    /** The plugin's own block out of any of the five; fails if the bytes hold
        none (a hosting stream without a component state, an empty block). */
    static juce::Result extractPluginBlock (const juce::MemoryBlock& bytes, juce::MemoryBlock& pluginBlock);

    /** The component state without the wrapper's trailer (unchanged if it has none). */
    static juce::MemoryBlock stripWrapperTrailer (const juce::MemoryBlock& componentState);

    /** The LV2 state with its plugin block replaced; empty if it holds none. */
    static juce::MemoryBlock withLv2PluginBlock (const juce::MemoryBlock& lv2State, const juce::MemoryBlock& pluginBlock);

    /** A hosting stream that carries `componentState` for setStateInformation. */
    static juce::MemoryBlock makeHostingStream (const juce::MemoryBlock& componentState);

    /** Decodes the plugin's block; fails unless it is a complete "PARAMETERS"
        tree whose children are "PARAM" nodes with an "id" and a numeric "value". */
    static juce::Result decode (const juce::MemoryBlock& pluginBlock, juce::ValueTree& tree);

    /** Readable lines: the root type, then one line per PARAM. */
    static juce::StringArray describe (const juce::ValueTree& tree);

private:
    StateBlock() = delete;
};
