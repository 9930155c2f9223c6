#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The rules a state restore applies, between the bounded reader
    (StateReader) and the parameter tree:

    - a block that does not read as a tree changes nothing;
    - a child whose ID is a number (NaN among them) names no parameter, and a
      parameter's value that is not a number reads as missing, which gives the
      parameter its default;
    - a parameter the block has no child for keeps its current value (the
      parameter tree alone would give it its default);
    - the tree that is kept reads back whole: foreign content that would push
      the parameters past the reader's budget when saved again is dropped;
    - inside a plugin wrapper, the parameters whose values the restore changed
      are reported to the host with the next block (see
      KnarProcessor::restoredParametersToReport).

    Message thread (the host's save/load thread), like setStateInformation.
*/
namespace StateRestore
{
    /** The tree that the parameter tree takes for `data`, or an invalid tree
        when the block changes nothing. */
    juce::ValueTree treeToRestore (const juce::AudioProcessorValueTreeState& apvts, const void* data, size_t numBytes);

    /** Gives the parameter tree `state` and returns the parameters whose values
        changed, one bit per parameter index (the first 32). */
    juce::uint32 replaceAndListChanges (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& state);

    /** The state tree's names: a "PARAM" child per parameter, with "id" and "value". */
    extern const juce::Identifier paramType, idProperty, valueProperty;
}
