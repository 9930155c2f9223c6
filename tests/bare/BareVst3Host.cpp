/*
 * Loads a VST3 plugin binary from its bundle with dlopen, creates the first audio effect class the
 * factory lists as a component plus its edit controller, connects the two, and drives the
 * component's audio processor one block at a time. The constructor runs load(), instantiate() and
 * startProcessing() in that order, and each step stops at its first failure after writing
 * `failure`. The destructor undoes the same steps in reverse order. Parameter changes go through
 * FixedParameterChanges, which keeps fixed-capacity queues. process() hands them to the plugin and
 * then clears them. The host-side objects live inside Objects and report a constant reference
 * count.
 */
#include "tests/bare/BareVst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace knar::test
{

using namespace Steinberg;

namespace
{
    // TUIDs are compared byte by byte over their full size.
    bool sameIid (const TUID a, const TUID b) noexcept { return std::memcmp (a, b, sizeof (TUID)) == 0; }

    /** Hands out `object` for the interfaces in `iids`, FUnknown included. */
    template <typename Object>
    tresult answer (Object* object, const TUID queried, std::initializer_list<const FUID*> iids, void** obj)
    {
        // A null out-pointer is refused before anything is written through it.
        if (obj == nullptr)
            return kInvalidArgument;

        for (const auto* iid : iids)
        {
            // FUnknown is tested inside the loop, so a FUnknown query matches on the first pass
            // only because every call here passes a list with one entry.
            if (sameIid (queried, iid->toTUID()) || sameIid (queried, FUnknown::iid.toTUID()))
            {
                *obj = object;
                return kResultOk;
            }
        }

        *obj = nullptr;
        return kNoInterface;
    }

    /** The host's side of the plugin's queries: a name, nothing else. */
    class HostApplication final : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            // Writes the ASCII name into the plugin's 128-unit UTF-16 buffer.
            UString (name, 128).fromAscii ("knar bare host");
            return kResultOk;
        }

        // Refuses to create any object, such as messages, and leaves the out-pointer null.
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            return answer (this, queried, { &Vst::IHostApplication::iid }, obj);
        }

        // The reference count is always 1 and nothing is deleted, because these objects are
        // members of Objects and die with it, whatever the plugin releases.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** Takes the controller's edits and restarts as a host would, and drops them. */
    class ComponentHandler final : public Vst::IComponentHandler
    {
    public:
        // Every edit and restart request is accepted and dropped, so none of them reaches the
        // processor by this route.
        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            return answer (this, queried, { &Vst::IComponentHandler::iid }, obj);
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // Nulls the pointer after release, so a later null check or a second call does nothing.
    template <typename Interface>
    void releaseAndClear (Interface*& object)
    {
        if (object != nullptr)
            object->release();

        object = nullptr;
    }

    // On success the interface comes back with the reference that queryInterface added, and the
    // caller must release it. The destructor does this for the connection points and the
    // processor.
    template <typename Interface>
    Interface* queryFrom (FUnknown* object)
    {
        void* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
            return nullptr;

        return static_cast<Interface*> (result);
    }
}

//==============================================================================
bool FixedParameterChanges::add (Vst::ParamID id, int sampleOffset, double value) noexcept
{
    // Finds or creates the id's queue and appends one point. This returns false when the parameter
    // slots or that queue's points are full; for example, add(7, 0, 0.5) followed by add(7, 64,
    // 0.6) gives a single queue with two points.
    int32 index = 0;
    auto* queue = addParameterData (id, index);
    return queue != nullptr && queue->addPoint (sampleOffset, value, index) == kResultOk;
}

std::optional<double> FixedParameterChanges::lastValueOf (Vst::ParamID id) const noexcept
{
    // find() is non-const but changes nothing, so the cast only allows it to be reused here.
    auto* queue = const_cast<FixedParameterChanges*> (this)->find (id);

    // An unknown id and an empty queue both give nullopt.
    if (queue == nullptr || queue->getPointCount() == 0)
        return std::nullopt;

    int32 offset = 0;
    double value = 0.0;
    // "Last" means the last point added. Points are kept in call order, not sorted by offset.
    queue->getPoint (queue->getPointCount() - 1, offset, value);
    return value;
}

