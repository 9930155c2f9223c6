/*
 * Turns a plugin bundle path into a description and a loaded instance, choosing the format by file
 * extension. .vst3 goes through the JUCE VST3 format member, .lv2 through a JUCE LV2 format
 * created on first use, and .clap through its own module when CLAP hosting is compiled in. load
 * calls describe first, and for CLAP describe stores the opened module in clapModule, which load
 * then instantiates. The default bundle comes from the build tree on non-Windows builds, then from
 * the install folders.
 */
#include "host/PluginHost.h"

#include <map>

#include "host/Vst3Module.h"

#if KNAR_CLAP_HOSTING
 #include "host/ClapModule.h"
 #include "host/ClapPluginInstance.h"
#endif

namespace
{
    constexpr const char* bundleName = "ZUV KNAR.vst3";

    /** The URI of the plug-in an LV2 bundle's manifest declares, or empty. */
    juce::String lv2UriOf (const juce::File& bundle)
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto lines = juce::StringArray::fromLines (manifest);

        // "<uri>" on one line, "a lv2:Plugin ;" on the next, as the manifest is written.
        for (int i = 0; i + 1 < lines.size(); ++i)
        {
            const auto subject = lines[i].trim();

            // A line "<X>" followed by "a lv2:Plugin ;" yields "X", with the angle brackets
            // stripped.
            if (subject.startsWithChar ('<') && subject.endsWithChar ('>')
                && lines[i + 1].trim().startsWith ("a lv2:Plugin"))
                return subject.substring (1, subject.length() - 1);
        }

        return {};
    }
}

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;

// The Windows build is made on another system: the paths of its build tree
// mean nothing where it runs, and it carries none of them.
juce::File PluginHost::builtBundle()
{
   #if JUCE_WINDOWS
    // Windows builds return an empty File, so there is no build-tree bundle to find.
    return {};
   #else
    return juce::File (KNAR_BUILT_BUNDLE);
   #endif
}

juce::File PluginHost::builtLv2Bundle()
{
   #if JUCE_WINDOWS
    return {};
   #else
    return juce::File (KNAR_BUILT_LV2_BUNDLE);
   #endif
}

juce::File PluginHost::builtClapBundle()
{
   #if defined (KNAR_BUILT_CLAP) && ! JUCE_WINDOWS
    return juce::File (KNAR_BUILT_CLAP);
   #else
    return {};
   #endif
}

juce::Array<juce::File> PluginHost::installFolders()
{
   #if JUCE_WINDOWS
    // Where Steinberg's documentation puts VST3 plug-ins on Windows, and the installer puts this one.
    const auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files");
    return { juce::File (common).getChildFile ("VST3") };
   #else
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
   #endif
}

juce::File PluginHost::defaultBundle (juce::String& whereSearched)
{
   #if ! JUCE_WINDOWS
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // The built bundle is preferred only when this executable lives under the build root; a knar
    // run from anywhere else searches the install folders.
    if (executable.isAChildOf (juce::File (KNAR_BUILD_ROOT)) && builtBundle().exists())
        return builtBundle();
   #endif

    const auto folders = installFolders();
    juce::StringArray searched;

    for (const auto& folder : folders)
    {
        const auto candidate = folder.getChildFile (bundleName);

        // The first folder in installFolders order that holds the bundle directory wins.
        if (candidate.isDirectory())
            return candidate;

        searched.add (folder.getFullPathName());
    }

    // When nothing is found, whereSearched lists the folders for the caller's message, and the
    // returned path in the first folder does not exist; both installFolders branches are
    // non-empty, so folders[0] is valid.
    whereSearched = searched.joinIntoString (", ");
    return folders[0].getChildFile (bundleName);
}

juce::StringArray PluginHost::lv2ProgramNames (const juce::File& bundle)
{
    // The presets are described in presets.ttl (in manifest.ttl by bundles of
    // 0.1.0's first LV2): a label, then "state:state [ <URI:Program> "N"^^xsd:int ... ]".
    auto lines = juce::StringArray::fromLines (bundle.getChildFile ("manifest.ttl").loadFileAsString());
    lines.addArray (juce::StringArray::fromLines (bundle.getChildFile ("presets.ttl").loadFileAsString()));
    // The map keeps labels sorted by program number, and a repeated number keeps its later label;
    // each state line takes the most recent rdfs:label seen before it.
    std::map<int, juce::String> byNumber;
    juce::String label;

    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();

        if (trimmed.startsWith ("rdfs:label \""))
            label = trimmed.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);

        if (trimmed.startsWith ("state:state") && trimmed.contains (":Program> \"") && label.isNotEmpty())
            byNumber[trimmed.fromFirstOccurrenceOf (":Program> \"", false, false).getIntValue()] = label;
    }

    juce::StringArray names;

    // Names are kept only while the numbers run 0, 1, 2 without a gap: numbers 0, 1 and 3 give two
    // names, and 3 is dropped.
    for (const auto& [number, name] : byNumber)
        if (number == names.size())
            names.add (name);

    return names;
}

