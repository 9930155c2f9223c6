#pragma once

#include <juce_core/juce_core.h>

#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/plugin-factory.h>

#include <memory>
#include <vector>

/** One .clap file opened as a CLAP host opens it: the module loaded with the
    system's loader (dlopen; LoadLibraryW on Windows; on macOS the binary in
    the bundle's Contents/MacOS), its clap_entry initialised with the file's
    path, and its plug-in factory read. Destroying the last owner calls the
    entry's deinit() and unloads the module.

    CLAP allows init() once per load: open() shares the module already open
    for the same file, and each plug-in instance keeps its module alive.

    Message thread only (a CLAP host's main thread).
*/
class ClapModule
{
public:
    /** A plug-in as the factory describes it. */
    struct Descriptor
    {
        juce::String id, name, vendor, version, description;
        juce::StringArray features;
        juce::String clapVersion;   // "1.1.1": the CLAP version the plug-in was built with
    };

    ~ClapModule();

    /** Opens `file` (a .clap), or shares the module already open for it;
        nullptr with a one-line reason if it is no loadable CLAP. */
    static std::shared_ptr<ClapModule> open (const juce::File& file, juce::String& error);

    /** The binary the system loads for a .clap: the file itself, or inside a
        macOS bundle Contents/MacOS/<name>. */
    static juce::File binaryOf (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }
    const std::vector<Descriptor>& getDescriptors() const noexcept { return descriptors; }

    /** A new plug-in of the factory (not yet init()ed), or nullptr. */
    const clap_plugin_t* createPlugin (const clap_host_t& host, const juce::String& pluginId) const;

private:
    explicit ClapModule (const juce::File&);
    bool load (juce::String& error);

    juce::File file;
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;   // initialised while not null
    const clap_plugin_factory_t* factory = nullptr;
    std::vector<Descriptor> descriptors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapModule)
};
