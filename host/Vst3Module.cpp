/*
 * Opens a VST3 bundle's platform binary as a shared library, calls its module entry if it exports
 * one, and keeps the factory from GetPluginFactory. The constructor stops at the first failure and
 * records it in error, so isOpen() holds only when a factory came back. The destructor undoes the
 * steps in reverse: it releases the factory, calls the module exit (only after a successful
 * entry), then closes the library. The query methods read the factory through the SDK's interfaces
 * and give empty results when there is none.
 */
#include "host/Vst3Module.h"
#include "host/SharedLibrary.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wcast-align", "-Wextra-semi", "-Wpedantic", "-Wnon-virtual-dtor",
                                     "-Woverloaded-virtual", "-Wunused-parameter")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/utsname.h>
#endif

using namespace Steinberg;

namespace knar::vst3
{
    /** IPluginCompatibility (VST3 SDK 3.7.5 and later); not in every SDK that JUCE bundles.
        Declared with external linkage: a type local to this file with no
        implementation here would let the optimiser assume no call can reach one. */
    class IPluginCompatibility : public FUnknown
    {
    public:
        virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;
    };
}

namespace
{
    using knar::vst3::IPluginCompatibility;

    // Interface IDs passed to createInstance for the compatibility class and to queryInterface for
    // IPluginFactory2.
    const TUID pluginCompatibilityIID = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
    const TUID factory2IID = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    /** A write-only IBStream that collects the bytes. */
    class CollectingStream final : public IBStream
    {
    public:
        virtual ~CollectingStream() = default;

        // The stream offers no other interfaces and always clears obj.
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            if (obj != nullptr)
                *obj = nullptr;

            return kNoInterface;
        }

        // Reference counts are ignored and nothing is ever deleted: the stream lives on the
        // caller's stack and must outlive every call made with it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // Reads are refused, with zero bytes reported.
        tresult PLUGIN_API read (void*, int32, int32* numBytesRead) override
        {
            if (numBytesRead != nullptr)
                *numBytesRead = 0;

            return kResultFalse;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (buffer == nullptr || numBytes < 0)
                return kInvalidArgument;

            // Writes only append, so the position is always the end of the data.
            data.append (buffer, static_cast<size_t> (numBytes));

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        // Seeking is refused, but the end position is still reported.
        tresult PLUGIN_API seek (int64, int32, int64* result) override
        {
            if (result != nullptr)
                *result = static_cast<int64> (data.getSize());

            return kResultFalse;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos != nullptr)
                *pos = static_cast<int64> (data.getSize());

            return kResultOk;
        }

        juce::MemoryBlock data;
    };

    // The factory is stored as void* so that the header needs no SDK types; this restores its
    // type.
    IPluginFactory* asFactory (void* p) { return static_cast<IPluginFactory*> (p); }

   #if JUCE_WINDOWS
    // A Windows module's entry and exit, as the VST3 SDK names them there.
    constexpr const char* moduleEntryName = "InitDll";
    constexpr const char* moduleExitName = "ExitDll";
   #else
    // On these platforms the module entry takes the library handle.
    constexpr const char* moduleEntryName = "ModuleEntry";
    constexpr const char* moduleExitName = "ModuleExit";
   #endif
}

juce::String Vst3Module::classIdToString (const char* tuid, bool guidByteOrder)
{
    const auto* b = reinterpret_cast<const juce::uint8*> (tuid);
    juce::uint8 bytes[16];
    std::memcpy (bytes, b, sizeof (bytes));

    // Example: GUID bytes 01 02 03 04 05 06 07 08 become 04 03 02 01 06 05 08 07, and the last
    // eight bytes keep their order.
    if (guidByteOrder)
    {
        // A GUID keeps its first three fields (32, 16 and 16 bits) little-endian.
        const juce::uint8 reordered[] { b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6] };
        std::memcpy (bytes, reordered, sizeof (reordered));
    }

    // A group size of 0 gives 32 digits with no separators.
    return juce::String::toHexString (bytes, 16, 0).toUpperCase();
}

