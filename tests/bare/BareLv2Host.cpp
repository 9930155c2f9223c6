/*
 * Hosts one LV2 plug-in through lilv so that tests can drive its run() as a DAW would. The
 * constructor loads the plug-in, offers five features (URID map and unmap, options with the block
 * lengths and sample rate, bounded block length, log), refuses the plug-in if it requires any
 * other, instantiates it, connects every non-audio port and activates it. The control port values
 * live either in a vector or, when asked, in anonymous pages that hideControlPorts() can make
 * inaccessible; setControl(), control() and the state callbacks all check for that. run()
 * reconnects the audio ports on each call. Saving, restoring and presets go through lilv's state
 * API, whose port values are routed back through setControl().
 */
#include "tests/bare/BareLv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace knar::test
{

namespace
{
    // Bytes of room in each atom sequence buffer; run() tells the plug-in this much, less the atom
    // header, is free for output.
    constexpr size_t atomBufferBytes = 16384;

    // The log feature's printf: prints the plug-in's messages to stderr whatever their type, and
    // returns vfprintf's count.
    int logPrintf (LV2_Log_Handle, LV2_URID, const char* format, ...)
    {
        va_list args;
        va_start (args, format);
        const auto written = std::vfprintf (stderr, format, args);
        va_end (args);
        return written;
    }

    int logVprintf (LV2_Log_Handle, LV2_URID, const char* format, va_list args)
    {
        return std::vfprintf (stderr, format, args);
    }
}

/** The URID map and unmap features: URIs numbered from 1 in order of first use. */
struct BareLv2Host::UridMap
{
    // Maps a URI to its id, while uris maps back: id n is uris[n - 1].
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    // Both features carry this struct's address as their handle; the host holds the struct through
    // a unique_ptr, so that address stays put while the plug-in keeps the features.
    LV2_URID_Map mapFeature { this, &UridMap::mapUri };
    LV2_URID_Unmap unmapFeature { this, &UridMap::unmapUrid };

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // emplace inserts nothing for a URI already present, so a repeat returns its first id:
        // mapping "a", "b", "a" gives 1, 2, 1.
        const auto [it, added] = self.ids.emplace (uri, static_cast<LV2_URID> (self.uris.size() + 1));

        if (added)
            self.uris.emplace_back (uri);

        return it->second;
    }

    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // Zero and ids past the last one mapped give nullptr.
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
};

