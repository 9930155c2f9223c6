#include "plugin/StateRestore.h"

#include "plugin/Params.h"
#include "plugin/SameBits.h"
#include "plugin/StateReader.h"

#include <array>
#include <cmath>

namespace StateRestore
{

const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

namespace
{
    /** The child of `state` that the parameter tree connects to the parameter
        `id`: of those whose ID reads as that text, the last. (ValueTree's own
        property match would also take a number whose value equals the
        text's, such as 1e-76 for "ratio".)
    */
    juce::ValueTree childFor (const juce::ValueTree& state, const juce::String& id)
    {
        for (int i = state.getNumChildren(); --i >= 0;)
            if (state.getChild (i)[idProperty].toString() == id)
                return state.getChild (i);

        return {};
    }

    /** A tree of `state`'s type with one "PARAM" child per parameter that
        `state` has a child for, holding what the parameter takes from it: the
        value of its child, or none for the default.
    */
    juce::ValueTree parameterChildrenOf (const juce::ValueTree& state)
    {
        juce::ValueTree compact (state.getType());

        for (const auto* id : Params::allIDs)
        {
            const auto child = childFor (state, id);

            if (! child.isValid())
                continue;

            juce::ValueTree param (paramType);
            param.setProperty (idProperty, id, nullptr);

            if (child.hasProperty (valueProperty))
                param.setProperty (valueProperty, static_cast<double> (child[valueProperty]), nullptr);

            compact.appendChild (param, nullptr);
        }

        return compact;
    }
}

juce::ValueTree treeToRestore (const juce::AudioProcessorValueTreeState& apvts, const void* data, size_t numBytes)
{
    auto state = StateReader::read (data, numBytes);

    if (! state.isValid())
        return {};

    for (auto child : state)
    {
        // An ID that is a number names no parameter, and the framework's
        // conversion of a NaN to text (which the parameter tree does for every
        // child's ID) is undefined: read such an ID as missing.
        if (child[idProperty].isDouble() && std::isnan (static_cast<double> (child[idProperty])))
            child.removeProperty (idProperty, nullptr);

        // A value that is not a number would reach the audio path as one; read
        // it as missing, which gives the parameter its default. Every child with
        // a parameter's ID counts: of several, the parameter tree takes the last.
        if (apvts.getParameter (child[idProperty].toString()) != nullptr
            && child.hasProperty (valueProperty) && std::isnan (static_cast<float> (child[valueProperty])))
            child.removeProperty (valueProperty, nullptr);
    }

    // The parameter tree gives a parameter without a child its default value.
    // A partial or foreign block must leave such parameters as they are, so add
    // their children with the current values first, in the tree's own order.
    juce::StringArray missing;

    for (auto* p : apvts.processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! childFor (state, param->paramID).isValid())
                missing.add (param->paramID);

    missing.sort (false);

    for (const auto& id : missing)
    {
        auto* param = apvts.getParameter (id);
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, param->convertFrom0to1 (param->getValue()), nullptr);
        state.appendChild (child, nullptr);
    }

    // The tree is saved as it stands, so it must read back whole. A block that
    // (nearly) fills the reader's budget with foreign content does not once the
    // children above are added: the next load would lose the parameters past
    // the budget. Such a tree keeps only what the parameters take from it.
    if (! StateReader::readsBackWhole (state))
        state = parameterChildrenOf (state);

    return state;
}

juce::uint32 replaceAndListChanges (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& state)
{
    const auto& params = apvts.processor.getParameters();
    std::array<float, 32> before {};

    for (int i = 0; i < params.size() && i < 32; ++i)
        before[static_cast<size_t> (i)] = params[i]->getValue();

    apvts.replaceState (state);

    juce::uint32 changed = 0;

    for (int i = 0; i < params.size() && i < 32; ++i)
        if (! sameBits (params[i]->getValue(), before[static_cast<size_t> (i)]))
            changed |= 1u << i;

    return changed;
}

} // namespace StateRestore
