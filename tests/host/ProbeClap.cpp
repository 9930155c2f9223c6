// A CLAP plug-in for the tests of knar's CLAP host: it writes down every call
// the host makes, with what the host's thread-check answered in it, and the
// events and audio it was given. Two parameters (gain, id 7, 0 to 2, default 1;
// a bypass switch, id 9); a stereo main input, a mono side-chain input and a
// stereo main output; the output is the main input times the gain. The state
// is the text "gain=<value>". No JUCE: plain CLAP, as a third party's plug-in.
//
// The tests read the log through the exported knar_probe_log().

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The parameter ids the host sees. Events and value queries for any other id fall to the
    // switch, as written below.
    constexpr clap_id gainId = 7, switchId = 9;

    // One log shared by every probe instance and by the entry's callbacks; knar_probe_log() drains
    // it.
    std::vector<std::string> calls;

    // One per created plug-in. plugin.plugin_data points back to its Probe, which is how of()
    // finds it.
    struct Probe
    {
        clap_plugin_t plugin {};
        const clap_host_t* host = nullptr;
        const clap_host_thread_check_t* threads = nullptr;
        // The current parameter values, changed by events and, for the gain, by a state load.
        double gain = 1.0, switchValue = 0.0;
        // Set after the first process call, so request_callback() is made once per instance.
        bool callbackAsked = false;
    };

    // Casts the host's plugin pointer back to the Probe that create() made for it.
    Probe& of (const clap_plugin_t* p) { return *static_cast<Probe*> (p->plugin_data); }

    /** " main=M audio=A": what the host's thread-check says of this call's thread. */
    std::string threads (const Probe& probe)
    {
        // Without the host's thread-check extension both answers are logged as "?".
        if (probe.threads == nullptr)
            return " main=? audio=?";

        return std::string (" main=") + (probe.threads->is_main_thread (probe.host) ? "1" : "0")
             + " audio=" + (probe.threads->is_audio_thread (probe.host) ? "1" : "0");
    }

    // %g formatting: for example 48000 gives "48000" and 0.5 gives "0.5".
    std::string number (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    /** Takes the host's events; their description for the log. */
    std::string apply (Probe& probe, const clap_input_events_t* in)
    {
        // A null event list counts as zero events.
        std::string text = " events=" + std::to_string (in != nullptr ? in->size (in) : 0);

        // Every event is counted, but only parameter-value events are applied and described.
        for (uint32_t i = 0; in != nullptr && i < in->size (in); ++i)
        {
            const auto* header = in->get (in, i);

            if (header->type != CLAP_EVENT_PARAM_VALUE)
                continue;

            const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
            (event->param_id == gainId ? probe.gain : probe.switchValue) = event->value;
            // Each applied event is logged as id=value@time, for example " 7=0.5@0". The value
            // applies to the whole block whatever its time.
            text += " " + std::to_string (event->param_id) + "=" + number (event->value) + "@" + std::to_string (header->time);
        }

        return text;
    }

    // Two inputs (main and side chain) and one output.
    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool isInput) -> uint32_t { return isInput ? 2 : 1; },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            // Valid indices are 0 and 1 for inputs and only 0 for the output.
            if (index >= (isInput ? 2u : 1u))
                return false;

            *info = {};
            // The input ports have ids 0 and 1 and the output has id 10, so the ids never collide.
            info->id = isInput ? index : 10;
            // Index 1 exists only on the input side, so the side chain's name appears only there.
            std::snprintf (info->name, sizeof (info->name), "%s", index == 1 ? "Side chain" : isInput ? "In" : "Out");
            // Only the first port on each side is the main one.
            info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
            info->channel_count = index == 1 ? 1 : 2;
            info->port_type = index == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            // No port is offered for in-place processing.
            info->in_place_pair = CLAP_INVALID_ID;
            return true;
        }
    };

    const clap_plugin_params_t params {
        [] (const clap_plugin_t*) -> uint32_t { return 2; },
        [] (const clap_plugin_t*, uint32_t index, clap_param_info_t* info)
        {
            // Only indices 0 and 1 exist.
            if (index > 1)
                return false;

            *info = {};
            info->id = index == 0 ? gainId : switchId;
            // Both parameters are automatable; the switch is also stepped and marked as the
            // bypass.
            info->flags = CLAP_PARAM_IS_AUTOMATABLE | (index == 1 ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS : 0u);
            std::snprintf (info->name, sizeof (info->name), "%s", index == 0 ? "Gain" : "Bypass");
            info->min_value = 0.0;
            info->max_value = index == 0 ? 2.0 : 1.0;
            info->default_value = index == 0 ? 1.0 : 0.0;
            return true;
        },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
            *value = id == gainId ? of (p).gain : of (p).switchValue;
            // The value is written before the id is checked, so an unknown id gets the switch's
            // value along with a false result.
            return id == gainId || id == switchId;
        },
        [] (const clap_plugin_t*, clap_id, double value, char* text, uint32_t size)
        {
            // Both parameters use this format, for example 1 becomes "1.00 x".
            std::snprintf (text, size, "%.2f x", value);
            return true;
        },
        [] (const clap_plugin_t*, clap_id, const char* text, double* value)
        {
            *value = std::atof (text);
            // Any text is accepted; atof turns text that is not a number into 0.
            return true;
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*)
        {
            // Events arrive outside process() here; they are applied and logged the same way.
            const auto events = apply (of (p), in);
            calls.push_back ("flush" + events + threads (of (p)));
        }
    };

    const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream)
        {
            // The call is logged before writing, so a failed write still appears in the log.
            calls.push_back ("save" + threads (of (p)));
            // Only the gain is saved, for example "gain=1"; the switch is not part of the state.
            const auto text = "gain=" + number (of (p).gain);
            // Succeeds only when the whole text goes out in one write.
            return stream->write (stream, text.data(), text.size()) == static_cast<int64_t> (text.size());
        },
        [] (const clap_plugin_t* p, const clap_istream_t* stream)
        {
            // Zero-filled with one byte kept free, so the text read is always terminated.
            char text[64] {};
            const auto read = stream->read (stream, text, sizeof (text) - 1);
            // The call is logged before the check, so rejected loads appear in the log too.
            calls.push_back ("load" + threads (of (p)));

            // At least one character must follow "gain="; a negative read (an error) is rejected
            // as well.
            if (read <= 5 || std::strncmp (text, "gain=", 5) != 0)
                return false;

            // The switch keeps its value, since the state does not carry it.
            of (p).gain = std::atof (text + 5);

            // The values changed: the host takes them again.
            if (auto* hostParams = static_cast<const clap_host_params_t*> (of (p).host->get_extension (of (p).host, CLAP_EXT_PARAMS)))
                hostParams->rescan (of (p).host, CLAP_PARAM_RESCAN_VALUES);

            // Succeeds even when the host offers no params extension to rescan.
            return true;
        }
    };

    clap_process_status process (const clap_plugin_t* p, const clap_process_t* process)
    {
        auto& probe = of (p);
        // Events are applied before the audio, so the new gain covers the whole block.
        const auto events = apply (probe, process->in_events);

        // The side chain's input, which the host must give silence.
        double sideChain = 0.0;

        // Only the side chain's single channel is summed; any non-zero sum in the log means the
        // host fed it something other than silence.
        for (uint32_t i = 0; i < process->frames_count; ++i)
            sideChain += std::abs (process->audio_inputs[1].data32[0][i]);

        // Each main output channel is the matching main input channel times the gain; the side
        // chain does not reach the output.
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < process->frames_count; ++i)
                process->audio_outputs[0].data32[ch][i] = static_cast<float> (process->audio_inputs[0].data32[ch][i] * probe.gain);

        calls.push_back ("process frames=" + std::to_string (process->frames_count) + events + " sidechain=" + number (sideChain)
                         + threads (probe));

        // Once: the host is to call on_main_thread() on its main thread.
        if (! probe.callbackAsked)
        {
            // The flag is set before the request, so only the first block asks for a callback.
            probe.callbackAsked = true;
            probe.host->request_callback (probe.host);
        }

        // Always asks the host to keep processing.
        return CLAP_PROCESS_CONTINUE;
    }

    // The null entry ends the list, as CLAP requires.
    const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };

    const clap_plugin_descriptor_t descriptor { CLAP_VERSION_INIT, "test.knar.probe", "Probe", "knar tests", "", "", "", "1.0",
                                                "Writes down the host's calls", const_cast<const char**> (features) };

    // Only the probe's own id creates a plug-in; any other gets null.
    const clap_plugin_t* create (const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
    {
        if (std::strcmp (id, descriptor.id) != 0)
            return nullptr;

        // Freed in destroy(), which is the only place that deletes it.
        auto* created = new Probe;
        created->host = host;
        auto& p = created->plugin;
        p.desc = &descriptor;
        p.plugin_data = created;
        p.init = [] (const clap_plugin_t* self)
        {
            auto& probe = of (self);
            // The host's thread-check is looked up in init() rather than in create(), since CLAP
            // does not allow host callbacks during create.
            probe.threads = static_cast<const clap_host_thread_check_t*> (probe.host->get_extension (probe.host, CLAP_EXT_THREAD_CHECK));
            calls.push_back ("init" + threads (probe));
            return true;
        };
        // The call is logged before the delete, because threads() still reads the Probe.
        p.destroy = [] (const clap_plugin_t* self) { calls.push_back ("destroy" + threads (of (self))); delete &of (self); };
        p.activate = [] (const clap_plugin_t* self, double rate, uint32_t minFrames, uint32_t maxFrames)
        {
            // The log line carries the rate and the frame bounds the host chose.
            calls.push_back ("activate " + number (rate) + " " + std::to_string (minFrames) + " " + std::to_string (maxFrames)
                             + threads (of (self)));
            return true;
        };
        p.deactivate = [] (const clap_plugin_t* self) { calls.push_back ("deactivate" + threads (of (self))); };
        p.start_processing = [] (const clap_plugin_t* self) { calls.push_back ("start" + threads (of (self))); return true; };
        p.stop_processing = [] (const clap_plugin_t* self) { calls.push_back ("stop" + threads (of (self))); };
        // Reset does nothing and is not logged.
        p.reset = [] (const clap_plugin_t*) {};
        p.process = process;
        // Offers exactly three extensions: audio ports, params and state. Any other name gets
        // null.
        p.get_extension = [] (const clap_plugin_t*, const char* extension) -> const void*
        {
            if (std::strcmp (extension, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
            if (std::strcmp (extension, CLAP_EXT_PARAMS) == 0) return &params;
            if (std::strcmp (extension, CLAP_EXT_STATE) == 0) return &state;
            return nullptr;
        };
        // Logged with its thread, so the tests can check the host ran the requested callback on
        // its main thread.
        p.on_main_thread = [] (const clap_plugin_t* self) { calls.push_back ("on_main_thread" + threads (of (self))); };
        return &p;
    }

    // A factory with a single plug-in at index 0.
    const clap_plugin_factory_t factory { [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
                                          [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
                                          create };
}

extern "C"
{
    // The entry's init and deinit are logged too, without thread answers.
    const clap_plugin_entry_t clap_entry {   // exported as clap/entry.h declares it
        CLAP_VERSION_INIT,
        [] (const char*) { calls.push_back ("entry init"); return true; },
        [] () { calls.push_back ("entry deinit"); },
        [] (const char* id) -> const void* { return std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }
    };

    /** The calls so far, one per line; clears them. */
    CLAP_EXPORT const char* knar_probe_log()
    {
        // Static, so the returned pointer stays valid until the next call overwrites the text.
        static std::string text;
        text.clear();

        for (const auto& call : calls)
            text += call + "\n";

        // Draining the log means each read shows only the calls made since the last one.
        calls.clear();
        return text.c_str();
    }
}
