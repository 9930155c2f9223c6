#include "plugin/lv2/Lv2Plugin.h"

#include "plugin/MeterLevels.h"
#include "plugin/Params.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SameBits.h"
#include "plugin/StateRestore.h"
#include "plugin/lv2/Lv2BlockLength.h"
#include "plugin/lv2/Lv2PortParameters.h"
#include "plugin/lv2/Lv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    /** Says why the plug-in cannot be instantiated: through the host's log
        feature when it has one (with the URID map its message types need),
        otherwise on stderr. */
    void logRefusal (const LV2_Feature* const* features, const juce::String& why)
    {
        auto* log = static_cast<LV2_Log_Log*> (lv2_features_data (features, LV2_LOG__log));
        auto* map = static_cast<LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map));

        LV2_Log_Logger logger {};
        lv2_log_logger_init (&logger, map, map != nullptr ? log : nullptr);
        lv2_log_error (&logger, "ZUV KNAR: cannot be instantiated: %s\n", why.toRawUTF8());
    }
}

juce::String Lv2Plugin::stateUri()   { return Lv2Uris::plugin + juce::String (":StateString"); }
juce::String Lv2Plugin::programUri() { return Lv2Uris::plugin + juce::String (":Program"); }

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto reading = Lv2BlockLength::read (features);

    if (reading.whyRefused.isNotEmpty())
    {
        logRefusal (features, reading.whyRefused);
        return {};
    }

    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
    {
        logRefusal (features, "the sample rate is " + juce::String (sampleRate) + " Hz");
        return {};
    }

    return std::unique_ptr<Lv2Plugin> (new Lv2Plugin (sampleRate, Lv2BlockLength::preparedLength (reading),
                                                      static_cast<const LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map))));
}

Lv2Plugin::Lv2Plugin (double rate, int length, const LV2_URID_Map* hostMap)
    : sampleRate (rate), blockLength (length)
{
    // The processor learns which wrapper it runs in as it is constructed.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    processor.reset (createPluginFilter());
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

    if (auto* knar = dynamic_cast<KnarProcessor*> (processor.get()))
        meterLevels = &knar->meterLevels;

    // The parameter behind each parameter port, with its range.
    const auto found = Lv2Ports::parametersOf (*processor);

    for (size_t i = 0; i < parameters.size(); ++i)
        if (auto* ranged = found[i])
        {
            const auto port = Lv2Ports::firstParameter + static_cast<std::uint32_t> (i);
            parameters[i].parameter = ranged;
            parameters[i].minimum = ranged->getNormalisableRange().start;
            parameters[i].maximum = ranged->getNormalisableRange().end;
            // As the description gives it: the table's own value, not one that went through the range.
            parameters[i].portDefault = Lv2Ports::portValueOf (port, Params::all[i].defaultValue);
        }

    processor->setPlayConfigDetails (Lv2Ports::numAudioChannels, Lv2Ports::numAudioChannels, sampleRate, blockLength);
    runner.prepare (Lv2Ports::numAudioChannels, blockLength);

    if (hostMap != nullptr)
    {
        map = *hostMap;
        uridState = map.map (map.handle, stateUri().toRawUTF8());
        uridProgram = map.map (map.handle, programUri().toRawUTF8());
        uridString = map.map (map.handle, LV2_ATOM__String);
        uridInt = map.map (map.handle, LV2_ATOM__Int);
    }
}

Lv2Plugin::~Lv2Plugin()
{
    processor->releaseResources();
}

void Lv2Plugin::connect (std::uint32_t port, void* data) noexcept
{
    if (port < ports.size())
        ports[port] = static_cast<float*> (data);
}

void Lv2Plugin::activate()
{
    processor->prepareToPlay (sampleRate, blockLength);
    settled = false;
}

void Lv2Plugin::deactivate() noexcept
{
    processor->releaseResources();
}

void Lv2Plugin::takeControlValues() noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto& p = parameters[i];
        const auto port = Lv2Ports::firstParameter + static_cast<std::uint32_t> (i);
        const auto* portValue = ports[port];

        // Most runs find every port as the last one left it: one comparison each.
        if (portValue == nullptr || sameBits (*portValue, p.taken))
            continue;

        if (p.parameter == nullptr || ! std::isfinite (*portValue))
            continue;

        p.taken = *portValue;
        const auto value = juce::jlimit (p.minimum, p.maximum, *portValue);
        const auto normalised = p.parameter->convertTo0to1 (Lv2Ports::plainValueOf (port, value));

        if (! sameBits (normalised, p.parameter->getValue()))
            p.parameter->setValueNotifyingHost (normalised);
    }
}

