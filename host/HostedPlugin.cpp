#include "host/HostedPlugin.h"

#include "plugin/Params.h"
#include "plugin/Presets.h"

#include "host/PluginHost.h"
#include "host/StateBlock.h"

#include <cmath>
#include <map>

namespace
{
    /** The VST3 parameter ID that JUCE's wrapper gives a parameter: the hash of
        its ID string, top bit cleared. */
    juce::String vst3IDFor (const juce::String& parameterID)
    {
        const auto hash = static_cast<juce::uint32> (parameterID.hashCode()) & 0x7fffffffu;
        return juce::String (hash);
    }

    bool startsWithNumber (const juce::String& text)
    {
        const auto t = text.trimStart();
        return t.isNotEmpty() && juce::String ("+-.0123456789").containsChar (t[0]);
    }

    // Plain values in parameter texts carry at most a few decimals.
    constexpr double rangeTolerance = 1.0e-6;
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> p, int channels, Format f)
    : instance (std::move (p)), numChannels (channels), format (f)
{
    const auto& parameters = instance->getParameters();
    const auto lv2 = isLv2();

    for (const auto& id : parameterIDs())
    {
        // A VST3 parameter's ID is the hash of the plugin's ID, and a CLAP
        // parameter's id the same number (the CLAP keeps the VST3's ids). An
        // LV2 parameter's is its control port's symbol, the plugin's ID (or,
        // for a parameter offered as a patch property, its URI, which ends in
        // ":" and the plugin's ID); the LV2's bypass is the host's enabled
        // switch, which JUCE's hosting presents inverted, as the bypass parameter.
        const auto hostID = lv2 ? juce::String() : vst3IDFor (id);
        juce::AudioProcessorParameter* found = nullptr;

        for (auto* param : parameters)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
                if (lv2 ? (hosted->getParameterID() == id || hosted->getParameterID().endsWith (":" + id))
                        : hosted->getParameterID() == hostID)
                    found = param;

        if (found == nullptr && lv2 && id == "bypass")
            found = instance->getBypassParameter();

        // A build with legacy numeric IDs: fall back to the first display name
        // that matches (never the host's own bypass).
        if (found == nullptr)
            for (auto* param : parameters)
                if (found == nullptr && param != instance->getBypassParameter() && param->getName (64).equalsIgnoreCase (id))
                    found = param;

        if (found != nullptr)
            parametersByID.set (id, found);
    }
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
        instance->releaseResources();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double rate, int block,
                                                  int channels, juce::String& error)
{
    if (channels != 1 && channels != 2)
    {
        error = "the plugin takes mono or stereo audio, not " + juce::String (channels) + " channels";
        return nullptr;
    }

    PluginHost host;
    auto instance = host.load (bundle, rate, block, error);

    if (instance == nullptr)
        return nullptr;

    instance->releaseResources();

    const auto kind = PluginHost::isLv2 (bundle) ? Format::lv2 : PluginHost::isClap (bundle) ? Format::clap : Format::vst3;
    const auto set = channels == 1 && kind == Format::vst3 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! instance->setBusesLayout (layout))
    {
        error = "the plugin refused the " + set.getDescription() + " layout";
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> result (new HostedPlugin (std::move (instance), channels, kind));

    if (kind == Format::lv2)
        result->lv2ProgramNames = PluginHost::lv2ProgramNames (bundle);

    if (result->isStereoOnly())
        result->stereoScratch.setSize (2, block);

    for (const auto& id : parameterIDs())
    {
        if (result->findParameter (id) == nullptr)
        {
            error = "the bundle has no parameter '" + id + "'; is it ZUV KNAR?";
            return nullptr;
        }
    }

    result->instance->setNonRealtime (true);
    result->prepare (rate, block);
    return result;
}

const juce::StringArray& HostedPlugin::parameterIDs()
{
    static const juce::StringArray ids { Params::allIDs, static_cast<int> (std::size (Params::allIDs)) };
    return ids;
}

//==============================================================================
bool HostedPlugin::Range::contains (double value) const noexcept
{
    const auto slack = rangeTolerance * juce::jmax (1.0, std::abs (maximum - minimum));
    return value >= minimum - slack && value <= maximum + slack;
}

juce::String HostedPlugin::Range::describe() const
{
    if (isSwitch)
        return "0 (off) or 1 (on)";

    return juce::String (minimum) + " to " + juce::String (maximum);
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& id) const
{
    return parametersByID.contains (id) ? parametersByID[id] : nullptr;
}

