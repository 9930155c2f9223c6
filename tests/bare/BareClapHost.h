#pragma once

// A CLAP host made of CLAP's headers and dlopen, and nothing else: it loads a
// plug-in file, creates the plug-in as a DAW's engine does and calls its
// process(), so that what it measures is the plug-in binary's whole call. It
// drives any CLAP audio effect with a stereo (or mono) main port: ZUV KNAR and
// the other compressors the bench compares it with.
//
// As a host, it offers the plug-in the parameters' host side (request_flush,
// rescan), thread-check (the thread that made the host is its main thread,
// the one that calls process() its audio thread) and timer-support, and
// notes every call the plug-in makes into it from a thread that CLAP does not
// allow for that call.

#include <clap/audio-buffer.h>
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/plugin-factory.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace knar::test
{

class BareClapHost
{
public:
    struct Setup
    {
        std::string path;                // the .clap file
        std::string pluginId;            // empty: the factory's first plug-in
        int numChannels = 2;             // audio channels handed to the plug-in (1 or 2)
        double sampleRate = 48000.0;
        int maxBlockSize = 4096;
        bool activate = true;            // activate (and start processing) once created
    };

    /** Loads the file and creates the plug-in (main thread). On failure,
        error() says what failed. */
    explicit BareClapHost (Setup);
    ~BareClapHost();

    const std::string& error() const noexcept { return failure; }
    bool isReady() const noexcept { return failure.empty(); }

    const clap_plugin_descriptor_t& descriptor() const noexcept { return *plugin->desc; }
    const clap_plugin_t& getPlugin() const noexcept { return *plugin; }

    /** The plug-in's extension, or nullptr. */
    template <typename Extension>
    const Extension* extension (const char* id) const noexcept
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate();       // and start processing
    void deactivate();     // after stopping processing

    // Parameters (main thread, but queueValue(), which any thread may call between process() calls).
    std::vector<clap_param_info_t> parameters() const;
    std::optional<clap_param_info_t> parameterNamed (const std::string& name) const;
    std::optional<double> value (clap_id id) const;
    std::string textOf (clap_id id, double value) const;

    /** A value event for the next process() or flush(), at `time` frames into the block. */
    void queueValue (clap_id id, double value, std::uint32_t time = 0) noexcept;

    /** Hands the queued events to the plug-in through the params extension's flush. */
    void flush();

    /** One process() over `numFrames` frames, in place when inputs == outputs,
        with the queued events. With one channel, the channel feeds both inputs
        and the first output is taken, as hosts feed a stereo plug-in from a
        mono track. Audio thread; allocates nothing of its own. */
    clap_process_status process (float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** What the plug-in sent out in process() and flush() since the last call. */
    struct OutputEvent
    {
        std::uint16_t type;
        clap_id param;
        double value;   // for value events
    };

    std::vector<OutputEvent> takeOutputEvents();

    // State (main thread): the bytes the plug-in saves, and loading bytes back.
    std::optional<std::vector<std::uint8_t>> saveState() const;
    bool loadState (const std::vector<std::uint8_t>& bytes) const;

    /** What the plug-in asked of the host, and where. */
    struct HostCalls
    {
        int requestFlush = 0, requestProcess = 0, requestCallback = 0, rescan = 0, registerTimer = 0;
        std::vector<std::string> wrongThread;   // each call made from a thread CLAP does not allow for it
        std::vector<clap_id> timers;            // registered, not yet unregistered
        std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;   // sizes the GUI asked for
    };

    HostCalls hostCalls() const;

    /** Calls the plug-in's on_timer for each timer it registered, as a host's
        main loop does when they are due (main thread). */
    void runTimers();

private:
    static const void* getHostExtension (const clap_host_t*, const char* id);
    void note (const char* call, bool allowed);

    Setup setup;
    std::string failure;

    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_t* plugin = nullptr;
    bool active = false;

    clap_host_t host {};
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};

    mutable std::mutex callsLock;   // the host's records, written from any thread
    HostCalls calls;

    // The events for the next call, and what came out of the last ones: fixed
    // storage, so that process() allocates nothing.
    static constexpr size_t maxEvents = 256;
    std::array<clap_event_param_value_t, maxEvents> queued {};
    std::atomic<size_t> numQueued { 0 };
    std::array<OutputEvent, maxEvents> sent {};
    size_t numSent = 0;

    // The plug-in's audio ports beyond the main ones (a side chain): silence
    // in, and room for what comes out; made once, so that process() allocates nothing.
    struct PortBuffers
    {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    std::vector<PortBuffers> extraInputs, extraOutputs;
    std::vector<clap_audio_buffer_t> inputBuffers, outputBuffers;   // main first
    std::vector<std::vector<float>> scratch;   // a second input channel and a spare output for mono
};

} // namespace knar::test