FixedParameterChanges::Queue* FixedParameterChanges::find (Vst::ParamID id) noexcept
{
    // Searches only the queues in use during this block.
    for (int i = 0; i < numQueues; ++i)
        if (queues[static_cast<size_t> (i)].getParameterId() == id)
            return &queues[static_cast<size_t> (i)];

    return nullptr;
}

Vst::IParamValueQueue* PLUGIN_API FixedParameterChanges::getParameterData (int32 index)
{
    // An out-of-range index gives nullptr rather than a slot past numQueues.
    return index >= 0 && index < numQueues ? &queues[static_cast<size_t> (index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API FixedParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A repeated id returns its existing queue, so each id has at most one queue per block.
    for (int i = 0; i < numQueues; ++i)
    {
        if (queues[static_cast<size_t> (i)].getParameterId() == id)
        {
            index = i;
            return &queues[static_cast<size_t> (i)];
        }
    }

    // When every slot is taken the change is dropped, and add() reports false.
    if (numQueues == maxParameters)
        return nullptr;

    index = numQueues;
    auto& queue = queues[static_cast<size_t> (numQueues++)];
    // Slots are reused from block to block, so each one is reset to the new id before it is handed
    // out.
    queue.reset (id);
    return &queue;
}

tresult PLUGIN_API FixedParameterChanges::queryInterface (const TUID queried, void** obj)
{
    return answer (this, queried, { &Vst::IParameterChanges::iid }, obj);
}

tresult PLUGIN_API FixedParameterChanges::Queue::getPoint (int32 index, int32& offset, Vst::ParamValue& value)
{
    // Out-of-range indices read nothing and leave offset and value unchanged.
    if (index < 0 || index >= numPoints)
        return kResultFalse;

    offset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultTrue;
}

tresult PLUGIN_API FixedParameterChanges::Queue::addPoint (int32 offset, Vst::ParamValue value, int32& index)
{
    // A full queue refuses the point without an error beyond kResultFalse.
    if (numPoints == maxPoints)
        return kResultFalse;

    index = numPoints;
    points[static_cast<size_t> (numPoints++)] = { offset, value };
    return kResultTrue;
}

tresult PLUGIN_API FixedParameterChanges::Queue::queryInterface (const TUID queried, void** obj)
{
    return answer (this, queried, { &Vst::IParamValueQueue::iid }, obj);
}

//==============================================================================
struct BareVst3Host::Objects
{
    HostApplication hostApplication;
    ComponentHandler componentHandler;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    bool componentInitialised = false, controllerInitialised = false, active = false, processing = false;
};

// Each step runs only if the one before it succeeded. The result of startProcessing() is visible
// only through error text in `failure`.
BareVst3Host::BareVst3Host (const std::string& bundlePath, Setup s)
    : setup (s), objects (std::make_unique<Objects>())
{
    if (load (bundlePath) && instantiate())
        startProcessing();
}

BareVst3Host::~BareVst3Host()
{
    auto& o = *objects;

    // The flags record only the steps that succeeded, so teardown after a failed construction
    // skips the steps that never ran.
    if (o.processing)
        o.processor->setProcessing (false);

    if (o.active)
        o.component->setActive (false);

    // The component and controller are disconnected in both directions before either is
    // terminated, mirroring how they were connected.
    if (o.componentConnection != nullptr && o.controllerConnection != nullptr)
    {
        o.componentConnection->disconnect (o.controllerConnection);
        o.controllerConnection->disconnect (o.componentConnection);
    }

    releaseAndClear (o.componentConnection);
    releaseAndClear (o.controllerConnection);

    // The controller is terminated before the component. Both are terminated before any reference
    // to them is released.
    if (o.controllerInitialised)
        o.controller->terminate();

    if (o.componentInitialised)
        o.component->terminate();

    releaseAndClear (o.controller);
    releaseAndClear (o.processor);
    releaseAndClear (o.component);
    releaseAndClear (o.factory);

    // ModuleExit runs before dlclose, pairing with the ModuleEntry call in load().
    if (library != nullptr)
    {
        if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exit();

        dlclose (library);
    }
}

bool BareVst3Host::load (const std::string& bundlePath)
{
    namespace fs = std::filesystem;
    const fs::path bundle (bundlePath);
    // For example, "/p/Knar.vst3" gives "/p/Knar.vst3/Contents/x86_64-linux/Knar.so", because
    // stem() drops ".vst3".
    const auto binaryPath = bundle / "Contents" / "x86_64-linux" / bundle.stem().concat (".so");

    binary = binaryPath.string();
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here and not mid-run.
    // RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
    library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        failure = std::string ("cannot load ") + binary + ": " + dlerror();
        return false;
    }

    auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));

    // ModuleEntry is called with the handle only once both symbols have been found.
    if (entry == nullptr || getFactory == nullptr || ! entry (library))
    {
        failure = "the binary has no usable ModuleEntry or GetPluginFactory";
        return false;
    }

    objects->factory = getFactory();

    if (objects->factory == nullptr)
        failure = "GetPluginFactory returned no factory";

    return objects->factory != nullptr;
}