HostedPlugin::Range HostedPlugin::getRange (const juce::String& id) const
{
    Range range;

    if (auto* param = findParameter (id))
    {
        const auto low = param->getText (0.0f, 64);
        const auto high = param->getText (1.0f, 64);

        if (startsWithNumber (low) && startsWithNumber (high))
        {
            range.minimum = low.getDoubleValue();
            range.maximum = high.getDoubleValue();
        }
        else
        {
            range.isSwitch = true;
        }
    }

    return range;
}

juce::Result HostedPlugin::setPlainValue (const juce::String& id, double value)
{
    auto* param = findParameter (id);

    if (param == nullptr)
        return juce::Result::fail ("unknown parameter '" + id + "' (known: " + parameterIDs().joinIntoString (", ") + ")");

    const auto range = getRange (id);

    if (! std::isfinite (value) || ! range.contains (value) || (range.isSwitch && value > 0.0 && value < 1.0))
        return juce::Result::fail ("parameter '" + id + "' takes " + range.describe() + ", not " + juce::String (value));

    const auto normalised = range.isSwitch ? static_cast<float> (value)
                                           : param->getValueForText (juce::String (value));
    param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    return juce::Result::ok();
}

double HostedPlugin::getPlainValue (const juce::String& id) const
{
    auto* param = findParameter (id);

    if (param == nullptr)
        return 0.0;

    // The plugin's own state is the authority: JUCE's wrapper does not echo
    // every change made inside the plugin (a restored state, a program) back
    // to the hosting side's copy of the values.
    juce::MemoryBlock stream, block;
    instance->getStateInformation (stream);
    juce::ValueTree tree;

    if (StateBlock::extractPluginBlock (stream, block).wasOk() && StateBlock::decode (block, tree).wasOk())
    {
        const auto child = tree.getChildWithProperty ("id", id);

        if (child.isValid())
            return static_cast<double> (child.getProperty ("value"));
    }

    if (getRange (id).isSwitch)
        return param->getValue() >= 0.5f ? 1.0 : 0.0;

    return param->getText (param->getValue(), 64).getDoubleValue();
}

//==============================================================================
juce::AudioProcessorParameter* HostedPlugin::programParameter() const
{
    const auto& parameters = instance->getParameters();

    for (int i = parameters.size(); --i >= 0;)
        if (parameters[i]->getName (64) == "Program")
            return parameters[i];

    return nullptr;
}

juce::StringArray HostedPlugin::getProgramNames() const
{
    if (isLv2())
        return lv2ProgramNames;

    juce::StringArray names;

    if (isClap())
    {
        for (const auto& preset : Presets::getFactoryPresets())
            names.add (preset.name);

        return names;
    }

    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));

    return names;
}

int HostedPlugin::hostProgramIndex (int index) const
{
    if (! isLv2())
        return index;

    // JUCE's LV2 hosting lists the presets in no particular order.
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (instance->getProgramName (i) == lv2ProgramNames[index])
            return i;

    return -1;
}

juce::Result HostedPlugin::selectProgram (int index)
{
    const auto count = getProgramNames().size();

    if (index < 0 || index >= count || hostProgramIndex (index) < 0)
        return juce::Result::fail ("program " + juce::String (index) + " does not exist (0 to "
                                   + juce::String (count - 1) + ")");

    if (isClap())
    {
        // CLAP 1.1 has no programs, and the plug-in shows none: its factory
        // presets' values, from the project's own table, as parameter changes.
        for (const auto& [id, value] : Presets::getFactoryPresets()[static_cast<size_t> (index)].values)
            if (auto result = setPlainValue (id, static_cast<double> (value)); result.failed())
                return result;

        return juce::Result::ok();
    }

    if (isLv2())
    {
        // JUCE's LV2 hosting reads every control port back after a preset,
        // which drops a value set since the last block: let such values reach
        // the plugin first. The preset's state names the program, and its port
        // values are the program's; the plugin applies them at once.
        settle();
        instance->setCurrentProgram (hostProgramIndex (index));
        settle();
        return juce::Result::ok();
    }

    auto* param = programParameter();

    if (param == nullptr)
    {
        instance->setCurrentProgram (index);
        settle();
        return juce::Result::ok();
    }

    auto toProgram = [count] (int i) { return static_cast<float> (i) / static_cast<float> (juce::jmax (1, count - 1)); };

    // JUCE's wrapper applies a program only when the program parameter
    // changes: a fresh instance already stands at program 0, with the
    // parameters at their defaults. Choosing the program it stands at goes
    // through another program first.
    if (count > 1 && std::abs (param->getValue() - toProgram (index)) < 1.0e-6f)
        applyProgramParameter (*param, toProgram (index == 0 ? 1 : 0));

    applyProgramParameter (*param, toProgram (index));
    return juce::Result::ok();
}