BareLv2Host::BareLv2Host (Setup s)
    : setup (std::move (s)), urids (std::make_unique<UridMap>())
{
    lilvWorld = lilv_world_new();

    // With no bundle given, every installed LV2 bundle that lilv finds is loaded; otherwise only
    // the given one.
    if (setup.bundlePath.empty())
    {
        lilv_world_load_all (lilvWorld);
    }
    else
    {
        auto path = setup.bundlePath;

        // An LV2 bundle URI names a directory and ends in a slash.
        if (path.back() != '/')
            path += '/';

        auto* bundle = lilv_new_file_uri (lilvWorld, nullptr, path.c_str());
        lilv_world_load_bundle (lilvWorld, bundle);
        lilv_node_free (bundle);
    }

    auto* uri = lilv_new_uri (lilvWorld, setup.uri.c_str());
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri);
    lilv_node_free (uri);

    // The destructor still runs cleanly from here: no instance exists and only the world is freed.
    if (lilvPlugin == nullptr)
    {
        failure = "no LV2 plugin " + setup.uri;
        return;
    }

    // Mapped once here so that run() uses the stored ids and never calls map(), whose std::map
    // insert can allocate.
    uridSequence = map (LV2_ATOM__Sequence);
    uridChunk = map (LV2_ATOM__Chunk);
    uridFloat = map (LV2_ATOM__Float);
    uridFrameTime = map (LV2_ATOM__frameTime);

    // The options a host gives: the block lengths as 32-bit Ints, the sample rate as a Float.
    struct Options
    {
        std::int32_t minBlock, maxBlock, nominalBlock;
        float sampleRate;
        LV2_Options_Option list[5];
    };

    // The options live in heap storage that featureStorage keeps, because the plug-in may hold on
    // to the list and the values it points at after the constructor returns.
    auto optionsStorage = std::make_unique<char[]> (sizeof (Options));
    auto* options = new (optionsStorage.get()) Options {};
    options->minBlock = 1;
    options->maxBlock = setup.maxBlockSize;
    options->nominalBlock = setup.maxBlockSize;
    options->sampleRate = static_cast<float> (setup.sampleRate);
    const auto intType = map (LV2_ATOM__Int);
    const auto option = [] (LV2_URID key, LV2_URID type, const void* value, uint32_t size)
    {
        return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, key, size, type, value };
    };
    // Each value is four bytes: an int32 for the block lengths, a float for the rate.
    options->list[0] = option (map (LV2_BUF_SIZE__minBlockLength), intType, &options->minBlock, 4);
    options->list[1] = option (map (LV2_BUF_SIZE__maxBlockLength), intType, &options->maxBlock, 4);
    options->list[2] = option (map (LV2_BUF_SIZE__nominalBlockLength), intType, &options->nominalBlock, 4);
    options->list[3] = option (map (LV2_PARAMETERS__sampleRate), uridFloat, &options->sampleRate, 4);
    // An entry with key 0 and a null value ends the options list.
    options->list[4] = LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    auto logStorage = std::make_unique<char[]> (sizeof (LV2_Log_Log));
    auto* log = new (logStorage.get()) LV2_Log_Log { nullptr, &logPrintf, &logVprintf };

    constexpr int numFeatures = 5;
    auto featuresStorage = std::make_unique<char[]> (sizeof (LV2_Feature) * numFeatures);
    auto* features = reinterpret_cast<LV2_Feature*> (featuresStorage.get());
    features[0] = { LV2_URID__map, &urids->mapFeature };
    features[1] = { LV2_URID__unmap, &urids->unmapFeature };
    features[2] = { LV2_OPTIONS__options, options->list };
    features[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features[4] = { LV2_LOG__log, log };

    // The feature array handed to lilv must end with a null pointer.
    for (int i = 0; i < numFeatures; ++i)
        featureList.push_back (&features[i]);

    featureList.push_back (nullptr);
    // The storage moves into the host, so the features live as long as it does.
    featureStorage.push_back (std::move (optionsStorage));
    featureStorage.push_back (std::move (logStorage));
    featureStorage.push_back (std::move (featuresStorage));

    auto* required = lilv_plugin_get_required_features (lilvPlugin);

    // Each required feature is compared with the five offered; an unmatched one sets failure (the
    // last unmatched one names it), and the host gives up once the nodes are freed.
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        auto supported = false;

        for (int f = 0; f < numFeatures; ++f)
            supported = supported || feature == features[f].URI;

        if (! supported)
            failure = "the plugin requires " + feature;
    }

    lilv_nodes_free (required);

    if (! failure.empty())
        return;

    pluginInstance = lilv_plugin_instantiate (lilvPlugin, setup.sampleRate,
                                              reinterpret_cast<const LV2_Feature* const*> (featureList.data()));

    if (pluginInstance == nullptr)
    {
        failure = "the plugin did not instantiate";
        return;
    }

    // Every port is connected: audio as the caller gives it, controls to their
    // defaults, atom sequences to buffers of their own.
    auto* audioClass = lilv_new_uri (lilvWorld, LILV_URI_AUDIO_PORT);
    auto* controlClass = lilv_new_uri (lilvWorld, LILV_URI_CONTROL_PORT);
    auto* atomClass = lilv_new_uri (lilvWorld, LILV_URI_ATOM_PORT);
    auto* cvClass = lilv_new_uri (lilvWorld, LILV_URI_CV_PORT);
    auto* inputClass = lilv_new_uri (lilvWorld, LILV_URI_INPUT_PORT);

    const auto numPorts = lilv_plugin_get_num_ports (lilvPlugin);
    // Ports with no default get NaN here, which the loop below turns into 0.
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (lilvPlugin, nullptr, nullptr, defaults.data());
    controlValues.assign (numPorts, 0.0f);
    controls = controlValues.data();

    // The control values get whole pages of their own, so that mprotect can cover exactly them: 40
    // ports take 160 bytes, which round up to one 4096-byte page.
    if (setup.controlPortsOnOwnPages)
    {
        const auto pageBytes = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
        pagesBytes = (numPorts * sizeof (float) + pageBytes - 1) / pageBytes * pageBytes;
        pages = mmap (nullptr, pagesBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (pages == MAP_FAILED)
        {
            // Cleared so that the destructor does not unmap MAP_FAILED.
            pages = nullptr;
            failure = "no pages for the control ports";
            return;
        }

        controls = static_cast<float*> (pages);
    }

    atomInputBuffer.assign (atomBufferBytes / 8, 0);
    atomOutputBuffer.assign (atomBufferBytes / 8, 0);

    // Audio ports are only recorded here and connected in run(); every other kind is connected
    // once, now.
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (lilvPlugin, p);
        const auto isInput = lilv_port_is_a (lilvPlugin, port, inputClass);

        if (lilv_port_is_a (lilvPlugin, port, audioClass))
        {
            (isInput ? audioInputs : audioOutputs).push_back (p);
        }
        else if (lilv_port_is_a (lilvPlugin, port, controlClass))
        {
            // Output control ports are connected too, but only inputs can be reached by symbol.
            controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];

            if (isInput)
                controlInputs.emplace (lilv_node_as_string (lilv_port_get_symbol (lilvPlugin, port)), p);

            lilv_instance_connect_port (pluginInstance, p, &controls[p]);
        }
        else if (lilv_port_is_a (lilvPlugin, port, atomClass))
        {
            // UINT32_MAX marks that no atom port of that direction has been recorded yet; any
            // later atom port of the same direction shares the same buffer.
            if (isInput && atomInput == UINT32_MAX)
                atomInput = p;
            else if (! isInput && atomOutput == UINT32_MAX)
                atomOutput = p;

            lilv_instance_connect_port (pluginInstance, p, (isInput ? atomInputBuffer : atomOutputBuffer).data());
        }
        else if (lilv_port_is_a (lilvPlugin, port, cvClass))
        {
            // Moving an inner vector keeps its data, so this pointer stays valid when cvBuffers
            // grows.
            auto& buffer = cvBuffers.emplace_back (static_cast<size_t> (setup.maxBlockSize), 0.0f);
            lilv_instance_connect_port (pluginInstance, p, buffer.data());
        }
    }

    for (auto* node : { audioClass, controlClass, atomClass, cvClass, inputClass })
        lilv_node_free (node);

    // An effect: an input for each output, and perhaps more (a side chain).
    if (audioOutputs.empty() || audioInputs.size() < audioOutputs.size())
    {
        // At least one output, and no fewer inputs than outputs: a side-chained stereo effect with
        // four inputs and two outputs passes, a plug-in with one input and two outputs does not.
        failure = "the plugin is not an audio effect";
        return;
    }

    // Silence for the inputs beyond the outputs, room for the outputs beyond the channels.
    for (size_t i = 0; i < audioInputs.size(); ++i)
        scratchAudio.emplace_back (static_cast<size_t> (setup.maxBlockSize), 0.0f);

    // The input sequence starts empty: its size is just the body header, and its events are timed
    // in frames.
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomInputBuffer.data());
    sequence->atom = { sizeof (LV2_Atom_Sequence_Body), uridSequence };
    sequence->body = { uridFrameTime, 0 };

    lilv_instance_activate (pluginInstance);
    // Lets the destructor know to deactivate before freeing.
    active = true;
}

