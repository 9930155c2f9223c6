#pragma once

// A VST3 host made of the VST3 interfaces alone (the SDK's headers, no host
// framework): it loads a bundle's binary with dlopen and drives it as a DAW's
// audio engine does, so that what it measures is the plugin binary's whole
// process() call, the plugin's wrapper included, and nothing of its own.

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace knar::test
{

/** Parameter changes for one process() call, in storage claimed up front:
    adding to them never allocates. */
class FixedParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int maxParameters = 16;
    static constexpr int maxPoints = 16;

    void clear() noexcept { numQueues = 0; }

    /** Adds a point to the parameter's queue (audio thread). */
    bool add (Steinberg::Vst::ParamID id, int sampleOffset, double value) noexcept;

    /** The last value given to a parameter, if it has a queue. */
    std::optional<double> lastValueOf (Steinberg::Vst::ParamID id) const noexcept;

    int size() const noexcept { return numQueues; }

    // IParameterChanges
    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                    Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        void reset (Steinberg::Vst::ParamID newId) noexcept { id = newId; numPoints = 0; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        Steinberg::Vst::ParamID id = 0;
        std::array<std::pair<Steinberg::int32, double>, maxPoints> points {};
        Steinberg::int32 numPoints = 0;
    };

    Queue* find (Steinberg::Vst::ParamID id) noexcept;

    std::array<Queue, maxParameters> queues;
    int numQueues = 0;
};

/** One instance of a VST3 plugin's audio effect class, set up for 32-bit float
    processing of one main input and one main output bus of the same width.

    Construction and destruction on the host's main thread; process() and the
    change queue on one audio thread; nothing else at the same time.
*/
class BareVst3Host
{
public:
    struct Setup
    {
        int numChannels = 2;           // 1 or 2
        double sampleRate = 48000.0;
        int maxBlockSize = 4096;
    };

    /** Loads the bundle's binary, creates, connects and initialises the
        component and its controller, sets the layout and starts processing.
        On failure, error() says what failed. */
    BareVst3Host (const std::string& bundlePath, Setup);
    ~BareVst3Host();

    const std::string& error() const noexcept { return failure; }
    bool isReady() const noexcept { return failure.empty(); }

    struct Parameter
    {
        Steinberg::Vst::ParamID id;
        std::string title;
        Steinberg::int32 flags;
        Steinberg::int32 stepCount;
    };

    /** The controller's parameters, in its order. */
    const std::vector<Parameter>& parameters() const noexcept { return params; }

    /** The ID of the parameter with this title, or of the first with this flag. */
    std::optional<Steinberg::Vst::ParamID> idOf (const std::string& title) const;
    std::optional<Steinberg::Vst::ParamID> idWithFlag (Steinberg::int32 flag) const;

    /** Gives a parameter a value (normalised 0..1) with the next process() call,
        as a host's automation does (audio thread). */
    void queueChange (Steinberg::Vst::ParamID id, double normalised, int sampleOffset = 0) noexcept;

    /** Sets a parameter on the controller, as a host does on its main thread
        when the user edits it there (a program choice, say). */
    void setOnController (Steinberg::Vst::ParamID id, double normalised);

    /** One process() call, in place when inputs == outputs (audio thread).
        Returns the plugin's result. */
    Steinberg::tresult process (float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** What the plugin reported in the last process() call. */
    const FixedParameterChanges& outputChanges() const noexcept { return outChanges; }

    /** The binary that was loaded. */
    const std::string& binaryPath() const noexcept { return binary; }

private:
    bool load (const std::string& bundlePath);
    bool instantiate();
    bool startProcessing();

    Setup setup;
    std::string failure, binary;
    void* library = nullptr;

    struct Objects;
    std::unique_ptr<Objects> objects;
    std::vector<Parameter> params;

    FixedParameterChanges inChanges, outChanges;
    Steinberg::Vst::ProcessContext context {};
    Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
    Steinberg::Vst::ProcessData data {};
};

} // namespace knar::test
