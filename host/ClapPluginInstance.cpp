/*
 * Hosts one CLAP plug-in behind JUCE's AudioPluginInstance interface. The constructor fills the
 * clap_host_t and the event-list callbacks with this as their context. create() then runs
 * initialise(), which makes and init()s the plug-in, fetches its extensions, lays out the audio
 * ports and wraps each parameter. prepareToPlay() sizes the buffers and activates the plug-in,
 * processBlock() starts processing lazily and passes parameter changes as events, and
 * releaseResources() stops and deactivates it. The plug-in's requests arrive as atomic flags, and
 * serviceMainThreadRequests() acts on them later from the main thread.
 */
#include "host/ClapPluginInstance.h"

#include <clap/ext/thread-check.h>

#include <cstring>
#include <iostream>

namespace
{
    /** clap.log as CLAP declares it (ext/log.h, which the headers knar builds
        with do not carry; the ABI is CLAP 1.x's). */
    constexpr const char* logExtensionId = "clap.log";

    // Only the comparison with logWarning and the equality test below use these values.
    enum LogSeverity : std::int32_t { logDebug, logInfo, logWarning, logError, logFatal, logHostMisbehaving, logPluginMisbehaving };

    // The layout the plug-in calls through: a single function pointer, reached via the pointer
    // that hostExtension returns.
    struct HostLog
    {
        void (CLAP_ABI* log) (const clap_host_t* host, std::int32_t severity, const char* message);
    };

    /** What process() reads in the pieces after the first. */
    const clap_input_events_t noEvents { nullptr, [] (const clap_input_events_t*) -> std::uint32_t { return 0; },
                                         [] (const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; } };

    // The fixed-size name array may lack a terminator, so strnlen keeps the read within capacity
    // bytes.
    juce::String textOf (const char* text, size_t capacity)
    {
        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + strnlen (text, capacity)));
    }

    /** A state being saved: appends to a stream (main thread). */
    std::int64_t writeState (const clap_ostream_t* stream, const void* buffer, std::uint64_t size)
    {
        // Reports either the whole size as written or -1, so a partial write is never reported.
        auto* out = static_cast<juce::MemoryOutputStream*> (stream->ctx);
        return out->write (buffer, static_cast<size_t> (size)) ? static_cast<std::int64_t> (size) : -1;
    }

    /** A state being loaded: reads from memory (main thread). */
    std::int64_t readState (const clap_istream_t* stream, void* buffer, std::uint64_t size)
    {
        auto* in = static_cast<juce::MemoryInputStream*> (stream->ctx);
        // Each read is capped at 1 << 30 bytes so the count fits the int that
        // MemoryInputStream::read takes; the number of bytes actually read goes back to the
        // plug-in.
        return in->read (buffer, static_cast<int> (juce::jmin<std::uint64_t> (size, 1u << 30)));
    }
}

//==============================================================================
ClapPluginInstance::AudioThreadScope::AudioThreadScope (ClapPluginInstance& o) noexcept
    : owner (o), previous (o.audioThread.exchange (juce::Thread::getCurrentThreadId()))
{
}

ClapPluginInstance::AudioThreadScope::~AudioThreadScope()
{
    // The previous id is restored rather than cleared, so one scope can live inside another.
    owner.audioThread.store (previous);
}

ClapPluginInstance& ClapPluginInstance::of (const clap_host_t* h) noexcept
{
    // The constructor sets host_data to this, which is how every host callback finds its instance.
    return *static_cast<ClapPluginInstance*> (h->host_data);
}

bool ClapPluginInstance::isMainThread() const noexcept
{
    const auto current = juce::Thread::getCurrentThreadId();
    // The creating thread counts as main only while no AudioThreadScope has marked it as audio, so
    // during a scoped call it answers audio and not main.
    return current == mainThread && audioThread.load() != current;
}

bool ClapPluginInstance::isAudioThread() const noexcept
{
    // Outside any scope audioThread is null, so no thread counts as the audio thread.
    return audioThread.load() == juce::Thread::getCurrentThreadId();
}

