/*
 * A minimal CLAP host that loads a plug-in binary with dlopen, creates one plug-in from its
 * factory and drives it only through CLAP's C interface. The constructor runs the setup in order
 * and stops at the first failing step with a message in failure, and the destructor undoes, in
 * reverse, whatever steps succeeded. Parameter changes are queued by queueValue and handed to the
 * plug-in by the next process or flush, whose output events gather in sent until takeOutputEvents.
 * The host extensions record in calls, under callsLock, what the plug-in asked of the host and
 * which calls came on a thread other than the one checked: mainThread, or the audioThread that
 * process records.
 */
#include "tests/bare/BareClapHost.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/stream.h>

#include <algorithm>
#include <cstring>

#include <dlfcn.h>

namespace knar::test
{

namespace
{
    // Every host callback gets only the clap_host_t; host_data, set to this in the constructor,
    // leads back to the instance.
    BareClapHost& self (const clap_host_t* h) { return *static_cast<BareClapHost*> (h->host_data); }
}

BareClapHost::BareClapHost (Setup s)
    : setup (std::move (s))
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "knar bare host";
    host.vendor = "ZUV Audio";
    host.url = "";
    host.version = "1";
    host.get_extension = &BareClapHost::getHostExtension;
    // Restart requests are accepted and ignored; process and callback requests are only counted.
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t* h)
    {
        std::lock_guard<std::mutex> lock (self (h).callsLock);
        ++self (h).calls.requestProcess;
    };
    host.request_callback = [] (const clap_host_t* h)
    {
        std::lock_guard<std::mutex> lock (self (h).callsLock);
        ++self (h).calls.requestCallback;
    };

    // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's message
    // rather than in a later call.
    library = dlopen (setup.path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        failure = std::string ("cannot load ") + setup.path + ": " + dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));

    // The short-circuit calls init only on an entry whose version is compatible; on any failure
    // entry is cleared so that the destructor does not call deinit.
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (setup.path.c_str()))
    {
        entry = nullptr;
        failure = setup.path + " has no CLAP entry this host can use";
        return;
    }

    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (factory == nullptr || factory->get_plugin_count (factory) == 0)
    {
        failure = setup.path + " has no plug-in factory";
        return;
    }

    auto id = setup.pluginId;

    // An empty pluginId picks the factory's first plug-in.
    if (id.empty())
        id = factory->get_plugin_descriptor (factory, 0)->id;

    plugin = factory->create_plugin (factory, &host, id.c_str());

    if (plugin == nullptr || ! plugin->init (plugin))
    {
        failure = "the plug-in " + id + " could not be created";
        // Cleared so that the destructor neither deactivates nor destroys this plug-in.
        plugin = nullptr;
        return;
    }

    // Room for the second input a mono track does not have, and the second
    // output it does not take.
    scratch.assign (2, std::vector<float> (static_cast<size_t> (setup.maxBlockSize), 0.0f));

    // Every port the plug-in has gets buffers: the main ones the caller's
    // audio, the others (a side chain) silence and room.
    if (const auto* ports = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS))
    {
        for (const auto isInput : { true, false })
        {
            // Starts at 1: port 0 is the main port, whose buffers process points at the caller's
            // audio on each call.
            for (uint32_t i = 1; i < ports->count (plugin, isInput); ++i)
            {
                clap_audio_port_info_t info {};
                ports->get (plugin, i, isInput, &info);
                auto& extra = (isInput ? extraInputs : extraOutputs).emplace_back();
                // A port reporting no channels still gets one, and each channel holds maxBlockSize
                // samples, so numFrames passed to process must not exceed maxBlockSize.
                extra.channels.assign (std::max (1u, info.channel_count), std::vector<float> (static_cast<size_t> (setup.maxBlockSize), 0.0f));

                for (auto& channel : extra.channels)
                    extra.pointers.push_back (channel.data());
            }
        }
    }

    // Slot 0 of each list is kept for the main port and filled in process; the extra ports follow
    // in the order they were queried.
    inputBuffers.resize (1 + extraInputs.size());
    outputBuffers.resize (1 + extraOutputs.size());

    for (size_t i = 0; i < extraInputs.size(); ++i)
        inputBuffers[i + 1] = { extraInputs[i].pointers.data(), nullptr, static_cast<uint32_t> (extraInputs[i].pointers.size()), 0, 0 };

    for (size_t i = 0; i < extraOutputs.size(); ++i)
        outputBuffers[i + 1] = { extraOutputs[i].pointers.data(), nullptr, static_cast<uint32_t> (extraOutputs[i].pointers.size()), 0, 0 };

    // Activation only when the setup asks for it; otherwise the caller calls activate() itself.
    if (setup.activate && ! activate())
        failure = "the plug-in did not activate";
}