bool PluginHost::isLv2 (const juce::File& bundle)
{
    return bundle.hasFileExtension (".lv2");
}

bool PluginHost::isClap (const juce::File& bundle)
{
    return bundle.hasFileExtension (".clap");
}

juce::AudioPluginFormat& PluginHost::formatFor (const juce::File& bundle)
{
    // Every path that is not .lv2 gets the VST3 format, .clap included; describe and load deal
    // with CLAP before reaching here.
    if (! isLv2 (bundle))
        return vst3;

    // The LV2 format is created only the first time an LV2 bundle is seen, then reused.
    if (lv2 == nullptr)
        lv2 = std::make_unique<juce::LV2PluginFormat>();

    return *lv2;
}

bool PluginHost::describe (const juce::File& bundle, juce::PluginDescription& result, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such file: " + bundle.getFullPathName();
        return false;
    }

    if (! bundle.hasFileExtension (".vst3") && ! isLv2 (bundle) && ! isClap (bundle))
    {
        error = "not a VST3, LV2 or CLAP bundle (expected a .vst3, .lv2 or .clap path): " + bundle.getFullPathName();
        return false;
    }

    if (isClap (bundle))
    {
       #if KNAR_CLAP_HOSTING
        clapModule = ClapModule::open (bundle, error);

        if (clapModule == nullptr)
            return false;

        // Only the module's first descriptor is described, and the module stays in clapModule for
        // load to instantiate.
        ClapPluginInstance::describe (clapModule->getDescriptors().front(), bundle, result);
        return true;
       #else
        error = "this knar was built without CLAP hosting: " + bundle.getFullPathName();
        return false;
       #endif
    }

    auto& format = formatFor (bundle);
    juce::OwnedArray<juce::PluginDescription> found;

    if (isLv2 (bundle))
    {
        const auto uri = lv2UriOf (bundle);

        if (uri.isEmpty())
        {
            error = "no LV2 plugin declared in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
            return false;
        }

        // The LV2 format is first given the bundle's parent folder to search, and is then asked
        // for the type by URI rather than by file path.
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        format.findAllTypesForFile (found, uri);
    }
    else
    {
       #if JUCE_WINDOWS
        // JUCE 7's VST3 hosting on Windows opens the DLL itself, the one inside the bundle folder.
        const auto binary = bundle.isDirectory() ? Vst3Module::binaryInBundle (bundle) : bundle;
        format.findAllTypesForFile (found, binary.getFullPathName());
       #else
        format.findAllTypesForFile (found, bundle.getFullPathName());
       #endif
    }

    if (found.isEmpty())
    {
        error = "could not load a " + format.getName() + " plugin from " + bundle.getFullPathName();
        return false;
    }

    // When a file yields several descriptions, only the first is used.
    result = *found.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    juce::PluginDescription description;

    if (! describe (bundle, description, error))
        return nullptr;

   #if KNAR_CLAP_HOSTING
    if (isClap (bundle))
    {
        auto clap = ClapPluginInstance::create (clapModule, sampleRate, blockSize, error);

        if (clap == nullptr)
            return nullptr;

        // The plugin is prepared once to find out whether it activates at the requested rate, then
        // released, so it comes back inactive for the caller to prepare.
        clap->prepareToPlay (sampleRate, blockSize);
        const auto activated = clap->isActive();
        clap->releaseResources();

        if (! activated)
        {
            error = description.name + " refused to activate at " + juce::String (sampleRate) + " Hz";
            return nullptr;
        }

        return clap;
    }
   #endif

    juce::String message;
    auto instance = formatFor (bundle).createInstanceFromDescription (description, sampleRate, blockSize, message);

    // On failure the null instance is returned with error filled in, using "unknown error" when
    // the format gives no message.
    if (instance == nullptr)
        error = "could not instantiate " + description.name + ": " + (message.isEmpty() ? "unknown error" : message);

    return instance;
}