const void* ClapPluginInstance::hostExtension (const clap_host_t*, const char* id) noexcept
{
    // These tables are static and shared by every instance; each callback finds its own instance
    // through of().
    static const clap_host_params_t paramsExtension {
        // The values, texts or infos changed: knar takes the values again (it
        // keeps the parameters it was given when it created the plug-in).
        [] (const clap_host_t* h, clap_param_rescan_flags) { of (h).refreshParameterValues(); },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},   // knar keeps no automation
        [] (const clap_host_t* h) { of (h).flushRequested.store (true); }
    };

    static const clap_host_thread_check_t threadCheckExtension {
        [] (const clap_host_t* h) { return of (h).isMainThread(); },
        [] (const clap_host_t* h) { return of (h).isAudioThread(); }
    };

    static const clap_host_state_t stateExtension {
        [] (const clap_host_t*) {}   // knar saves a state only when asked to
    };

    static const clap_host_latency_t latencyExtension {
        [] (const clap_host_t* h)
        {
            auto& instance = of (h);

            // The plug-in is asked for its latency only while active; prepareToPlay() reads the
            // latency again whenever it activates the plug-in.
            if (instance.active && instance.latency != nullptr && instance.latency->get != nullptr)
                instance.setLatencySamples (static_cast<int> (instance.latency->get (instance.plugin)));
        }
    };

    static const HostLog logExtension {
        [] (const clap_host_t* h, std::int32_t severity, const char* message)
        {
            // Debug and info messages are dropped. Every severity from warning upwards is printed,
            // and all of them except warning are labelled as errors.
            if (severity < logWarning || message == nullptr)
                return;

            std::cerr << "knar: " << of (h).descriptor.name << (severity == logWarning ? " (warning): " : " (error): ")
                      << message << '\n';
        }
    };

    // Ids are compared by content. An unknown id returns null, which tells the plug-in the host
    // lacks that extension.
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)       return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheckExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)        return &stateExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)      return &latencyExtension;
    if (std::strcmp (id, logExtensionId) == 0)        return &logExtension;

    return nullptr;
}

//==============================================================================
ClapPluginInstance::ClapPluginInstance (std::shared_ptr<ClapModule> m, const ClapModule::Descriptor& d)
    : juce::AudioPluginInstance (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                                  .withOutput ("Output", juce::AudioChannelSet::stereo())),
      module (std::move (m)),
      descriptor (d),
      mainThread (juce::Thread::getCurrentThreadId())
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "knar";
    host.vendor = "ZUV Audio";
    host.url = "";
    host.version = KNAR_VERSION;
    host.get_extension = hostExtension;
    host.request_restart = [] (const clap_host_t*) {};   // knar activates the plug-in anew for each job
    host.request_process = [] (const clap_host_t*) {};   // knar processes when it renders
    host.request_callback = [] (const clap_host_t* h) { of (h).callbackRequested.store (true); };

    // Both lists carry this as ctx, so eventCount, eventAt and takeOutputEvent act on this
    // instance in process() as well as in flush().
    inputEvents.ctx = this;
    inputEvents.size = eventCount;
    inputEvents.get = eventAt;
    outputEvents.ctx = this;
    outputEvents.try_push = takeOutputEvent;
}

std::unique_ptr<ClapPluginInstance> ClapPluginInstance::create (std::shared_ptr<ClapModule> module, double sampleRate,
                                                                int blockSize, juce::String& error)
{
    // An instance always wraps the module's first descriptor.
    if (module == nullptr || module->getDescriptors().empty())
    {
        error = "no CLAP plug-in to create";
        return nullptr;
    }

    // The descriptor is copied before module is moved into the constructor.
    const auto descriptor = module->getDescriptors().front();
    std::unique_ptr<ClapPluginInstance> instance (new ClapPluginInstance (std::move (module), descriptor));

    // On failure the unique_ptr deletes the instance, and its destructor destroys any plug-in that
    // passed init().
    if (! instance->initialise (error))
        return nullptr;

    // This records the rate and block size only; activation waits for prepareToPlay().
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return instance;
}