void HostedPlugin::applyProgramParameter (juce::AudioProcessorParameter& param, float normalised)
{
    param.setValueNotifyingHost (normalised);

    // JUCE's hosting hands parameter changes to the edit controller from a
    // timer on the message loop, which knar does not run. Saving the state
    // flushes them: the controller applies the program now. The plugin does
    // not echo the six new values to the host while it handles the program
    // change, so load the state just saved back in, which makes the hosting
    // side read every parameter again.
    juce::MemoryBlock stream;
    instance->getStateInformation (stream);
    instance->setStateInformation (stream.getData(), static_cast<int> (stream.getSize()));

    // The program change is still queued for the audio side, where it would
    // apply the preset again over any value set before the next block: let
    // it go through now.
    settle();
}

juce::Result HostedPlugin::selectProgram (const juce::String& name)
{
    const auto names = getProgramNames();
    const auto index = names.indexOf (name, true);

    if (index < 0)
        return juce::Result::fail ("no preset named '" + name + "' (presets: " + names.joinIntoString (", ") + ")");

    return selectProgram (index);
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getPluginState()
{
    juce::MemoryBlock stream, pluginBlock;
    instance->getStateInformation (stream);

    if (StateBlock::extractPluginBlock (stream, pluginBlock).failed())
        return {};

    return pluginBlock;
}

juce::Result HostedPlugin::setPluginState (const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return juce::Result::fail ("the state is empty");

    const auto wrapping = StateBlock::detect (block);
    juce::MemoryBlock stream;

    if (isLv2())
    {
        // An LV2 state goes in as it is; any other carries its plugin block
        // into the instance's own LV2 state.
        if (wrapping == StateBlock::Wrapping::lv2State)
        {
            stream = block;
        }
        else
        {
            juce::MemoryBlock pluginBlock, current;

            if (auto result = StateBlock::extractPluginBlock (block, pluginBlock); result.failed())
                return result;

            instance->getStateInformation (current);
            stream = StateBlock::withLv2PluginBlock (current, pluginBlock);
        }
    }
    else if (isClap())
    {
        // A CLAP's state is the plugin block itself.
        if (auto result = StateBlock::extractPluginBlock (block, stream); result.failed())
            return result;
    }
    else if (wrapping == StateBlock::Wrapping::hostingStream)
    {
        stream = block;
    }
    else
    {
        juce::MemoryBlock pluginBlock;

        if (auto result = StateBlock::extractPluginBlock (block, pluginBlock); result.failed())
            return result;

        stream = StateBlock::makeHostingStream (pluginBlock);
    }

    if (stream.isEmpty())
        return juce::Result::fail ("the state could not be handed to the plugin");

    instance->setStateInformation (stream.getData(), static_cast<int> (stream.getSize()));
    return juce::Result::ok();
}

//==============================================================================
void HostedPlugin::settle()
{
    juce::AudioBuffer<float> silence (numChannels, juce::jmin (32, blockSize));
    silence.clear();
    process (silence);

    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);

    if (isLv2())
    {
        // JUCE's LV2 hosting makes a new instance of the plugin in
        // prepareToPlay, whose make-up, mix and bypass start from their
        // defaults and ramp to the values over the first 20 ms. Let that pass
        // on silence, which leaves the envelope at rest, so that the audio
        // starts as a VST3 instance's does.
        const auto rampSamples = static_cast<int> (std::ceil (0.021 * sampleRate));

        for (int done = 0; done < rampSamples; done += silence.getNumSamples())
        {
            silence.clear();
            process (silence);
        }
    }
}

void HostedPlugin::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    instance->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    if (isStereoOnly() && buffer.getNumChannels() == 1)
    {
        // Mono through the LV2's or the CLAP's stereo ports: the same signal on both.
        const auto n = buffer.getNumSamples();
        stereoScratch.setSize (2, n, false, false, true);
        stereoScratch.copyFrom (0, 0, buffer, 0, 0, n);
        stereoScratch.copyFrom (1, 0, buffer, 0, 0, n);
        juce::AudioBuffer<float> view (stereoScratch.getArrayOfWritePointers(), 2, n);
        instance->processBlock (view, midi);
        buffer.copyFrom (0, 0, stereoScratch, 0, 0, n);
    }
    else
    {
        instance->processBlock (buffer, midi);
    }

    midi.clear();
}