bool BareVst3Host::instantiate()
{
    auto& o = *objects;
    std::optional<PClassInfo> effectClass;

    // The first class in the audio effect category wins, and any later ones are ignored.
    for (int32 i = 0; i < o.factory->countClasses(); ++i)
    {
        PClassInfo info {};

        if (o.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            effectClass = info;
            break;
        }
    }

    if (! effectClass)
    {
        failure = "the factory lists no audio effect class";
        return false;
    }

    void* created = nullptr;

    if (o.factory->createInstance (effectClass->cid, Vst::IComponent::iid, &created) != kResultOk || created == nullptr)
    {
        failure = "the factory could not create the component";
        return false;
    }

    o.component = static_cast<Vst::IComponent*> (created);

    if (o.component->initialize (&o.hostApplication) != kResultOk)
    {
        failure = "the component did not initialise";
        return false;
    }

    o.componentInitialised = true;
    // The processor is queried from the component and holds its own reference, which the
    // destructor releases separately.
    o.processor = queryFrom<Vst::IAudioProcessor> (o.component);

    TUID controllerClass {};

    // A component without an audio processor, or one that names no controller class, cannot be
    // driven, so setup stops here.
    if (o.processor == nullptr || o.component->getControllerClassId (controllerClass) != kResultOk)
    {
        failure = "the component has no audio processor or names no controller";
        return false;
    }

    created = nullptr;

    if (o.factory->createInstance (controllerClass, Vst::IEditController::iid, &created) != kResultOk || created == nullptr)
    {
        failure = "the factory could not create the controller";
        return false;
    }

    o.controller = static_cast<Vst::IEditController*> (created);

    if (o.controller->initialize (&o.hostApplication) != kResultOk)
    {
        failure = "the controller did not initialise";
        return false;
    }

    o.controllerInitialised = true;
    // The handler is installed only after the controller has initialised.
    o.controller->setComponentHandler (&o.componentHandler);

    // Connected directly, as hosts that run both in one process do.
    o.componentConnection = queryFrom<Vst::IConnectionPoint> (o.component);
    o.controllerConnection = queryFrom<Vst::IConnectionPoint> (o.controller);

    if (o.componentConnection != nullptr && o.controllerConnection != nullptr)
    {
        // Both directions are connected, and only when both sides offer a connection point.
        // Otherwise they stay unconnected, without error.
        o.componentConnection->connect (o.controllerConnection);
        o.controllerConnection->connect (o.componentConnection);
    }

    // Parameters whose info cannot be read are skipped, so a position in `params` need not match
    // the controller's index.
    for (int32 i = 0; i < o.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (o.controller->getParameterInfo (i, info) != kResultOk)
            continue;

        char title[128] {};
        // The title is converted to ASCII and cut to fit 128 bytes.
        UString (info.title, 128).toAscii (title, sizeof (title));
        params.push_back ({ info.id, title, info.flags, info.stepCount });
    }

    return true;
}

