#pragma once

// An LV2 host made of lilv, the reference LV2 host library, and nothing else:
// it instantiates a plugin as a DAW's audio engine does and calls its run(),
// so that what it measures is the plugin binary's whole call. It drives any
// LV2 effect with audio in and out and parameters as control ports: ZUV KNAR
// and the other compressors the bench compares it with.

#include <lilv/lilv.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace knar::test
{

class BareLv2Host
{
public:
    struct Setup
    {
        std::string uri;               // the plugin to load
        std::string bundlePath;        // a bundle to load it from; empty: the installed plugins (LV2_PATH)
        int numChannels = 2;           // audio channels handed to the plugin (1 or 2)
        double sampleRate = 48000.0;
        int maxBlockSize = 4096;
        bool controlPortsOnOwnPages = false;   // the control ports' buffers on pages that hideControlPorts() can revoke
    };

    /** Loads the plugin and activates it. On failure, error() says what failed.
        Host main thread. */
    explicit BareLv2Host (Setup);
    ~BareLv2Host();

    const std::string& error() const noexcept { return failure; }
    bool isReady() const noexcept { return failure.empty(); }

    /** The number of audio outputs the plugin has (and main inputs: a side
        chain's inputs beyond them are fed silence). */
    int numAudioPorts() const noexcept { return static_cast<int> (audioOutputs.size()); }

    /** Sets a control input port by its symbol; false if there is none. Any thread
        between runs. */
    bool setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;

    /** Maps a URI the way the host's URID feature does (main thread). */
    std::uint32_t map (const char* uri);

    /** One run() over `numFrames` frames, in place when inputs == outputs. With
        one channel and two audio ports, the channel feeds both and the first
        output is taken, as hosts feed a stereo plugin from a mono track.
        Audio thread; allocates nothing of its own. */
    void run (float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** The labels of the plugin's presets, in the order lilv lists them. */
    std::vector<std::string> presetLabels() const;

    /** Restores the preset with this label as a host does on its main thread,
        between runs: its port values into the control ports, its state through
        the plugin's state interface; false if there is no such preset. */
    bool applyPreset (const std::string& label);

    /** Restores a state saved as Turtle (a pset:Preset, as hosts save one), as
        lilv-based hosts do: the plugin's state, then the port values saved
        beside it; false if the text holds no state. */
    bool restoreState (const std::string& turtle);

    /** Saves the plugin's state as lilv-based hosts do, as Turtle (a
        pset:Preset), with the control inputs' values beside it, read from the
        host's own copy of them; empty if the plugin saved nothing. Main thread,
        between runs. */
    std::string saveState();

    /** Makes the control ports' buffers unreadable, as memory that a host has
        freed or given to something else between runs: a plugin that reads them
        now faults. The host keeps its own copy of their values. Only with
        Setup::controlPortsOnOwnPages; false otherwise. */
    bool hideControlPorts();

private:
    struct UridMap;

    /** Restores the plugin's state, then sets the port values the state holds. */
    void restore (const LilvState*);

    Setup setup;
    std::string failure;

    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* pluginInstance = nullptr;
    bool active = false;

    std::unique_ptr<UridMap> urids;
    std::vector<const void*> featureList;   // LV2_Feature*, terminated by nullptr
    std::vector<std::unique_ptr<char[]>> featureStorage;

    std::vector<std::uint32_t> audioInputs, audioOutputs;
    std::map<std::string, std::uint32_t> controlInputs;
    std::vector<float> controlValues;                 // one per port
    float* controls = nullptr;                        // the ports' buffers: controlValues, or `pages`
    void* pages = nullptr;                            // with controlPortsOnOwnPages
    std::size_t pagesBytes = 0;
    bool controlsHidden = false;
    std::vector<std::vector<float>> scratchAudio;     // per input port: silence, or room for a spare output
    std::uint32_t atomInput = UINT32_MAX, atomOutput = UINT32_MAX;
    std::vector<std::uint64_t> atomInputBuffer, atomOutputBuffer;   // 8-byte aligned
    std::vector<std::vector<float>> cvBuffers;

    std::uint32_t uridSequence = 0, uridChunk = 0, uridFloat = 0, uridFrameTime = 0;
};

} // namespace knar::test