BareLv2Host::~BareLv2Host()
{
    // The steps undo construction in reverse, each only as far as construction got.
    if (active)
        lilv_instance_deactivate (pluginInstance);

    if (pluginInstance != nullptr)
        lilv_instance_free (pluginInstance);

    lilv_world_free (lilvWorld);

    if (pages != nullptr)
        munmap (pages, pagesBytes);
}

std::uint32_t BareLv2Host::map (const char* uri)
{
    // The host's ids come from the same table as the plug-in's, so they agree.
    return UridMap::mapUri (urids.get(), uri);
}

bool BareLv2Host::setControl (const std::string& symbol, float value)
{
    const auto it = controlInputs.find (symbol);

    if (it == controlInputs.end())
        return false;

    // Once the pages are protected, writing to them would fault, so the value is refused.
    if (controlsHidden)
        return false;

    controls[it->second] = value;
    return true;
}

float BareLv2Host::control (const std::string& symbol) const
{
    const auto it = controlInputs.find (symbol);

    if (it == controlInputs.end())
        return 0.0f;

    // While hidden, the copy taken by hideControlPorts() stands in for the pages; an unknown
    // symbol gives 0.
    return controlsHidden ? controlValues[it->second] : controls[it->second];
}

bool BareLv2Host::hideControlPorts()
{
    // Only when the controls were placed on their own pages.
    if (pages == nullptr)
        return false;

    // What a host keeps of its own: the values it last gave the ports.
    std::copy (controls, controls + controlValues.size(), controlValues.begin());
    // Protects the pages after the copy, so the host side keeps the last values; a failed mprotect
    // leaves the ports writable and returns false.
    controlsHidden = mprotect (pages, pagesBytes, PROT_NONE) == 0;
    return controlsHidden;
}

std::string BareLv2Host::saveState()
{
    // lilv asks for each port value here; input controls come back as one Float, any other symbol
    // gives nullptr.
    const auto getValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& host = *static_cast<BareLv2Host*> (self);
        const auto it = host.controlInputs.find (symbol);

        if (it == host.controlInputs.end())
            return nullptr;

        *size = sizeof (float);
        *type = host.uridFloat;
        return host.controlsHidden ? &host.controlValues[it->second] : &host.controls[it->second];
    };

    const auto features = reinterpret_cast<const LV2_Feature* const*> (featureList.data());
    auto* state = lilv_state_new_from_instance (lilvPlugin, pluginInstance, &urids->mapFeature, nullptr, nullptr,
                                                nullptr, nullptr, getValue, this,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);

    // An empty string means the plug-in's state could not be captured.
    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (lilvWorld, &urids->mapFeature, &urids->unmapFeature, state,
                                       "urn:knar:test:saved", nullptr);
    // lilv allocated the text, so it is copied out and then freed with lilv_free.
    std::string turtle = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return turtle;
}

