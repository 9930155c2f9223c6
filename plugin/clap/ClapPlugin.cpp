#include "plugin/clap/ClapPlugin.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SameBits.h"
#include "plugin/StateRestore.h"
#include "plugin/clap/ClapGui.h"

#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/timer-support.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

namespace
{
    /** The longest piece a process() is processed in: the processor is prepared
        for min (the host's maximum, this), and longer calls go in pieces. */
    constexpr std::uint32_t longestPiece = 8192;

    /** A state larger than this is no state of the plug-in's (its block is a few hundred bytes). */
    constexpr size_t largestState = 1 << 20;

    constexpr std::uint32_t numChannels = 2;

    /** What process() reads when the host gives no event list. */
    const clap_input_events_t noEvents { nullptr, [] (const clap_input_events_t*) -> uint32_t { return 0; },
                                         [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; } };

    // The C functions the host calls, each to the instance it names.
    const clap_plugin_audio_ports_t audioPortsExtension {
        [] (const clap_plugin_t*, bool isInput) { return ClapPlugin::audioPortCount (isInput); },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        { return info != nullptr && ClapPlugin::audioPortInfo (index, isInput, *info); }
    };

    const clap_plugin_note_ports_t notePortsExtension {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 0; },
        [] (const clap_plugin_t*, uint32_t, bool, clap_note_port_info_t*) { return false; }
    };

    const clap_plugin_latency_t latencyExtension { [] (const clap_plugin_t*) -> uint32_t { return 0; } };

    const clap_plugin_params_t paramsExtension {
        [] (const clap_plugin_t*) { return ClapParameters::count(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        { return info != nullptr && ClapPlugin::of (p).getParameters().getInfo (index, *info); },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
            const auto plain = ClapPlugin::of (p).getParameters().getValue (id);

            if (! plain.has_value() || value == nullptr)
                return false;

            *value = *plain;
            return true;
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
        { return ClapPlugin::of (p).getParameters().valueToText (id, value, display, size); },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
        { return value != nullptr && ClapPlugin::of (p).getParameters().textToValue (id, display, *value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { ClapPlugin::of (p).flush (in, out); }
    };

    const clap_plugin_state_t stateExtension {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && ClapPlugin::of (p).saveState (*stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && ClapPlugin::of (p).loadState (*stream); }
    };
}

ClapPlugin::ClapPlugin (const clap_plugin_descriptor_t* descriptor, const clap_host_t* hostIn)
    : host (hostIn),
      processor (createPluginFilter()),
      parameters (*processor),
      gui (std::make_unique<ClapGui> (*this, *processor))
{
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p) { delete &of (p); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    { return of (p).activate (rate, minFrames, maxFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { return of (p).startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { of (p).stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { of (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? of (p).process (*process) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return of (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { of (p).onMainThread(); };

    processor->addListener (this);
}

ClapPlugin::~ClapPlugin()
{
    gui.reset();
    processor->removeListener (this);
    processor->releaseResources();
}

bool ClapPlugin::init()
{
    hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
    return true;
}

const void* ClapPlugin::getExtension (const char* id) const noexcept
{
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPortsExtension;
    if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0)  return &notePortsExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)     return &latencyExtension;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)      return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)       return &stateExtension;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)         return &ClapGui::extension;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &ClapGui::timerExtension;

    return nullptr;
}

//==============================================================================
std::uint32_t ClapPlugin::audioPortCount (bool) noexcept
{
    return 1;
}

bool ClapPlugin::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) noexcept
{
    if (index != 0)
        return false;

    info = {};
    info.id = isInput ? 0 : 1;
    std::strncpy (info.name, isInput ? "Input" : "Output", sizeof (info.name) - 1);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = numChannels;
    info.port_type = CLAP_PORT_STEREO;
    info.in_place_pair = isInput ? 1 : 0;
    return true;
}

//==============================================================================
bool ClapPlugin::activate (double rate, std::uint32_t, std::uint32_t maxFrames)
{
    if (! (rate > 0.0 && std::isfinite (rate)) || maxFrames == 0)
        return false;

    sampleRate = rate;
    blockLength = static_cast<int> (juce::jmin (maxFrames, longestPiece));
    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
    runner.prepare (numChannels, blockLength);
    settled = false;
    isActive = true;
    return true;
}

void ClapPlugin::deactivate()
{
    processor->releaseResources();
    isActive = false;
}

void ClapPlugin::reset() noexcept
{
    // The processing state from scratch (preparing for the same length claims
    // no memory); the values the host has set hold from the next sample.
    processor->prepareToPlay (sampleRate, blockLength);
    settled = false;
}

clap_process_status ClapPlugin::process (const clap_process_t& p) noexcept
{
    const auto* events = p.in_events != nullptr && p.in_events->size != nullptr && p.in_events->get != nullptr
                       ? p.in_events : &noEvents;
    const auto numEvents = events->size (events);
    const auto numFrames = p.frames_count;

    // The host's values at the block's start, then, on the first block after
    // activation, those values from its first sample on.
    auto next = applyEvents (*events, numEvents, 0, 1);

    if (! settled)
    {
        settled = true;
        runner.settle (*processor, sampleRate);
    }

    // The block in pieces between the events' times, each event applied at its time.
    for (std::uint32_t done = 0; done < numFrames;)
    {
        auto until = numFrames;

        if (next < numEvents)
            if (const auto* event = events->get (events, next))
                until = juce::jlimit (done + 1, numFrames, event->time);

        processRange (p, done, until - done);
        done = until;
        next = applyEvents (*events, numEvents, next, done + 1);
    }

    // Events past the block's end (which a host should not send) at its end.
    applyEvents (*events, numEvents, next, std::numeric_limits<std::uint32_t>::max());
    sendEditorEvents (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::processRange (const clap_process_t& p, std::uint32_t start, std::uint32_t numFrames) noexcept
{
    const auto isUsable = [] (const clap_audio_buffer_t* b, std::uint32_t count)
    {
        if (count == 0 || b == nullptr || b->data32 == nullptr || b->channel_count < numChannels)
            return false;

        for (std::uint32_t ch = 0; ch < numChannels; ++ch)
            if (b->data32[ch] == nullptr)
                return false;

        return true;
    };

    if (! isUsable (p.audio_outputs, p.audio_outputs_count))
        return;

    auto* const* outputs = p.audio_outputs[0].data32;

    if (! isUsable (p.audio_inputs, p.audio_inputs_count))
    {
        // No input to compress: silence out.
        for (std::uint32_t ch = 0; ch < numChannels; ++ch)
            std::memset (outputs[ch] + start, 0, sizeof (float) * numFrames);

        return;
    }

    const float* inputs[numChannels] { p.audio_inputs[0].data32[0] + start, p.audio_inputs[0].data32[1] + start };
    float* outs[numChannels] { outputs[0] + start, outputs[1] + start };
    runner.run (*processor, inputs, outs, static_cast<int> (numFrames));
}

std::uint32_t ClapPlugin::applyEvents (const clap_input_events_t& events, std::uint32_t numEvents,
                                       std::uint32_t from, std::uint32_t beforeTime) noexcept
{
    auto i = from;

    for (; i < numEvents; ++i)
    {
        const auto* event = events.get (&events, i);

        if (event == nullptr)
            continue;

        if (event->time >= beforeTime)
            break;

        applyEvent (*event);
    }

    return i;
}

void ClapPlugin::applyEvent (const clap_event_header_t& header) noexcept
{
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
    auto* parameter = parameters.find (event.param_id, event.cookie);

    if (parameter == nullptr)
        return;

    const auto normalised = ClapParameters::normalisedFor (*parameter, event.value);

    if (normalised.has_value() && ! sameBits (*normalised, parameter->getValue()))
        parameter->setValueNotifyingHost (*normalised);
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    // Inactive, the host flushes on its main thread, which may be JUCE's.
    std::optional<juce::ScopedValueSetter<bool>> fromHost;

    if (! isActive)
        fromHost.emplace (applyingHostValues, true);

    if (in != nullptr && in->size != nullptr)
        applyEvents (*in, in->size (in), 0, std::numeric_limits<std::uint32_t>::max());

    sendEditorEvents (out);
}

//==============================================================================
void ClapPlugin::queueEditorEvent (std::uint16_t type, int processorIndex, float normalised)
{
    // The editor works on the host's main thread while it is open. A change on
    // any other thread is the host's own (its events in process() or flush()
    // on its audio thread); on the main thread, one the host makes there (a
    // value flushed while inactive, a state it loads) is marked. (JUCE's own
    // test for its message thread takes a lock, which the audio thread must not.)
    if (std::this_thread::get_id() != editorThread.load (std::memory_order_relaxed) || applyingHostValues)
        return;

    const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[processorIndex]);
    const auto parameter = parameters.indexOf (ranged);

    if (parameter < 0)
        return;

    {
        // The event is written when the scope ends: before the host is asked
        // to come for it, so that a flush the request starts finds it.
        const auto scope = editorEventsFifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
            return;   // the host has not come for 256 edits: it hears the value at its next rescan or get_value

        editorEvents[static_cast<size_t> (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)]
            = { type, parameter, ranged->convertFrom0to1 (normalised) };
    }

    requestFlush();
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    queueEditorEvent (CLAP_EVENT_PARAM_VALUE, index, newValue);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueEditorEvent (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, processor->getParameters()[index]->getValue());
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueEditorEvent (CLAP_EVENT_PARAM_GESTURE_END, index, processor->getParameters()[index]->getValue());
}

void ClapPlugin::requestFlush() noexcept
{
    // Once until the host comes: it then takes everything waiting.
    if (flushRequested.exchange (true))
        return;

    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
    else if (host->request_process != nullptr)
        host->request_process (host);
}

void ClapPlugin::sendEditorEvents (const clap_output_events_t* out) noexcept
{
    // Nearly always nothing.
    if (editorEventsFifo.getNumReady() == 0)
        return;

    // Cleared before the events are counted: an edit that finds the flag still
    // set was written before this, and is read below.
    flushRequested.store (false);
    const auto scope = editorEventsFifo.read (editorEventsFifo.getNumReady());

    const auto send = [&] (int start, int size)
    {
        for (auto i = start; i < start + size; ++i)
        {
            const auto& e = editorEvents[static_cast<size_t> (i)];
            const auto id = ClapParameters::idOf (Params::all[static_cast<size_t> (e.parameter)].id);

            if (out == nullptr || out->try_push == nullptr)
                continue;

            if (e.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value_t event {};
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = id;
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = e.value;
                out->try_push (out, &event.header);
            }
            else
            {
                clap_event_param_gesture_t event {};
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, e.type, 0 };
                event.param_id = id;
                out->try_push (out, &event.header);
            }
        }
    };

    send (scope.startIndex1, scope.blockSize1);
    send (scope.startIndex2, scope.blockSize2);
}

//==============================================================================
bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const auto* data = static_cast<const char*> (block.getData());
    auto left = static_cast<std::int64_t> (block.getSize());

    while (left > 0)
    {
        const auto written = stream.write != nullptr ? stream.write (&stream, data, static_cast<std::uint64_t> (left)) : -1;

        if (written <= 0)
            return false;

        data += written;
        left -= written;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    juce::MemoryBlock block;
    char chunk[4096];

    for (;;)
    {
        const auto read = stream.read != nullptr ? stream.read (&stream, chunk, sizeof (chunk)) : -1;

        if (read < 0 || block.getSize() + static_cast<size_t> (read) > largestState)
            return false;

        if (read == 0)
            break;

        block.append (chunk, static_cast<size_t> (read));
    }

    // A block the processor would not take (damaged, foreign) changes nothing.
    if (auto* knar = dynamic_cast<KnarProcessor*> (processor.get()))
        if (! StateRestore::treeToRestore (knar->apvts, block.getData(), block.getSize()).isValid())
            return false;

    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostValues, true);
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}