bool ClapPluginInstance::initialise (juce::String& error)
{
    const auto failed = [&] (const juce::String& reason)
    {
        error = "could not instantiate " + descriptor.name + ": " + reason;
        return false;
    };

    // host is a member, so the pointer the plug-in receives stays valid for the instance's whole
    // life.
    plugin = module->createPlugin (host, descriptor.id);

    if (plugin == nullptr)
        return failed ("the CLAP's factory made no plug-in for '" + descriptor.id + "'");

    if (plugin->init == nullptr || ! plugin->init (plugin))
    {
        // A plug-in whose init() failed is destroyed and nothing else.
        plugin->destroy (plugin);
        plugin = nullptr;
        return failed ("its init() failed");
    }

    // A plug-in without get_extension counts as having no extensions. Every extension pointer may
    // therefore stay null and is checked before use.
    const auto extension = [this] (const char* id) { return plugin->get_extension != nullptr ? plugin->get_extension (plugin, id) : nullptr; };
    params = static_cast<const clap_plugin_params_t*> (extension (CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (extension (CLAP_EXT_STATE));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*> (extension (CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*> (extension (CLAP_EXT_LATENCY));
    notePorts = static_cast<const clap_plugin_note_ports_t*> (extension (CLAP_EXT_NOTE_PORTS));

    if (! readAudioPorts (error))
        return false;

    // A parameter whose get_info fails is skipped, so positions in clapParameters need not match
    // the plug-in's own parameter indices.
    if (params != nullptr && params->count != nullptr && params->get_info != nullptr)
    {
        for (std::uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};

            if (! params->get_info (plugin, i, &info))
                continue;

            auto parameter = std::make_unique<ClapHostedParameter> (*plugin, *params, info);
            clapParameters.push_back (parameter.get());

            // The first parameter flagged as bypass becomes JUCE's bypass parameter; any later
            // ones stay ordinary parameters.
            if (bypass == nullptr && parameter->hasFlag (CLAP_PARAM_IS_BYPASS))
                bypass = parameter.get();

            addHostedParameter (std::move (parameter));
        }
    }

    // One event slot per parameter, allocated here so that collectChanges() never allocates; each
    // parameter yields at most one change per collection.
    pendingEvents.resize (clapParameters.size());
    return true;
}

bool ClapPluginInstance::readAudioPorts (juce::String& error)
{
    const auto read = [this] (bool isInput)
    {
        std::vector<AudioPort> ports;

        // A missing audio-ports extension reads as no ports, which the usability check below
        // rejects.
        if (audioPorts == nullptr || audioPorts->count == nullptr || audioPorts->get == nullptr)
            return ports;

        for (std::uint32_t i = 0; i < audioPorts->count (plugin, isInput); ++i)
        {
            clap_audio_port_info_t info {};

            if (! audioPorts->get (plugin, i, isInput, &info))
                continue;

            AudioPort port;
            port.id = info.id;
            port.name = textOf (info.name, sizeof (info.name));
            port.channels = info.channel_count;
            // port_type may be null, and then the type is left empty.
            port.type = info.port_type != nullptr ? juce::String (info.port_type) : juce::String();
            port.flags = info.flags;
            port.inPlacePair = info.in_place_pair;
            ports.push_back (port);
        }

        return ports;
    };

    inputPorts = read (true);
    outputPorts = read (false);

    // The main ports carry knar's audio: the first flagged main, or the first.
    const auto mainOf = [] (const std::vector<AudioPort>& ports)
    {
        // For example, outputs [aux, main] give index 1; with no port flagged main, the index is
        // 0.
        for (size_t i = 0; i < ports.size(); ++i)
            if ((ports[i].flags & CLAP_AUDIO_PORT_IS_MAIN) != 0)
                return i;

        return size_t { 0 };
    };

    mainInput = mainOf (inputPorts);
    mainOutput = mainOf (outputPorts);

    // For example, a stereo effect with an extra mono input is usable because its main input and
    // output are both 2 channels, while a plug-in with 1 channel in and 2 out is refused.
    const auto usable = ! inputPorts.empty() && ! outputPorts.empty()
                     && inputPorts[mainInput].channels == outputPorts[mainOutput].channels
                     && (inputPorts[mainInput].channels == 1 || inputPorts[mainInput].channels == 2);

    if (! usable)
    {
        error = "could not instantiate " + descriptor.name + ": knar hosts CLAPs whose main audio input and output "
                "have the same one or two channels";
        return false;
    }

    numChannels = static_cast<int> (inputPorts[mainInput].channels);

    // The constructor declared stereo buses, so a mono plug-in switches to mono buses here.
    if (numChannels == 1)
    {
        BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        setBusesLayout (mono);
    }

    // For example, stereo main in, a mono second input and stereo main out give 5 channels in
    // total, of which 1 is an other input.
    size_t totalChannels = 0;
    otherInputChannels = 0;

    for (size_t i = 0; i < inputPorts.size(); ++i)
    {
        totalChannels += inputPorts[i].channels;
        otherInputChannels += i != mainInput ? static_cast<int> (inputPorts[i].channels) : 0;
    }

    for (const auto& port : outputPorts)
        totalChannels += port.channels;

    // prepareAudioBuffers() fills these pointers, and each buffer's data32 points into this
    // vector.
    channelPointers.assign (totalChannels, nullptr);
    inputBuffers.assign (inputPorts.size(), clap_audio_buffer_t {});
    outputBuffers.assign (outputPorts.size(), clap_audio_buffer_t {});
    return true;
}

void ClapPluginInstance::prepareAudioBuffers()
{
    // This counts every channel except those of the main input and main output: 5 total minus 2
    // times 2 leaves 1. At least one row is kept even when the count is 0.
    const auto otherChannels = static_cast<int> (channelPointers.size()) - 2 * numChannels;
    inputCopy.setSize (numChannels, maxFrames);
    otherPorts.setSize (juce::jmax (1, otherChannels), maxFrames);
    // Cleared once so that the outputs of non-main ports start silent; processBlock() clears the
    // other inputs again for each piece.
    otherPorts.clear();

    // Inputs first, then outputs; the other ports' channels in order in `otherPorts`.
    auto* pointer = channelPointers.data();
    int other = 0;

    // Walks channelPointers in port order, so each buffer's data32 is the run of pointers for its
    // own channels. For example, inputs [main stereo, mono] and output [main stereo] give
    // inputCopy 0, inputCopy 1 and otherPorts 0, then two output slots left for processBlock().
    const auto assign = [&] (std::vector<clap_audio_buffer_t>& buffers, const std::vector<AudioPort>& ports, size_t main,
                             bool isInput)
    {
        for (size_t i = 0; i < ports.size(); ++i)
        {
            buffers[i] = {};
            buffers[i].data32 = pointer;
            buffers[i].channel_count = ports[i].channels;

            for (std::uint32_t ch = 0; ch < ports[i].channels; ++ch)
            {
                if (i != main)
                    *pointer = otherPorts.getWritePointer (other++);
                else if (isInput)
                    *pointer = inputCopy.getWritePointer (static_cast<int> (ch));

                ++pointer;   // the main output's pointers are set for each block
            }
        }
    };

    // Inputs must come first: pointer and other carry on into the outputs, which matches the
    // layout that readAudioPorts() sized.
    assign (inputBuffers, inputPorts, mainInput, true);
    assign (outputBuffers, outputPorts, mainOutput, false);
}

ClapPluginInstance::~ClapPluginInstance()
{
    if (plugin != nullptr)
    {
        // Processing is stopped and the plug-in deactivated first, so that it is inactive when
        // destroyed.
        releaseResources();
        plugin->destroy (plugin);
    }
}

//==============================================================================
void ClapPluginInstance::describe (const ClapModule::Descriptor& d, const juce::File& file, juce::PluginDescription& result)
{
    result.name = d.name;
    // Falls back to the name when the plug-in gives no description.
    result.descriptiveName = d.description.isNotEmpty() ? d.description : d.name;
    result.pluginFormatName = "CLAP";
    // For example, features ["instrument", "synthesizer"] become the category "instrument,
    // synthesizer".
    result.category = d.features.joinIntoString (", ");
    result.manufacturerName = d.vendor;
    result.version = d.version;
    result.fileOrIdentifier = file.getFullPathName();
    result.lastFileModTime = file.getLastModificationTime();
    result.lastInfoUpdateTime = juce::Time::getCurrentTime();
    // The id is hashed, so the same id always gives the same number.
    result.uniqueId = result.deprecatedUid = d.id.hashCode();
    // Only an exact "instrument" entry among the features marks the plug-in as an instrument.
    result.isInstrument = d.features.contains ("instrument");
    result.hasSharedContainer = false;
}

void ClapPluginInstance::fillInPluginDescription (juce::PluginDescription& result) const
{
    describe (descriptor, module->getFile(), result);
    // The channel counts come from the current buses, which are mono or stereo as readAudioPorts()
    // chose.
    result.numInputChannels = getTotalNumInputChannels();
    result.numOutputChannels = getTotalNumOutputChannels();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ClapPluginInstance::getNotePortCounts() const
{
    if (notePorts == nullptr || notePorts->count == nullptr)
        return {};

    // The plug-in is asked on every call; the pair holds the input count first, then the output
    // count.
    return std::pair { notePorts->count (plugin, true), notePorts->count (plugin, false) };
}

const juce::String ClapPluginInstance::getName() const
{
    return descriptor.name;
}

//==============================================================================
void ClapPluginInstance::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Releasing first lets prepareToPlay() be called again: the plug-in is stopped and deactivated
    // before it is activated with the new settings.
    releaseResources();
    // Requests are handled while the plug-in is inactive, so a pending flush runs on the main
    // thread without an audio scope.
    serviceMainThreadRequests();

    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
    // maxFrames is at least 1, so neither activate() nor the loop over pieces in processBlock()
    // sees a zero block size.
    maxFrames = juce::jmax (1, maximumExpectedSamplesPerBlock);
    prepareAudioBuffers();
    // steady_time counts frames from each activation.
    steadyTime = 0;

    // Activates for blocks of 1 to maxFrames frames, since processBlock() may pass shorter pieces.
    // If activation fails, active stays false and processBlock() outputs silence.
    active = plugin->activate (plugin, sampleRate, 1, static_cast<std::uint32_t> (maxFrames));

    if (active && latency != nullptr && latency->get != nullptr)
        setLatencySamples (static_cast<int> (latency->get (plugin)));
}

void ClapPluginInstance::releaseResources()
{
    // stop_processing belongs to the audio thread, so the calling thread is marked as audio for
    // that call.
    if (processing)
    {
        const AudioThreadScope audio (*this);

        if (plugin->stop_processing != nullptr)
            plugin->stop_processing (plugin);

        processing = false;
    }

    if (active)
    {
        plugin->deactivate (plugin);
        active = false;
    }
}

void ClapPluginInstance::collectChanges() noexcept
{
    // Slots are overwritten from the start, and there is one per parameter, so numPendingEvents
    // never exceeds the size of pendingEvents.
    numPendingEvents = 0;

    for (auto* parameter : clapParameters)
    {
        // takeChange() yields a value only for a parameter changed since its change was last
        // taken.
        if (const auto value = parameter->takeChange())
        {
            auto& event = pendingEvents[numPendingEvents++];
            event = {};
            // Time 0 places each change at the first frame of the block; the flags are 0.
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = parameter->getId();
            event.cookie = parameter->getInfo().cookie;
            // A value of -1 for note id, port, channel and key addresses the parameter as a whole
            // rather than one note.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = *value;
        }
    }
}

void ClapPluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numFrames = buffer.getNumSamples();

    // An inactive plug-in, or a buffer with fewer channels than the bus, gives silence instead of
    // processing.
    if (! active || buffer.getNumChannels() < numChannels)
    {
        buffer.clear();
        return;
    }

    if (numFrames == 0)
        return;   // the values set wait for a block with frames

    {
        const AudioThreadScope audio (*this);

        if (! processing)
            processing = plugin->start_processing == nullptr || plugin->start_processing (plugin);

        if (! processing)
        {
            buffer.clear();
            return;
        }

        // The values set since the last block, at its first sample.
        collectChanges();

        clap_process_t process {};
        process.transport = nullptr;   // free running: knar has no transport
        process.audio_inputs = inputBuffers.data();
        process.audio_outputs = outputBuffers.data();
        process.audio_inputs_count = static_cast<std::uint32_t> (inputBuffers.size());
        process.audio_outputs_count = static_cast<std::uint32_t> (outputBuffers.size());
        process.out_events = &outputEvents;

        // The main input's pointers lead to inputCopy, while the main output's pointers are aimed
        // into the host buffer for each piece.
        float** const input = inputBuffers[mainInput].data32;
        float** const output = outputBuffers[mainOutput].data32;

        // A block longer than maxFrames is split into pieces: for example, 1000 frames with a
        // maxFrames of 256 run as 256, 256, 256 and 232.
        for (int done = 0; done < numFrames;)
        {
            const auto n = juce::jmin (maxFrames, numFrames - done);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                // The input is copied aside because the output pointers aim at the same host
                // buffer, which the plug-in may write before it has read all of its input.
                std::memcpy (input[ch], buffer.getReadPointer (ch, done), sizeof (float) * static_cast<size_t> (n));
                output[ch] = buffer.getWritePointer (ch, done);
            }

            // Silence into the other inputs, which a plug-in may have written over.
            for (int ch = 0; ch < otherInputChannels; ++ch)
                otherPorts.clear (ch, 0, n);

            process.steady_time = steadyTime;
            process.frames_count = static_cast<std::uint32_t> (n);
            // Events go only with the first piece, because their time 0 refers to it; later pieces
            // get the empty list.
            process.in_events = done == 0 ? &inputEvents : &noEvents;

            // An error silences only this piece.
            if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
                buffer.clear (done, n);

            steadyTime += n;
            done += n;
        }

        // The events have been delivered, and the next block collects new ones.
        numPendingEvents = 0;
    }

    // Requests are serviced here only when processBlock() runs on the creating thread, after its
    // audio scope has ended.
    if (isMainThread())
        serviceMainThreadRequests();
}

std::uint32_t ClapPluginInstance::eventCount (const clap_input_events_t* list) noexcept
{
    return static_cast<const ClapPluginInstance*> (list->ctx)->numPendingEvents;
}

const clap_event_header_t* ClapPluginInstance::eventAt (const clap_input_events_t* list, std::uint32_t index) noexcept
{
    const auto& instance = *static_cast<const ClapPluginInstance*> (list->ctx);
    // An index past the collected events gives null.
    return index < instance.numPendingEvents ? &instance.pendingEvents[index].header : nullptr;
}

bool ClapPluginInstance::takeOutputEvent (const clap_output_events_t* list, const clap_event_header_t* event) noexcept
{
    // Values the plug-in changed itself (its editor, a state it loaded) become
    // the host's values; gestures and anything else are let go.
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE
        || event->size < sizeof (clap_event_param_value_t))
        return true;

    // The size check above ensures the event holds a whole clap_event_param_value_t.
    const auto& value = *reinterpret_cast<const clap_event_param_value_t*> (event);

    // The parameter is found by linear search on its id, and the push returns true in every case.
    for (auto* parameter : static_cast<const ClapPluginInstance*> (list->ctx)->clapParameters)
        if (parameter->getId() == value.param_id)
            parameter->setPlainValueFromPlugin (value.value);

    return true;
}