void Lv2Plugin::run (std::uint32_t numFrames) noexcept
{
    takeControlValues();

    if (! settled)
    {
        // The first run() after activate(): the values the host set before it
        // hold from the first sample instead of ramping from the defaults.
        settled = true;
        runner.settle (*processor, sampleRate);
    }

    const float* inputs[] { ports[Lv2Ports::inputLeft], ports[Lv2Ports::inputRight] };
    float* outputs[] { ports[Lv2Ports::outputLeft], ports[Lv2Ports::outputRight] };

    auto inputPeak = 0.0f, outputPeak = 0.0f, gainReduction = 0.0f;

    if (inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr)
    {
        runner.run (*processor, inputs, outputs, static_cast<int> (numFrames), [&]
        {
            if (meterLevels != nullptr)
            {
                inputPeak = juce::jmax (inputPeak, meterLevels->inputPeak.load (std::memory_order_relaxed));
                outputPeak = juce::jmax (outputPeak, meterLevels->outputPeak.load (std::memory_order_relaxed));
                gainReduction = juce::jmax (gainReduction, meterLevels->gainReductionDb.load (std::memory_order_relaxed));
            }
        });
    }

    const auto write = [this] (Lv2Ports::Index index, float value)
    {
        if (auto* port = ports[index])
            *port = value;
    };

    write (Lv2Ports::inputPeak, inputPeak);
    write (Lv2Ports::gainReduction, gainReduction);
    write (Lv2Ports::outputPeak, outputPeak);
    write (Lv2Ports::latency, 0.0f);
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (uridState == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    // The settings as the processor holds them: what the last run() took from
    // the ports (the host saves the ports' own values beside the state).
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();

    return store (handle, uridState, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, uridString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (uridState == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    std::uint32_t type = 0, flags = 0;

    // A factory preset names its program.
    if (const auto* program = retrieve (handle, uridProgram, &size, &type, &flags))
    {
        if (type != uridInt || size != sizeof (std::int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        std::int32_t index = 0;
        std::memcpy (&index, program, sizeof (index));

        if (juce::isPositiveAndBelow (index, processor->getNumPrograms()))
        {
            processor->setCurrentProgram (index);
            noteRestored (portsOf (Presets::getFactoryPresets()[static_cast<size_t> (index)]));
        }

        return LV2_STATE_SUCCESS;
    }

    const auto* data = retrieve (handle, uridState, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != uridString)
        return LV2_STATE_ERR_BAD_TYPE;

    // The text as stored, up to its terminating zero if it has one.
    const auto* text = static_cast<const char*> (data);
    const auto length = static_cast<size_t> (std::find (text, text + size, '\0') - text);

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (juce::String::fromUTF8 (text, static_cast<int> (length))))
        return LV2_STATE_ERR_UNKNOWN;

    const auto setPorts = portsSetBy (block);
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    noteRestored (setPorts);
    return LV2_STATE_SUCCESS;
}

void Lv2Plugin::noteRestored (std::uint32_t restoredPorts) noexcept
{
    // A port counts as written by the host when it no longer holds what the
    // last run() took from it. One that no run() has read yet holds, unless
    // the host wrote it, its default: that is taken as read, so that the
    // restored setting stands until the host writes the port.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto& p = parameters[i];

        if ((restoredPorts & (1u << i)) != 0 && sameBits (p.taken, Parameter::noneTaken()))
            p.taken = p.portDefault;
    }
}

std::uint32_t Lv2Plugin::portsOf (const Presets::Preset& preset) const noexcept
{
    std::uint32_t mask = 0;

    for (size_t i = 0; i < parameters.size(); ++i)
        for (const auto& [id, value] : preset.values)
            if (parameters[i].parameter != nullptr && parameters[i].parameter->getParameterID() == id)
                mask |= 1u << i;

    return mask;
}

std::uint32_t Lv2Plugin::portsSetBy (const juce::MemoryBlock& block) const
{
    auto* knar = dynamic_cast<KnarProcessor*> (processor.get());

    if (knar == nullptr)
        return ~0u;

    // The tree the processor will take from the block, read by the processor's own rules.
    const auto tree = StateRestore::treeToRestore (knar->apvts, block.getData(), block.getSize());
    std::uint32_t mask = 0;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto child = tree.getChildWithProperty (StateRestore::idProperty, juce::String (Params::allIDs[i]));

        if (child.isValid() && child.hasProperty (StateRestore::valueProperty))
            mask |= 1u << i;
    }

    return mask;
}