juce::File Vst3Module::binaryInBundle (const juce::File& bundle)
{
   #if JUCE_LINUX
    struct utsname machine {};
    // If uname fails, the architecture folder falls back to x86_64, giving
    // Contents/<machine>-linux/<name>.so.
    const juce::String machineName = uname (&machine) == 0 ? juce::String (machine.machine) : juce::String ("x86_64");

    return bundle.getChildFile ("Contents")
                 .getChildFile (machineName + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #elif JUCE_MAC
    return bundle.getChildFile ("Contents/MacOS").getChildFile (bundle.getFileNameWithoutExtension());
   #elif JUCE_WINDOWS
    // The folder is chosen by pointer size. The binary carries the bundle's full file name,
    // extension included.
    return bundle.getChildFile ("Contents")
                 .getChildFile (sizeof (void*) == 8 ? "x86_64-win" : "x86-win")
                 .getChildFile (bundle.getFileName());
   #else
    // On any other platform the bundle itself is taken as the binary.
    return bundle;
   #endif
}

Vst3Module::Vst3Module (const juce::File& bundle)
{
    const auto binary = binaryInBundle (bundle);

    if (! binary.existsAsFile())
    {
        error = "no VST3 binary in " + bundle.getFullPathName();
        return;
    }

    library = SharedLibrary::open (binary, error);

    // If open fails, library stays null and only error is set.
    if (library == nullptr)
        return;

    using FactoryProc = IPluginFactory* (PLUGIN_API*) ();

    // The entry is optional: without it, entered stays false and the factory is still fetched.
    if (auto* moduleEntry = SharedLibrary::symbol (library, moduleEntryName))
    {
       #if JUCE_WINDOWS
        entered = reinterpret_cast<bool (*)()> (moduleEntry)();
       #else
        entered = reinterpret_cast<bool (*) (void*)> (moduleEntry) (library);
       #endif

        // After a failed entry, entered is false, so the destructor closes the library without
        // calling the module exit.
        if (! entered)
        {
            error = juce::String (moduleEntryName) + " failed";
            return;
        }
    }

    auto* getFactory = reinterpret_cast<FactoryProc> (SharedLibrary::symbol (library, "GetPluginFactory"));

    if (getFactory == nullptr)
    {
        error = "the module exports no GetPluginFactory";
        return;
    }

    // The factory reference is owned here and released in the destructor.
    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory is released before the module exit and the close, because its code lives in the
    // library.
    if (factory != nullptr)
        asFactory (factory)->release();

    if (library != nullptr)
    {
        using ExitProc = bool (*)();

        if (entered)
            if (auto* moduleExit = reinterpret_cast<ExitProc> (SharedLibrary::symbol (library, moduleExitName)))
                moduleExit();

        SharedLibrary::close (library);
    }
}

// Returns defaults when there is no factory or getFactoryInfo fails; the strings are read as
// UTF-8.
Vst3Module::FactoryInfo Vst3Module::getFactoryInfo() const
{
    FactoryInfo result;

    if (factory == nullptr)
        return result;

    PFactoryInfo info {};

    if (asFactory (factory)->getFactoryInfo (&info) == kResultOk)
    {
        result.vendor = juce::String (juce::CharPointer_UTF8 (info.vendor));
        result.url = juce::String (juce::CharPointer_UTF8 (info.url));
        result.email = juce::String (juce::CharPointer_UTF8 (info.email));
        result.flags = info.flags;
    }

    return result;
}

std::vector<Vst3Module::ClassInfo> Vst3Module::getClasses() const
{
    std::vector<ClassInfo> result;

    if (factory == nullptr)
        return result;

    auto* base = asFactory (factory);
    void* f2 = nullptr;
    // A factory without IPluginFactory2 leaves f2 null, and the loop then falls back to the basic
    // class info.
    base->queryInterface (factory2IID, &f2);
    auto* factory2 = static_cast<IPluginFactory2*> (f2);

    for (int32 i = 0; i < base->countClasses(); ++i)
    {
        ClassInfo entry;

        if (factory2 != nullptr)
        {
            PClassInfo2 info {};

            // A class whose info call fails is skipped, so result indices need not match factory
            // indices.
            if (factory2->getClassInfo2 (i, &info) != kResultOk)
                continue;

            // With COM_COMPATIBLE set, the SDK keeps IDs in GUID order, which is undone here so
            // that every system prints the same digits.
            entry.classID = classIdToString (info.cid, COM_COMPATIBLE != 0);
            entry.category = info.category;
            entry.name = juce::String (juce::CharPointer_UTF8 (info.name));
            entry.vendor = juce::String (juce::CharPointer_UTF8 (info.vendor));
            entry.version = info.version;
            entry.sdkVersion = info.sdkVersion;
            entry.subCategories = info.subCategories;
            entry.cardinality = info.cardinality;
            entry.classFlags = info.classFlags;
        }
        else
        {
            // The basic info fills only the ID, category, name and cardinality; the other fields
            // stay empty.
            PClassInfo info {};

            if (base->getClassInfo (i, &info) != kResultOk)
                continue;

            entry.classID = classIdToString (info.cid, COM_COMPATIBLE != 0);
            entry.category = info.category;
            entry.name = juce::String (juce::CharPointer_UTF8 (info.name));
            entry.cardinality = info.cardinality;
        }

        result.push_back (entry);
    }

    // Drops the reference that queryInterface added.
    if (factory2 != nullptr)
        factory2->release();

    return result;
}

juce::String Vst3Module::getCompatibilityJSON() const
{
    if (factory == nullptr)
        return {};

    auto* base = asFactory (factory);

    for (int32 i = 0; i < base->countClasses(); ++i)
    {
        PClassInfo info {};

        // Only the first class whose category is exactly "Plugin Compatibility Class" is used. If
        // its creation fails, the result is empty without looking at later classes.
        if (base->getClassInfo (i, &info) != kResultOk
            || std::strcmp (info.category, "Plugin Compatibility Class") != 0)
            continue;

        void* obj = nullptr;

        if (base->createInstance (info.cid, pluginCompatibilityIID, &obj) != kResultOk || obj == nullptr)
            return {};

        auto* compatibility = static_cast<IPluginCompatibility*> (obj);
        CollectingStream stream;
        const auto ok = compatibility->getCompatibilityJSON (&stream) == kResultOk;
        // The instance is released right after the call, while the stack stream is still alive.
        compatibility->release();

        return ok ? stream.data.toString() : juce::String();
    }

    return {};
}