//==============================================================================
void ClapPluginInstance::flushParameters()
{
    if (params == nullptr || params->flush == nullptr)
        return;

    // Only when there is something to hand over, or the plug-in asked.
    collectChanges();

    // exchange clears the request flag in both cases, so a request with no pending changes still
    // leads to one flush.
    if (! flushRequested.exchange (false) && numPendingEvents == 0)
        return;

    // While active, flush() belongs to the audio thread (never during a process()).
    std::optional<AudioThreadScope> audio;

    // std::optional makes the scope conditional and still ends it after flush() returns.
    if (active)
        audio.emplace (*this);

    params->flush (plugin, &inputEvents, &outputEvents);

    // The changes have been handed over; clearing the count keeps them out of the next process().
    numPendingEvents = 0;
}

void ClapPluginInstance::refreshParameterValues()
{
    // After a rescan or a state load, each parameter reads its value from the plug-in again.
    for (auto* parameter : clapParameters)
        parameter->refresh();
}

void ClapPluginInstance::serviceMainThreadRequests()
{
    // The flag is cleared before the callback runs, so a request the plug-in makes inside
    // on_main_thread() is kept for a later call.
    if (callbackRequested.exchange (false) && plugin->on_main_thread != nullptr)
        plugin->on_main_thread (plugin);

    // Between blocks the next process() takes what the plug-in has for the host.
    if (flushRequested.load() && ! processing)
        flushParameters();
}