bool BareVst3Host::startProcessing()
{
    auto& o = *objects;
    // One channel selects mono. Any other count selects stereo.
    auto arrangement = setup.numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;

    // Exactly one audio input bus and one audio output bus are configured, and only kResultTrue
    // counts as acceptance.
    if (o.processor->setBusArrangements (&arrangement, 1, &arrangement, 1) != kResultTrue)
    {
        failure = "the plugin refused the bus arrangement";
        return false;
    }

    // The results of bus activation are not checked.
    o.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    o.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // maxBlockSize bounds the numFrames that process() may pass.
    Vst::ProcessSetup processSetup { Vst::kRealtime, Vst::kSample32, setup.maxBlockSize, setup.sampleRate };

    if (o.processor->setupProcessing (processSetup) != kResultOk)
    {
        failure = "the plugin refused the processing setup";
        return false;
    }

    if (o.component->setActive (true) != kResultOk)
    {
        failure = "the component did not activate";
        return false;
    }

    o.active = true;
    o.processor->setProcessing (true);
    o.processing = true;

    // The transport is fixed at 120 BPM in 4/4 and reported as playing. process() advances only
    // its sample positions.
    context.sampleRate = setup.sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                  | Vst::ProcessContext::kTimeSigValid;

    inBus.numChannels = setup.numChannels;
    outBus.numChannels = setup.numChannels;

    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    // The same change lists are reused for every block, so `data` is wired once and never
    // re-pointed.
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.processContext = &context;
    return true;
}

// The first parameter with the title wins if titles repeat.
std::optional<Vst::ParamID> BareVst3Host::idOf (const std::string& title) const
{
    for (const auto& p : params)
        if (p.title == title)
            return p.id;

    return std::nullopt;
}

// Returns the first parameter with any bit of `flag` set, for example kIsBypass.
std::optional<Vst::ParamID> BareVst3Host::idWithFlag (int32 flag) const
{
    for (const auto& p : params)
        if ((p.flags & flag) != 0)
            return p.id;

    return std::nullopt;
}

// The change applies to the next process() call only. If the queues are full it is dropped without
// notice.
void BareVst3Host::queueChange (Vst::ParamID id, double normalised, int sampleOffset) noexcept
{
    inChanges.add (id, sampleOffset, normalised);
}

// Sets the value on the controller only. The processor learns nothing unless a change is also
// queued.
void BareVst3Host::setOnController (Vst::ParamID id, double normalised)
{
    objects->controller->setParamNormalized (id, normalised);
}

tresult BareVst3Host::process (float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    // The casts only fit the bus's non-const field. Passing the same pointers for inputs and
    // outputs gives in-place processing.
    inBus.channelBuffers32 = const_cast<float**> (inputs);
    outBus.channelBuffers32 = const_cast<float**> (outputs);
    // Both buses are flagged as carrying sound in every block.
    inBus.silenceFlags = 0;
    outBus.silenceFlags = 0;
    data.numSamples = numFrames;
    // Cleared before the call, so afterwards outChanges holds only this block's output changes
    // until the next process().
    outChanges.clear();

    const auto result = objects->processor->process (data);

    // Cleared after the call, so each queued change reaches exactly one block.
    inChanges.clear();
    // Both sample positions advance by the block length; for example, two 512-frame blocks move
    // each one forward by 1024.
    context.projectTimeSamples += numFrames;
    context.continousTimeSamples += numFrames;
    return result;
}

} // namespace knar::test
