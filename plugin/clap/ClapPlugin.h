#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/BlockRunner.h"
#include "plugin/PluginMessageThread.h"
#include "plugin/clap/ClapParameters.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/stream.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class ClapGui;

/** One instance of the CLAP plug-in: adapts CLAP's calls to the processor that
    createPluginFilter() makes, as the VST3 wrapper does for VST3 and Lv2Plugin
    for LV2.

    - Audio: one main stereo input and output (in place allowed). process()
      applies the host's parameter events at their sample times, the block
      split there, allocating nothing; values the host sets before the first
      process() after activate() (through flush() or events at time 0) hold
      from the first sample instead of ramping from the defaults.
    - Parameters (ClapParameters): a value out of range is held to it, one
      that is not a finite number ignored. Edits made in the editor go to the
      host as parameter events, gestures included, at the next process() or
      flush(), which the plug-in asks the host for.
    - State: the processor's own block, the same bytes as the VST3 and the
      LV2 carry; a damaged or foreign state changes nothing and fails.

    Threads, as CLAP names them: construction, init(), activate(),
    deactivate(), the parameters' info and texts, the state and the editor on
    the host's main thread; process(), reset(), start/stop_processing() and,
    while active, flush() on its audio thread. process() allocates nothing,
    makes no system call and takes no lock but the parameters' own listener
    locks when a value changes.
*/
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_plugin_descriptor_t*, const clap_host_t*);
    ~ClapPlugin() override;

    /** The plug-in as the host holds it. */
    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }

    static ClapPlugin& of (const clap_plugin_t* p) noexcept { return *static_cast<ClapPlugin*> (p->plugin_data); }

    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing() noexcept { return true; }
    void stopProcessing() noexcept {}
    void reset() noexcept;
    clap_process_status process (const clap_process_t&) noexcept;
    const void* getExtension (const char* id) const noexcept;
    void onMainThread() noexcept {}

    // clap.audio-ports
    static std::uint32_t audioPortCount (bool isInput) noexcept;
    static bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t&) noexcept;

    // clap.params
    const ClapParameters& getParameters() const noexcept { return parameters; }
    void flush (const clap_input_events_t*, const clap_output_events_t*) noexcept;

    // clap.state
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    // clap.gui and clap.timer-support
    ClapGui& getGui() noexcept { return *gui; }

    /** The host's extension, or nullptr. */
    template <typename Extension>
    const Extension* hostExtension (const char* id) const noexcept
    {
        return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
    }

    const clap_host_t& getHost() const noexcept { return *host; }

private:
    /** The host's events in `events`, from index `from`, up to (not with) the
        first at or after `beforeTime`; the index of that first one. */
    std::uint32_t applyEvents (const clap_input_events_t& events, std::uint32_t numEvents,
                               std::uint32_t from, std::uint32_t beforeTime) noexcept;
    void applyEvent (const clap_event_header_t&) noexcept;

    /** Processes frames [start, start + numFrames) of the host's buffers. */
    void processRange (const clap_process_t&, std::uint32_t start, std::uint32_t numFrames) noexcept;

    /** The editor's edits waiting for the host, as events (audio thread, or
        the main thread when inactive). */
    void sendEditorEvents (const clap_output_events_t*) noexcept;

    /** Tells the host to come and take the editor's edits (main thread). */
    void requestFlush() noexcept;

    // The editor's edits reach the host through these (main thread).
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    /** One edit made in the editor, as the host will hear of it. */
    struct EditorEvent
    {
        std::uint16_t type = 0;      // CLAP_EVENT_PARAM_VALUE or a gesture's begin or end
        int parameter = -1;          // index in the parameter table
        double value = 0.0;          // plain
    };

    void queueEditorEvent (std::uint16_t type, int processorIndex, float normalised);

    /** Marks the calling thread, while it lives, as applying the host's own
        values (its events, a state it loads): the parameter changes it makes
        are not the editor's, and are not sent back. The audio thread (process(),
        flush()) and the main thread (a state, flush() while inactive) may each
        hold one at once. Lock-free and allocation-free: no thread_local, whose
        storage a dynamically loaded module gets from malloc on each thread's
        first use. */
    struct HostValues
    {
        explicit HostValues (ClapPlugin&) noexcept;
        ~HostValues();

        std::atomic<juce::Thread::ThreadID>* slot = nullptr;   // the one taken, or nullptr if an outer scope has one

        JUCE_DECLARE_NON_COPYABLE (HostValues)
    };

    bool isApplyingHostValues() const noexcept;

    clap_plugin_t plugin {};
    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PluginMessageThread messageThread;           // JUCE's message thread, unless the editor is open

    std::unique_ptr<juce::AudioProcessor> processor;
    ClapParameters parameters;
    std::unique_ptr<ClapGui> gui;

    double sampleRate = 48000.0;
    int blockLength = 0;                         // the most frames a process() gives, as activate() said
    bool settled = false;                        // false until the first process() after activate() or reset()

    BlockRunner runner;

    // From the main thread (the editor) to whichever thread talks to the host next.
    juce::AbstractFifo editorEventsFifo { 256 };
    std::array<EditorEvent, 256> editorEvents {};
    std::atomic<bool> flushRequested { false };

    // The threads applying the host's values now (see HostValues).
    std::array<std::atomic<juce::Thread::ThreadID>, 2> hostValueThreads {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapPlugin)
};