void ClapPluginInstance::getStateInformation (juce::MemoryBlock& destination)
{
    // An empty block means no state, and it is also what a failed save leaves.
    destination.reset();

    if (state == nullptr || state->save == nullptr)
        return;

    // A state holds every value set before it.
    serviceMainThreadRequests();
    flushParameters();

    // false makes the stream write from the start of destination, replacing what it held.
    juce::MemoryOutputStream out (destination, false);
    const clap_ostream_t stream { &out, writeState };

    if (! state->save (plugin, &stream))
    {
        out.reset();
        destination.reset();
        return;
    }

    out.flush();
    // The block can grow beyond what was written, so trimming it to getDataSize() leaves exactly
    // the plug-in's bytes.
    destination.setSize (out.getDataSize());
}

void ClapPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    // Null or empty data leaves the plug-in's state as it is.
    if (state == nullptr || state->load == nullptr || data == nullptr || sizeInBytes <= 0)
        return;

    // Values set before the state are the plug-in's before it loads (the state wins).
    serviceMainThreadRequests();
    flushParameters();

    // false makes the stream read the caller's bytes directly, without an internal copy.
    juce::MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);
    const clap_istream_t stream { &in, readState };

    // Only a successful load updates the host's parameter values.
    if (state->load (plugin, &stream))
        refreshParameterValues();
}

