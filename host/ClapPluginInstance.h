#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/ClapHostedParameter.h"
#include "host/ClapModule.h"

#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** One CLAP plug-in hosted by knar, adapted to JUCE's hosting interface so
    that the rest of knar drives it as it drives a VST3 or an LV2 instance.
    JUCE hosts no CLAP: this is knar's own CLAP host.

    - The host: clap_host "knar", with clap.params (rescan, clear,
      request_flush), clap.thread-check (answered by the calling thread:
      the thread of a process(), start/stop_processing() or an active flush()
      is the audio thread for that call, the instance's creating thread
      otherwise the main thread), clap.state (mark_dirty), clap.latency and
      clap.log (warnings and errors to standard error).
    - Audio: the main input and output ports (flagged main, or the first),
      of the same 1 or 2 channels, are the bus of that count; other ports (a
      side chain) get silence in and have their output dropped.
      prepareToPlay() activates the plug-in for blocks of 1 to the block
      size, the first processBlock() starts processing, releaseResources()
      stops and deactivates it. Longer blocks go in pieces of the block size.
    - Parameters (ClapHostedParameter): values set since the last block reach
      the plug-in as CLAP_EVENT_PARAM_VALUE events at time 0 of the next
      process(), from storage made when the instance was; the plug-in's own
      value events are taken back. Saving or loading the state first flushes
      values not yet sent, so a state holds every value set before it.
    - State: getStateInformation() / setStateInformation() are the plug-in's
      clap.state bytes, unchanged.
    - Programs: CLAP 1.1 has none; one unnamed program stands for the
      plug-in's current values.

    Message thread, which is the CLAP host's main thread; processBlock() may
    run on another thread, never at the same time as the other calls.
    processBlock() allocates nothing.
*/
class ClapPluginInstance final : public juce::AudioPluginInstance
{
public:
    struct AudioPort
    {
        clap_id id = CLAP_INVALID_ID;
        juce::String name;
        std::uint32_t channels = 0;
        juce::String type;                     // "mono", "stereo", or another the plug-in names
        std::uint32_t flags = 0;               // clap_audio_port_info.flags
        clap_id inPlacePair = CLAP_INVALID_ID;
    };

    /** The first plug-in of the module, created and initialised for this rate
        and block size (not yet activated); nullptr with a one-line reason. */
    static std::unique_ptr<ClapPluginInstance> create (std::shared_ptr<ClapModule>, double sampleRate, int blockSize,
                                                       juce::String& error);

    ~ClapPluginInstance() override;

    /** What a host knows of a CLAP before it creates one: the descriptor. */
    static void describe (const ClapModule::Descriptor&, const juce::File& file, juce::PluginDescription&);

    const ClapModule::Descriptor& getDescriptor() const noexcept { return descriptor; }
    const std::vector<AudioPort>& getAudioPorts (bool isInput) const noexcept { return isInput ? inputPorts : outputPorts; }

    /** The plug-in's note ports, inputs and outputs; nothing if it has no clap.note-ports. */
    std::optional<std::pair<std::uint32_t, std::uint32_t>> getNotePortCounts() const;

    /** The plug-in's parameters in its order. */
    const std::vector<ClapHostedParameter*>& getClapParameters() const noexcept { return clapParameters; }

    /** Whether the last prepareToPlay() activated the plug-in. */
    bool isActive() const noexcept { return active; }

    // juce::AudioPluginInstance
    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

private:
    ClapPluginInstance (std::shared_ptr<ClapModule>, const ClapModule::Descriptor&);

    bool initialise (juce::String& error);
    bool readAudioPorts (juce::String& error);

    /** Points every port's channels at their buffers for blocks of `maxFrames` (allocates). */
    void prepareAudioBuffers();

    /** The values set since the last block, as events in `pendingEvents`. */
    void collectChanges() noexcept;

    /** Hands values not yet sent to the plug-in through clap.params' flush(). */
    void flushParameters();

    /** The plug-in's current value of every parameter. */
    void refreshParameterValues();

    /** What the plug-in asked of the main thread: its on_main_thread() callback, a flush. */
    void serviceMainThreadRequests();

    bool isMainThread() const noexcept;
    bool isAudioThread() const noexcept;

    /** Marks the calling thread as the CLAP audio thread while it lives. */
    struct AudioThreadScope
    {
        explicit AudioThreadScope (ClapPluginInstance&) noexcept;
        ~AudioThreadScope();
        ClapPluginInstance& owner;
        juce::Thread::ThreadID previous;
    };

    static ClapPluginInstance& of (const clap_host_t*) noexcept;
    static const void* hostExtension (const clap_host_t*, const char* id) noexcept;

    // The plug-in's events, read by the plug-in in process() and flush().
    static std::uint32_t eventCount (const clap_input_events_t*) noexcept;
    static const clap_event_header_t* eventAt (const clap_input_events_t*, std::uint32_t index) noexcept;
    static bool takeOutputEvent (const clap_output_events_t*, const clap_event_header_t*) noexcept;

    // Declared first: the module outlives everything that points into it.
    std::shared_ptr<ClapModule> module;
    const ClapModule::Descriptor descriptor;

    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;

    std::vector<AudioPort> inputPorts, outputPorts;
    std::vector<ClapHostedParameter*> clapParameters;   // owned by the processor's parameter tree
    ClapHostedParameter* bypass = nullptr;

    // The events the plug-in reads: storage for one change of every parameter.
    std::vector<clap_event_param_value_t> pendingEvents;
    std::uint32_t numPendingEvents = 0;
    clap_input_events_t inputEvents {};
    clap_output_events_t outputEvents {};

    // Audio. The main input is copied aside and the main output written in
    // the host's buffer; the other ports' channels are in `otherPorts`.
    size_t mainInput = 0, mainOutput = 0;        // indices in inputPorts, outputPorts
    std::vector<clap_audio_buffer_t> inputBuffers, outputBuffers;
    std::vector<float*> channelPointers;         // every port's channels, inputs first
    juce::AudioBuffer<float> inputCopy, otherPorts;
    std::int64_t steadyTime = 0;
    int maxFrames = 0;
    int numChannels = 2;
    int otherInputChannels = 0;
    bool active = false, processing = false;

    juce::Thread::ThreadID mainThread = nullptr;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    std::atomic<bool> callbackRequested { false }, flushRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapPluginInstance)
};