BareClapHost::~BareClapHost()
{
    if (plugin != nullptr)
    {
        // deactivate returns at once when not active, so this is right whether or not activation
        // happened.
        deactivate();
        plugin->destroy (plugin);
    }

    if (entry != nullptr)
        entry->deinit();

    if (library != nullptr)
        dlclose (library);
}

bool BareClapHost::activate()
{
    if (active)
        return true;

    // The plug-in is activated for blocks of 1 to maxBlockSize frames; start_processing is called
    // only if activate succeeded.
    active = plugin->activate (plugin, setup.sampleRate, 1, static_cast<uint32_t> (setup.maxBlockSize))
             && plugin->start_processing (plugin);
    return active;
}

void BareClapHost::deactivate()
{
    if (! active)
        return;

    // Processing stops before deactivation, the reverse of the order in activate.
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    active = false;
}

//==============================================================================
std::vector<clap_param_info_t> BareClapHost::parameters() const
{
    std::vector<clap_param_info_t> result;

    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};

            // Entries whose get_info fails are skipped, so a result's position need not equal the
            // plug-in's parameter index.
            if (params->get_info (plugin, i, &info))
                result.push_back (info);
        }
    }

    return result;
}

std::optional<clap_param_info_t> BareClapHost::parameterNamed (const std::string& name) const
{
    // Queries the plug-in's parameters afresh on each call and returns the first whose name
    // matches exactly.
    for (const auto& info : parameters())
        if (name == info.name)
            return info;

    return {};
}

std::optional<double> BareClapHost::value (clap_id id) const
{
    double v = 0.0;
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    // No value when the plug-in has no params extension or refuses the id.
    if (params == nullptr || ! params->get_value (plugin, id, &v))
        return {};

    return v;
}

std::string BareClapHost::textOf (clap_id id, double v) const
{
    char text[CLAP_NAME_SIZE] {};
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    // An empty string when there is no params extension or the plug-in cannot format the value;
    // the buffer is zeroed so text stays terminated.
    if (params == nullptr || ! params->value_to_text (plugin, id, v, text, sizeof (text)))
        return {};

    return text;
}

void BareClapHost::queueValue (clap_id id, double v, std::uint32_t time) noexcept
{
    const auto n = numQueued.load();

    // A full queue silently drops the event; at most maxEvents wait for the next process or flush.
    if (n >= maxEvents)
        return;

    auto& event = queued[n];
    event = {};
    // The header holds the event's size, its sample offset within the next block, the core event
    // space, the type and no flags.
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    // The -1 fields are CLAP's wildcards, so the value applies to every note, port, channel and
    // key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = v;
    // The count is raised only after the event is written, so it never covers a slot still being
    // filled.
    numQueued.store (n + 1);
}

//==============================================================================
namespace
{
    /** The event lists a call hands over: the queued events in, and room for what comes out. */
    struct Lists
    {
        // Pointers into the host's queued events and sent buffer; numOut points at numSent so
        // output events pile up across calls.
        const clap_event_param_value_t* in;
        size_t numIn;
        BareClapHost::OutputEvent* out;
        size_t* numOut;
        size_t maxOut;