//==============================================================================
bool ClapPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Only one bus each way, of the plug-in's channel count, is accepted: a mono plug-in takes
    // mono in and mono out and nothing else.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    return layout.inputBuses.size() == 1 && layout.outputBuses.size() == 1
        && layout.getMainInputChannelSet() == set && layout.getMainOutputChannelSet() == set;
}

double ClapPluginInstance::getTailLengthSeconds() const { return 0.0; }   // CLAP 1.1 has no tail extension

bool ClapPluginInstance::acceptsMidi() const
{
    const auto counts = getNotePortCounts();
    // True only with clap.note-ports present and at least one input note port.
    return counts.has_value() && counts->first > 0;
}

bool ClapPluginInstance::producesMidi() const
{
    const auto counts = getNotePortCounts();
    return counts.has_value() && counts->second > 0;
}

juce::AudioProcessorEditor* ClapPluginInstance::createEditor() { return nullptr; }   // knar shows no editor of a CLAP
bool ClapPluginInstance::hasEditor() const { return false; }

// A single program, index 0, with no name.
int ClapPluginInstance::getNumPrograms() { return 1; }
int ClapPluginInstance::getCurrentProgram() { return 0; }
void ClapPluginInstance::setCurrentProgram (int) {}
const juce::String ClapPluginInstance::getProgramName (int) { return {}; }
void ClapPluginInstance::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorParameter* ClapPluginInstance::getBypassParameter() const
{
    // The first parameter flagged as bypass in initialise(), or null if there is none.
    return bypass;
}
