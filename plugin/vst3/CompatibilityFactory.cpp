// The module's VST3 entry point.
//
// JUCE's wrapper registers the audio component and the edit controller; hosts
// also look for a plug-in compatibility class, which JUCE 7 never registers
// and JUCE 8 only when JUCE_VST3_COMPATIBLE_CLASSES is defined, and then as
// its first class. The wrapper's own entry point is compiled under the name
// juceGetPluginFactory (see plugin/CMakeLists.txt); this file exports
// GetPluginFactory, which hands out a factory that forwards to the wrapper's
// and lists the compatibility class as its third class. The compatibility object answers with an empty
// list: this plug-in replaces no older ones.

#undef GetPluginFactory

#include <juce_audio_processors/juce_audio_processors.h>

// Warnings are silenced only around the VST3 SDK headers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wcast-align", "-Wextra-semi", "-Wpedantic", "-Wnon-virtual-dtor",
                                     "-Woverloaded-virtual", "-Wunused-parameter")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cstring>
#include <mutex>

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace knar::vst3
{

using namespace Steinberg;

/** The VST3 SDK's plug-in compatibility interface (SDK 3.7.5 and later). */
class IPluginCompatibility : public FUnknown
{
public:
    /** Writes the UTF-8 JSON description of the classes this module replaces. */
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    static const FUID iid;
};

static const TUID pluginCompatibilityIID = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
const FUID IPluginCompatibility::iid (pluginCompatibilityIID);

static constexpr const char* pluginCompatibilityCategory = "Plugin Compatibility Class";

/** ABCDEF01-C0DEF00D-<manufacturer code>-<plugin code>, as JUCE 8 builds it. */
static const TUID compatibilityClassID = INLINE_UID (0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

// TUID is a 16-byte array type, so sizeof gives 16 even though a and b arrive as pointers.
static bool sameIID (const TUID a, const TUID b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

//==============================================================================
class PluginCompatibility final : public IPluginCompatibility
{
public:
    PluginCompatibility() = default;
    virtual ~PluginCompatibility() = default;

    // Only FUnknown and the compatibility interface are answered. A successful query adds a
    // reference, which the caller owns, and any other interface ID leaves obj null.
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        if (sameIID (queried, FUnknown::iid) || sameIID (queried, IPluginCompatibility::iid))
        {
            addRef();
            *obj = static_cast<IPluginCompatibility*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The count starts at 1 for the creator's reference, and release deletes the object when the
    // count reaches zero.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32> (++refCount); }

    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;

        if (remaining == 0)
            delete this;

        return static_cast<uint32> (remaining);
    }

    // Writes the two characters with no terminator, and reports success only if the stream
    // accepted all of them.
    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;

        // This plug-in replaces no older classes, so the list is empty.
        static constexpr char json[] = "[]";
        int32 written = 0;
        // IBStream::write takes a non-const buffer, but it only reads from it here.
        const auto result = stream->write (const_cast<char*> (json), static_cast<int32> (sizeof (json) - 1), &written);
        return result == kResultOk && written == static_cast<int32> (sizeof (json) - 1) ? kResultOk : kResultFalse;
    }

private:
    std::atomic<int> refCount { 1 };
};

//==============================================================================
class CompatibleFactory final : public IPluginFactory3
{
public:
    // Takes over the reference that came with the wrapper's factory and gives it back in the
    // destructor.
    explicit CompatibleFactory (IPluginFactory* wrapperFactory) : inner (wrapperFactory) {}

    virtual ~CompatibleFactory()
    {
        if (inner != nullptr)
            inner->release();
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        // Answers all four factory interfaces with itself, so the host sees a single object
        // whatever version it asks for.
        if (sameIID (queried, FUnknown::iid) || sameIID (queried, IPluginFactory::iid)
            || sameIID (queried, IPluginFactory2::iid) || sameIID (queried, IPluginFactory3::iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return static_cast<uint32> (++refCount); }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        return inner->getFactoryInfo (info);
    }

    int32 PLUGIN_API countClasses() override
    {
        // The compatibility class is listed after the wrapper's classes.
        return numWrapperClasses() + 1;
    }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        // Index numWrapperClasses is the compatibility class. For example, with 2 wrapper classes,
        // indices 0 and 1 go to the wrapper, 2 is answered here, and 3 is rejected.
        if (info == nullptr || index < 0 || index > numWrapperClasses())
            return kInvalidArgument;

        if (index < numWrapperClasses())
            return inner->getClassInfo (index, info);

        // Builds the PClassInfo2 and keeps only the fields the plain PClassInfo has.
        const auto full = compatibilityClassInfo();
        *info = PClassInfo (full.cid, full.cardinality, full.category, full.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || index < 0 || index > numWrapperClasses())
            return kInvalidArgument;

        // withInner answers kNotImplemented when the wrapper's factory lacks the interface.
        if (index < numWrapperClasses())
            return withInner<IPluginFactory2> ([&] (IPluginFactory2& f) { return f.getClassInfo2 (index, info); });

        *info = compatibilityClassInfo();
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || index < 0 || index > numWrapperClasses())
            return kInvalidArgument;

        if (index < numWrapperClasses())
            return withInner<IPluginFactory3> ([&] (IPluginFactory3& f) { return f.getClassInfoUnicode (index, info); });

        // Converts the ASCII class info into the wide-character form.
        info->fromAscii (compatibilityClassInfo());
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (cid == nullptr || iid == nullptr || obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        // cid is compared as 16 raw bytes with the compatibility class ID.
        if (sameIID (reinterpret_cast<const char*> (cid), compatibilityClassID))
        {
            auto* instance = new PluginCompatibility();
            // The query adds the caller's reference and release drops the creator's. On success
            // the caller therefore holds the only reference; on failure the object is deleted
            // here.
            const auto result = instance->queryInterface (reinterpret_cast<const char*> (iid), obj);
            instance->release();
            return result;
        }

        // Any other class ID, known or not, is left to the wrapper's factory.
        return inner->createInstance (cid, iid, obj);
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        // Forwarded only if the wrapper's factory is an IPluginFactory3.
        return withInner<IPluginFactory3> ([&] (IPluginFactory3& f) { return f.setHostContext (context); });
    }

private:
    // Asked each time rather than cached, so the index ranges always follow the wrapper.
    int32 numWrapperClasses() const { return inner->countClasses(); }

    template <typename Interface, typename Fn>
    tresult withInner (Fn&& fn) const
    {
        void* obj = nullptr;

        if (inner->queryInterface (Interface::iid, &obj) != kResultOk || obj == nullptr)
            return kNotImplemented;

        auto* typed = static_cast<Interface*> (obj);
        const auto result = fn (*typed);
        typed->release();
        return result;
    }

    static PClassInfo2 compatibilityClassInfo()
    {
        // Arguments: one class allowing many instances, the compatibility category, the plug-in's
        // name, class flags 0, no subcategories, vendor, version and SDK version.
        return PClassInfo2 (compatibilityClassID, PClassInfo::kManyInstances, pluginCompatibilityCategory,
                            JucePlugin_Name, 0, "", JucePlugin_Manufacturer, JucePlugin_VersionString,
                            kVstVersionString);
    }

    // Never null, because getModuleFactory returns before construction when the wrapper has no
    // factory.
    IPluginFactory* inner;
    std::atomic<int> refCount { 1 };
};

// The module's one factory, handed out with a reference per GetPluginFactory call.
static std::atomic<CompatibleFactory*> moduleFactory { nullptr };
// Guards both handing out and deleting the factory, so getModuleFactory cannot add a reference to
// a factory that release is deleting.
static std::mutex moduleFactoryLock;

uint32 PLUGIN_API CompatibleFactory::release()
{
    const std::lock_guard<std::mutex> lock (moduleFactoryLock);
    const auto remaining = --refCount;

    if (remaining == 0)
    {
        // Cleared so the next GetPluginFactory call builds a new factory.
        moduleFactory = nullptr;
        delete this;
    }

    return static_cast<uint32> (remaining);
}

// The first call builds the factory, whose starting count of 1 is the caller's reference; later
// calls add a reference to the same one.
static IPluginFactory* getModuleFactory()
{
    const std::lock_guard<std::mutex> lock (moduleFactoryLock);

    if (auto* existing = moduleFactory.load())
    {
        existing->addRef();
        return existing;
    }

    // The wrapper's factory, which the new factory releases when it is destroyed.
    auto* wrapperFactory = juceGetPluginFactory();

    if (wrapperFactory == nullptr)
        return nullptr;

    auto* created = new CompatibleFactory (wrapperFactory);
    moduleFactory = created;
    return created;
}

} // namespace knar::vst3

//==============================================================================
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // The symbol hosts look up to load the module; each call adds a reference that the host must
    // release.
    return knar::vst3::getModuleFactory();
}