        clap_input_events_t inputs { this,
            [] (const clap_input_events_t* list) { return static_cast<uint32_t> (static_cast<const Lists*> (list->ctx)->numIn); },
            [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
            {
                const auto* l = static_cast<const Lists*> (list->ctx);
                // An index past the queued events yields nullptr.
                return index < l->numIn ? &l->in[index].header : nullptr;
            } };

        clap_output_events_t outputs { this,
            [] (const clap_output_events_t* list, const clap_event_header_t* event)
            {
                auto* l = static_cast<const Lists*> (list->ctx);

                // Refuses, by returning false to the plug-in, a null event, any event once the
                // sent buffer is full, and events outside the core space.
                if (event == nullptr || *l->numOut >= l->maxOut || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
                    return false;

                // Event types other than value and gesture events are kept with an invalid
                // parameter id and value 0.
                BareClapHost::OutputEvent e { event->type, CLAP_INVALID_ID, 0.0 };

                // The size is checked before the cast so a shorter event is never read past its
                // end.
                if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value_t))
                {
                    const auto* v = reinterpret_cast<const clap_event_param_value_t*> (event);
                    e.param = v->param_id;
                    e.value = v->value;
                }
                else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                         && event->size >= sizeof (clap_event_param_gesture_t))
                {
                    e.param = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
                }

                l->out[(*l->numOut)++] = e;
                return true;
            } };
    };
}

void BareClapHost::flush()
{
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    // Without a flush function the queued events stay queued for the next process call.
    if (params == nullptr || params->flush == nullptr)
        return;

    Lists lists { queued.data(), numQueued.load(), sent.data(), &numSent, maxEvents };
    // The callbacks find this Lists through ctx, so it is pointed at this very object before the
    // lists are handed over.
    lists.inputs.ctx = &lists;
    lists.outputs.ctx = &lists;
    params->flush (plugin, &lists.inputs, &lists.outputs);
    // The queued events were handed over, so the queue is emptied for the next calls.
    numQueued.store (0);
}

clap_process_status BareClapHost::process (float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    // Recorded first, so thread checks made during this call already see the audio thread.
    audioThread.store (std::this_thread::get_id());

    const auto mono = setup.numChannels == 1;
    // With one channel, input channel 0 feeds both plug-in inputs and the second output goes to
    // scratch[1], where it is discarded.
    float* in[2] { inputs[0], mono ? inputs[0] : inputs[1] };
    float* out[2] { outputs[0], mono ? scratch[1].data() : outputs[1] };

    inputBuffers[0] = { in, nullptr, 2, 0, 0 };
    outputBuffers[0] = { out, nullptr, 2, 0, 0 };

    Lists lists { queued.data(), numQueued.load(), sent.data(), &numSent, maxEvents };
    lists.inputs.ctx = &lists;
    lists.outputs.ctx = &lists;

    clap_process_t p {};
    // −1 tells the plug-in that no steady sample time is given.
    p.steady_time = -1;
    p.frames_count = static_cast<uint32_t> (numFrames);
    p.audio_inputs = inputBuffers.data();
    p.audio_outputs = outputBuffers.data();
    p.audio_inputs_count = static_cast<uint32_t> (inputBuffers.size());
    p.audio_outputs_count = static_cast<uint32_t> (outputBuffers.size());
    p.in_events = &lists.inputs;
    p.out_events = &lists.outputs;

    const auto status = plugin->process (plugin, &p);
    // Queued events count as delivered whatever status the plug-in returns.
    numQueued.store (0);
    return status;
}

std::vector<BareClapHost::OutputEvent> BareClapHost::takeOutputEvents()
{
    // Copies the first numSent events and resets the count so the next calls fill sent from the
    // start.
    std::vector<OutputEvent> result (sent.begin(), sent.begin() + static_cast<std::ptrdiff_t> (numSent));
    numSent = 0;
    return result;
}

//==============================================================================
std::optional<std::vector<std::uint8_t>> BareClapHost::saveState() const
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return {};

    std::vector<std::uint8_t> bytes;
    clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
    {
        // A stream that takes at most 100 bytes a call, as a host's may.
        const auto n = std::min<uint64_t> (size, 100);
        auto& b = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
        b.insert (b.end(), static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + n);
        return static_cast<int64_t> (n);
    } };

    if (! state->save (plugin, &stream))
        return {};

    return bytes;
}

bool BareClapHost::loadState (const std::vector<std::uint8_t>& bytes) const
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    struct Reading { const std::vector<std::uint8_t>* bytes; size_t at; } reading { &bytes, 0 };
    clap_istream_t stream { &reading, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
    {
        // A stream that gives at most 100 bytes a call, as a host's may.
        auto& r = *static_cast<Reading*> (s->ctx);
        // Bounded by the bytes left, so once all are read the stream returns 0, marking the end.
        const auto n = std::min<uint64_t> ({ size, 100, r.bytes->size() - r.at });
        std::memcpy (data, r.bytes->data() + r.at, n);
        r.at += n;
        return static_cast<int64_t> (n);
    } };

    return state->load (plugin, &stream);
}

