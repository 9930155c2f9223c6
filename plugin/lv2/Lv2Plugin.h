#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/BlockRunner.h"
#include "plugin/Presets.h"
#include "plugin/PluginMessageThread.h"
#include "plugin/lv2/Lv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <limits>
#include <memory>

struct MeterLevels;

/** One instance of the LV2 plug-in: adapts LV2's calls to the processor that
    createPluginFilter() makes, as the VST3 wrapper does for VST3.

    The host's port buffers are touched in run() only, as LV2 allows: a host
    may free or reuse them between runs. Each run() takes the control ports'
    values: a value outside its parameter's range is held to the range, one
    that is not finite is ignored (the last good one is kept), and a value
    that differs from the one last taken from that port becomes the
    parameter's value, with the parameter's listeners told, so that what the
    host shows, what is heard and what is saved agree. A save stores what the
    processor holds, which is what the last run() took (the host saves the
    ports' own values beside it). After a restore, the parameters it set keep
    the restored values until the host writes their ports: a port holding what
    the last run() took from it, or its default where no run() has read it,
    counts as unwritten. So the saved settings win over whatever the host left
    in the ports (a session saved before the parameters were ports has only the
    host's bypass switch among its port values, beside the plug-in's own bypass
    in its state), and port values the host saved beside the state, which
    lilv-based hosts write right after the restore, still apply.

    Threads: the host's instantiation thread for construction, activate(),
    deactivate() and restore() (never during run()); save() on any thread but
    those, possibly while run() runs (LV2 allows it: it reads the processor's
    state, under the parameter tree's own lock, never the ports); its audio
    thread for run(), which allocates nothing and takes no lock but the
    parameters' own listener locks when a value changes.
*/
class Lv2Plugin
{
public:
    /** Gives nullptr, having said why through the host's log (or stderr), when
        the host's maximum block length cannot be one. */
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);

    ~Lv2Plugin();

    void connect (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t numFrames) noexcept;
    void deactivate() noexcept;

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle);

    /** The state property the plug-in has always saved: the processor's state
        block, in JUCE's base-64 text, as an atom:String. */
    static juce::String stateUri();

    /** The property a factory preset holds besides its port values: the
        program's index, as an atom:Int. */
    static juce::String programUri();

private:
    Lv2Plugin (double sampleRate, int blockLength, const LV2_URID_Map* map);

    /** Takes the control ports' values into the parameters (audio thread, in run()). */
    void takeControlValues() noexcept;

    /** The parameter ports (a bit each, from firstParameter) whose parameters a
        preset or a state block sets. */
    std::uint32_t portsOf (const Presets::Preset&) const noexcept;
    std::uint32_t portsSetBy (const juce::MemoryBlock& stateBlock) const;

    /** Keeps the parameters a restore set (a bit per parameter port) until the
        host writes their ports. Reads no port. */
    void noteRestored (std::uint32_t restoredPorts) noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PluginMessageThread messageThread;       // JUCE's message thread, unless a UI drives one

    std::unique_ptr<juce::AudioProcessor> processor;
    MeterLevels* meterLevels = nullptr;      // the processor's, when it has them
    const double sampleRate;
    const int blockLength;                   // what the processor is prepared for, samples

    // Ports, as the host connects them (nullptr: not connected).
    std::array<float*, Lv2Ports::count> ports {};

    // The parameter behind each parameter port, with its range (plain units).
    // Written by run() and restore(), which never run at the same time.
    struct Parameter
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float minimum = 0.0f, maximum = 1.0f;
        float portDefault = 0.0f;            // what the port holds until the host writes it
        float taken = noneTaken();           // the port's value as the last run() took it

        /** `taken` before any run() has taken a value: a NaN, which no port's
            value taken can be (those are ignored). */
        static float noneTaken() noexcept { return std::numeric_limits<float>::quiet_NaN(); }
    };

    std::array<Parameter, Lv2Ports::numParameterPorts> parameters;

    bool settled = false;                    // false until the first run() after activate()

    BlockRunner runner;

    LV2_URID_Map map {};
    std::uint32_t uridState = 0, uridProgram = 0, uridString = 0, uridInt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2Plugin)
};
