/*
 * Loads a CLAP binary through SharedLibrary, checks and initialises its clap_entry, and copies
 * every plug-in descriptor from its factory. A table maps each full path to a weak pointer, so
 * open() hands out the module that is still alive for a path instead of calling init() a second
 * time. A new module is recorded in the table only once load() succeeds. The destructor undoes
 * load() in reverse order, calling deinit() and then closing the library.
 */
#include "host/ClapModule.h"

#include "host/SharedLibrary.h"

#include <map>

namespace
{
    juce::String textOf (const char* text)
    {
        // A null C string from the plug-in becomes an empty String instead of being read.
        return text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)) : juce::String();
    }

    /** The modules open now, by their file's full path: CLAP allows one init() per load. */
    std::map<juce::String, std::weak_ptr<ClapModule>>& openModules()
    {
        // The table holds weak pointers, so it never keeps a module alive. An expired entry locks
        // to null and is replaced by the next open() of that path.
        static std::map<juce::String, std::weak_ptr<ClapModule>> modules;
        return modules;
    }
}

ClapModule::ClapModule (const juce::File& f) : file (f) {}

ClapModule::~ClapModule()
{
    // entry is set only after init() returned true, so deinit() runs only for an initialised
    // entry.
    if (entry != nullptr && entry->deinit != nullptr)
        entry->deinit();

    if (library != nullptr)
        SharedLibrary::close (library);
}

juce::File ClapModule::binaryOf (const juce::File& f)
{
   #if JUCE_MAC
    // A macOS .clap is a bundle directory: for example, /x/Foo.clap loads
    // /x/Foo.clap/Contents/MacOS/Foo.
    if (f.isDirectory())
        return f.getChildFile ("Contents/MacOS").getChildFile (f.getFileNameWithoutExtension());
   #endif

    return f;
}

std::shared_ptr<ClapModule> ClapModule::open (const juce::File& f, juce::String& error)
{
    auto& modules = openModules();
    const auto key = f.getFullPathName();

    // For a new path, operator[] inserts an empty weak_ptr that locks to null, and it stays in the
    // map if load() then fails.
    if (auto shared = modules[key].lock())
        return shared;

    std::shared_ptr<ClapModule> module (new ClapModule (f));

    // A module that fails to load is destroyed here, and its destructor closes whatever load() had
    // already opened.
    if (! module->load (error))
        return nullptr;

    modules[key] = module;
    return module;
}

bool ClapModule::load (juce::String& error)
{
    const auto binary = binaryOf (file);

    if (! binary.existsAsFile())
    {
        error = "no CLAP binary at " + binary.getFullPathName();
        return false;
    }

    library = SharedLibrary::open (binary, error);

    if (library == nullptr)
        return false;

    // The entry stays local until init() succeeds, so the destructor never calls deinit() on an
    // entry that was never initialised.
    const auto* candidate = static_cast<const clap_plugin_entry_t*> (SharedLibrary::symbol (library, "clap_entry"));

    if (candidate == nullptr)
    {
        error = file.getFullPathName() + " exports no clap_entry: it is not a CLAP";
        return false;
    }

    // deinit and get_factory are checked before init() because both are called later without
    // further checks.
    if (! clap_version_is_compatible (candidate->clap_version) || candidate->init == nullptr
        || candidate->deinit == nullptr || candidate->get_factory == nullptr)
    {
        error = file.getFullPathName() + " is a CLAP of version " + juce::String (candidate->clap_version.major) + "."
                + juce::String (candidate->clap_version.minor) + ", which knar cannot host";
        return false;
    }

    // The path a CLAP's init() takes: the .clap file, or the bundle on macOS.
    if (! candidate->init (file.getFullPathName().toRawUTF8()))
    {
        error = "the CLAP's entry refused to initialise (init() failed): " + file.getFullPathName();
        return false;
    }

    entry = candidate;
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr
        || factory->create_plugin == nullptr)
    {
        error = file.getFullPathName() + " has no CLAP plug-in factory";
        return false;
    }

    // A descriptor with a null id is skipped, since create_plugin needs the id; any other null
    // string becomes empty.
    for (uint32_t i = 0; i < factory->get_plugin_count (factory); ++i)
    {
        const auto* d = factory->get_plugin_descriptor (factory, i);

        if (d == nullptr || d->id == nullptr)
            continue;

        Descriptor descriptor;
        descriptor.id = textOf (d->id);
        descriptor.name = textOf (d->name);
        descriptor.vendor = textOf (d->vendor);
        descriptor.version = textOf (d->version);
        descriptor.description = textOf (d->description);
        descriptor.clapVersion = juce::String (d->clap_version.major) + "." + juce::String (d->clap_version.minor) + "."
                                 + juce::String (d->clap_version.revision);

        // features is a null-terminated array of strings, and the array pointer itself may be
        // null.
        for (auto* const* feature = d->features; feature != nullptr && *feature != nullptr; ++feature)
            descriptor.features.add (textOf (*feature));

        descriptors.push_back (descriptor);
    }

    // init() has already succeeded at this point and entry is set, so the destructor still calls
    // deinit() for this failure.
    if (descriptors.empty())
    {
        error = file.getFullPathName() + " holds no CLAP plug-in";
        return false;
    }

    return true;
}

const clap_plugin_t* ClapModule::createPlugin (const clap_host_t& host, const juce::String& pluginId) const
{
    // Returns null when no factory was read; calling the plug-in's init() is left to the caller.
    return factory != nullptr ? factory->create_plugin (factory, &host, pluginId.toRawUTF8()) : nullptr;
}