//==============================================================================
void BareClapHost::note (const char* call, bool allowed)
{
    std::lock_guard<std::mutex> lock (callsLock);

    // Only calls on the wrong thread are recorded; allowed ones leave no entry here.
    if (! allowed)
        calls.wrongThread.push_back (call);
}

BareClapHost::HostCalls BareClapHost::hostCalls() const
{
    std::lock_guard<std::mutex> lock (callsLock);
    // Returns a copy taken under the lock, so the caller reads it without holding callsLock.
    return calls;
}

void BareClapHost::runTimers()
{
    const auto* timerSupport = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);

    if (timerSupport == nullptr)
        return;

    // Iterates a copy, so on_timer may register or unregister timers without disturbing the loop;
    // each timer registered at that moment fires once.
    for (const auto timer : hostCalls().timers)
        timerSupport->on_timer (plugin, timer);
}

const void* BareClapHost::getHostExtension (const clap_host_t*, const char* id)
{
    // These tables are shared by all instances; each callback finds its host through self(h).
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).audioThread.load(); }
    };

    static const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags)
        {
            auto& host = self (h);
            host.note ("params.rescan", std::this_thread::get_id() == host.mainThread);
            std::lock_guard<std::mutex> lock (host.callsLock);
            ++host.calls.rescan;
        },
        [] (const clap_host_t* h, clap_id, clap_param_clear_flags)
        { self (h).note ("params.clear", std::this_thread::get_id() == self (h).mainThread); },
        [] (const clap_host_t* h)
        {
            auto& host = self (h);
            // A flush request is allowed on any thread except the audio thread.
            host.note ("params.request_flush", std::this_thread::get_id() != host.audioThread.load());
            std::lock_guard<std::mutex> lock (host.callsLock);
            ++host.calls.requestFlush;
        }
    };

    static const clap_host_state_t state {
        [] (const clap_host_t* h) { self (h).note ("state.mark_dirty", std::this_thread::get_id() == self (h).mainThread); }
    };

    static const clap_host_latency_t latency {
        [] (const clap_host_t* h) { self (h).note ("latency.changed", std::this_thread::get_id() == self (h).mainThread); }
    };

    static const clap_host_timer_support_t timers {
        [] (const clap_host_t* h, uint32_t, clap_id* timer)
        {
            auto& host = self (h);
            host.note ("timer_support.register_timer", std::this_thread::get_id() == host.mainThread);
            std::lock_guard<std::mutex> lock (host.callsLock);
            *timer = static_cast<clap_id> (++host.calls.registerTimer);
            host.calls.timers.push_back (*timer);
            return true;
        },
        [] (const clap_host_t* h, clap_id timer)
        {
            auto& host = self (h);
            host.note ("timer_support.unregister_timer", std::this_thread::get_id() == host.mainThread);
            std::lock_guard<std::mutex> lock (host.callsLock);
            auto& registered = host.calls.timers;
            // Removes every entry with this id; an unknown id changes nothing and still returns
            // true.
            registered.erase (std::remove (registered.begin(), registered.end(), timer), registered.end());
            return true;
        }
    };

    static const clap_host_gui_t gui {
        [] (const clap_host_t* h) { self (h).note ("gui.resize_hints_changed", std::this_thread::get_id() == self (h).mainThread); },
        [] (const clap_host_t* h, uint32_t width, uint32_t height)
        {
            std::lock_guard<std::mutex> lock (self (h).callsLock);
            // Resize requests are recorded and always granted; showing and hiding are always
            // refused.
            self (h).calls.resizes.emplace_back (width, height);
            return true;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t* h, bool) { self (h).note ("gui.closed", std::this_thread::get_id() == self (h).mainThread); }
    };

    // A null id names no extension.
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)  return &threadCheck;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)         return &state;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)       return &latency;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)           return &gui;

    // Every other extension is reported as unsupported.
    return nullptr;
}

} // namespace knar::test