void BareLv2Host::run (float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    const auto numChannels = static_cast<size_t> (setup.numChannels);

    for (size_t i = 0; i < audioInputs.size(); ++i)
    {
        // Inputs up to the number of outputs are main channels; the rest, such as a side chain,
        // read silence from scratch. Main input i takes the caller's channel min(i, channels - 1):
        // with one channel and a stereo plug-in, both inputs read channel 0 and output 1 goes to
        // scratchAudio[1]. A scratch buffer serves either as an output's sink or as an extra
        // input's silence, never both.
        const auto isMain = i < audioOutputs.size();
        lilv_instance_connect_port (pluginInstance, audioInputs[i],
                                    isMain ? inputs[std::min (i, numChannels - 1)] : scratchAudio[i].data());

        if (isMain)
            lilv_instance_connect_port (pluginInstance, audioOutputs[i],
                                        i < numChannels ? outputs[i] : scratchAudio[i].data());
    }

    // The output sequence's size says how much room there is; the plugin writes its events there.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (atomOutputBuffer.data());
    // Set before every run because the plug-in overwrites the size with what it wrote; a Chunk of
    // this size tells it how much room it has.
    output->atom = { static_cast<uint32_t> (atomBufferBytes - sizeof (LV2_Atom)), uridChunk };

    lilv_instance_run (pluginInstance, static_cast<uint32_t> (numFrames));

    auto* input = reinterpret_cast<LV2_Atom_Sequence*> (atomInputBuffer.data());
    // Emptied after the run, so the events it held reach the plug-in only once.
    lv2_atom_sequence_clear (input);
}

namespace
{
    /** Calls `visit (presetNode, label)` for each of the plugin's presets. */
    template <typename Visit>
    void forEachPreset (LilvWorld* world, const LilvPlugin* plugin, Visit&& visit)
    {
        // Each preset's resource is loaded before its label is read; presets without an rdfs:label
        // are skipped.
        auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        auto* labelUri = lilv_new_uri (world, LILV_NS_RDFS "label");
        auto* presets = lilv_plugin_get_related (plugin, presetClass);

        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            auto* label = lilv_world_get (world, preset, labelUri, nullptr);

            if (label != nullptr)
                visit (preset, std::string (lilv_node_as_string (label)));

            lilv_node_free (label);
        }

        lilv_nodes_free (presets);
        lilv_node_free (labelUri);
        lilv_node_free (presetClass);
    }
}

void BareLv2Host::restore (const LilvState* state)
{
    const auto setValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<BareLv2Host*> (self);

        // Only four-byte Float values are taken, and they go through setControl(), so unknown
        // symbols and hidden ports are ignored.
        if (size == sizeof (float) && type == host.uridFloat)
            host.setControl (symbol, *static_cast<const float*> (value));
    };

    lilv_state_restore (state, pluginInstance, setValue, this, 0,
                        reinterpret_cast<const LV2_Feature* const*> (featureList.data()));
}

bool BareLv2Host::restoreState (const std::string& turtle)
{
    auto* state = lilv_state_new_from_string (lilvWorld, &urids->mapFeature, turtle.c_str());

    // Text that does not parse as a state gives false and leaves the plug-in untouched.
    if (state == nullptr)
        return false;

    restore (state);
    lilv_state_free (state);
    return true;
}

std::vector<std::string> BareLv2Host::presetLabels() const
{
    std::vector<std::string> labels;
    // Labels come in the order lilv lists the presets, so a preset's index here can be used to
    // pick it again.
    forEachPreset (lilvWorld, lilvPlugin, [&] (const LilvNode*, const std::string& label) { labels.push_back (label); });
    return labels;
}

bool BareLv2Host::applyPreset (const std::string& wanted)
{
    auto applied = false;

    forEachPreset (lilvWorld, lilvPlugin, [&] (const LilvNode* preset, const std::string& label)
    {
        // Only the first preset with the wanted label is applied; the rest are still visited but
        // ignored.
        if (applied || label != wanted)
            return;

        if (auto* state = lilv_state_new_from_world (lilvWorld, &urids->mapFeature, preset))
        {
            restore (state);
            lilv_state_free (state);
            applied = true;
        }
    });

    // False when no label matches or the matching preset yields no state.
    return applied;
}

} // namespace knar::test
