// The built bundle, loaded through JUCE's VST3 hosting as a DAW loads it.

#include "host/PluginHost.h"
#include "host/Vst3Module.h"
#include "plugin/Presets.h"
#include "tests/host/HostTestHelpers.h"
#include "tests/ui/EditorLandmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace knar::test
{

// Fixture that loads the built VST3 once for the whole suite, so the four TEST_F cases below
// inspect one shared instance instead of reloading the bundle each time.
class Vst3BundleTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first test; a failed ASSERT here only returns from this
    // function and leaves plugin null, which is why every test checks it again before use.
    static void SetUpTestSuite()
    {
        PluginHost host;
        juce::String error;
        // Loaded at 48 kHz with 512-sample blocks; release() hands ownership from the unique_ptr
        // to the raw static pointer, which TearDownTestSuite deletes.
        plugin = host.load (PluginHost::builtBundle(), 48000.0, 512, error).release();
        ASSERT_NE (plugin, nullptr) << error;
    }

    static void TearDownTestSuite()
    {
        delete plugin;
        plugin = nullptr;
    }

    // Shared by every test in the fixture; being inline static, it needs no definition outside the
    // class.
    static inline juce::AudioPluginInstance* plugin = nullptr;
};

TEST_F (Vst3BundleTest, HostSeesTheIdentity)
{
    // If the load in SetUpTestSuite failed, the test fails here instead of dereferencing null.
    ASSERT_NE (plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (plugin->getName(), "ZUV KNAR");
    EXPECT_EQ (description.manufacturerName, "ZUV Audio");
    EXPECT_EQ (description.version, "0.1.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    // A host reads the tail length and the latency to plan processing after input stops and delay
    // compensation; both must be zero.
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (Vst3BundleTest, NineHostParametersInOrder)
{
    ASSERT_NE (plugin, nullptr);
    // "Bypass" appears twice: index 6 is the plugin's own parameter and index 7 the wrapper's host
    // bypass, checked below; index 8 is "Program".
    const char* names[] { "Threshold", "Ratio", "Attack", "Release", "Makeup", "Mix", "Bypass", "Bypass", "Program" };
    const auto& params = plugin->getParameters();

    // ASSERT rather than EXPECT, so the loop never indexes past a shorter list.
    ASSERT_EQ (params.size(), 9);

    // getName (100) allows up to 100 characters, so no name is cut short before the comparison.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]) << i;

    // The eighth is the wrapper's host bypass, not the plugin's own "bypass".
    EXPECT_EQ (plugin->getBypassParameter(), params[7]);
}

TEST_F (Vst3BundleTest, FiveProgramsWithTheirNames)
{
    ASSERT_NE (plugin, nullptr);
    const char* names[] { "Vocal Level", "Drum Smack", "Bus Glue", "Bass Control", "Squash" };

    // ASSERT so indices 0 to 4 exist before getProgramName is called.
    ASSERT_EQ (plugin->getNumPrograms(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plugin->getProgramName (i), names[i]);
}

TEST_F (Vst3BundleTest, OnlyMonoToMonoAndStereoToStereoAreAccepted)
{
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; bool accepted; };
    // Only matched mono and stereo pairs are accepted; mismatched channel counts and 5.1 on both
    // sides are rejected.
    const Case cases[] { { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
                         { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
                         { Set::create5point1(), Set::create5point1(), false } };

    for (const auto& c : cases)
    {
        // One input bus and one output bus per case; a failure message names both channel sets.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Opens the bundle's binary directly rather than through JUCE, to read the factory and class
// records that a VST3 host lists.
TEST (Vst3Factory, ListsComponentControllerAndCompatibilityClasses)
{
    const Vst3Module module (PluginHost::builtBundle());
    // The module's own error text is printed when the bundle cannot be opened.
    ASSERT_TRUE (module.isOpen()) << module.getError();

    const auto factory = module.getFactoryInfo();
    EXPECT_EQ (factory.vendor, "ZUV Audio");
    // The url and the email must both be empty strings.
    EXPECT_EQ (factory.url, "");
    EXPECT_EQ (factory.email, "");
    EXPECT_EQ (factory.flags, 16);

    struct Expected { const char* id; const char* category; const char* subCategories; };

    // ABCDEF01-xxxxxxxx-"Zuvv"-"Zkn1"
    const Expected expected[] { { "ABCDEF019182FAEB5A7576765A6B6E31", "Audio Module Class", "Fx" },
                                { "ABCDEF011234ABCD5A7576765A6B6E31", "Component Controller Class", "Fx" },
                                { "ABCDEF01C0DEF00D5A7576765A6B6E31", "Plugin Compatibility Class", "" } };

    const auto classes = module.getClasses();
    // ASSERT so that expected[i] and classes[i] both exist for i below 3; the classes are compared
    // in factory order.
    ASSERT_EQ (classes.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        // Each failure is tagged with the class's category, so failures from the three classes can
        // be told apart.
        SCOPED_TRACE (expected[i].category);
        EXPECT_EQ (classes[i].classID, expected[i].id);
        EXPECT_EQ (classes[i].category, expected[i].category);
        EXPECT_EQ (classes[i].subCategories, expected[i].subCategories);
        EXPECT_EQ (classes[i].name, "ZUV KNAR");
        EXPECT_EQ (classes[i].vendor, "ZUV Audio");
        EXPECT_EQ (classes[i].version, "0.1.0");
        // Only the prefix is checked, so any VST 3 SDK release satisfies it.
        EXPECT_TRUE (classes[i].sdkVersion.startsWith ("VST 3."));
        // All three classes must carry the same cardinality and zero class flags.
        EXPECT_EQ (classes[i].cardinality, 0x7FFFFFFF);
        EXPECT_EQ (classes[i].classFlags, 0u);
    }

    // The compatibility class answers with a JSON list, empty.
    const auto json = juce::JSON::parse (module.getCompatibilityJSON());
    // On failure the raw text is printed, not the parsed var.
    ASSERT_TRUE (json.isArray()) << module.getCompatibilityJSON();
    EXPECT_EQ (json.size(), 0);
}

} // namespace knar::test

namespace knar::test
{

// Reads each built plugin binary's dynamic symbol table: the format's entry points must be
// exported, and no JUCE, LV2 library or plugin-internal symbol may be.
TEST (PluginBinaries, ExportTheirEntryPointsAndNoLibraryCode)
{
    // Exported JUCE singletons would be shared with any other module built from
    // the same code (the LV2 beside the VST3 in one host), and exported LV2
    // library functions would bind to a host's own copy of them.
    struct Binary { juce::File file; juce::StringArray entryPoints; };

    // The VST3 binary inside the bundle, the LV2 shared object by its file name, and the CLAP,
    // each with the entry points its format's hosts look up.
    const Binary binaries[] {
        { Vst3Module::binaryInBundle (PluginHost::builtBundle()), { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { PluginHost::builtLv2Bundle().getChildFile ("libZUV KNAR.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
        { PluginHost::builtClapBundle(), { "clap_entry" } },
    };

    for (const auto& binary : binaries)
    {
        SCOPED_TRACE (binary.file.getFullPathName());

        // An empty File is skipped, and so is a missing file when lv2Built() is false; any other
        // missing file goes on to nm and fails its status check.
        if (binary.file == juce::File() || (! binary.file.existsAsFile() && ! lv2Built()))
            continue;   // no LV2 or no CLAP in this build
        // nm -D lists dynamic symbols, --defined-only drops undefined imports, and -C demangles,
        // so that C++ names begin with their namespace, such as "juce::".
        const auto run = runKnar ({ "-D", "--defined-only", "-C", binary.file.getFullPathName() }, juce::File ("/usr/bin/nm"));
        ASSERT_EQ (run.status, 0u) << run.output;

        juce::StringArray exported;

        for (const auto& line : juce::StringArray::fromLines (run.output.trimEnd()))
        {
            // In nm's output for a 64-bit binary the address fills 16 characters and is followed
            // by a space, so the one-letter symbol type sits at index 17 and the name starts at
            // index 19.
            const auto type = line.substring (17, 18);

            // Lowercase t, d, b and r mark local text, data, bss and read-only symbols; every
            // other type letter counts as exported.
            if (type != "t" && type != "d" && type != "b" && type != "r")   // local symbols aside
                exported.add (line.substring (19));
        }

        for (const auto& entry : binary.entryPoints)
            EXPECT_TRUE (exported.contains (entry)) << entry;

        for (const auto& name : exported)
        {
            // Checked against the demangled names, so an exported member of the JUCE namespace is
            // caught.
            EXPECT_FALSE (name.startsWith ("juce::")) << name;
            EXPECT_FALSE (name.startsWith ("lilv_") || name.startsWith ("serd_") || name.startsWith ("sord_")) << name;
            // Neither the processor class nor the plugin's namespace may appear among the exports.
            EXPECT_FALSE (name.startsWith ("KnarProcessor") || name.startsWith ("zuv::")) << name;
        }
    }
}

TEST (KnarInfo, PrintsWhatAHostSeesOfTheBuiltBundle)
{
    // Given no path, knar reports the built VST3 bundle, which is why the VST3-only "Plugin
    // Compatibility Class" is expected below.
    const auto result = runKnar ({ "info" });
    ASSERT_EQ (result.status, 0u) << result.output;

    // Each entry is a substring of the text report; the spaces reproduce its label column, so a
    // change in padding fails these checks.
    for (const auto* expected : { "name       ZUV KNAR", "vendor     ZUV Audio", "version    0.1.0", "category   Fx",
                                  "parameters (9)", "-18.0 dB", "3.0:1", "Program", "programs (5)", "Squash",
                                  "Plugin Compatibility Class", "Stereo -> Stereo" })
        EXPECT_TRUE (result.output.contains (expected)) << expected << "\n" << result.output;
}

TEST (KnarInfo, ShowsTheLv2AsAHostSeesIt)
{
    // Skips the test when this build has no LV2.
    KNAR_SKIP_WITHOUT_LV2();

    const auto result = runKnar ({ "info", PluginHost::builtLv2Bundle().getFullPathName() });
    ASSERT_EQ (result.status, 0u) << result.output;

    // The "yes" after the stereo layout marks that layout as accepted.
    for (const auto* expected : { "format     LV2", "uri        urn:zuv:knar", "name       ZUV KNAR", "latency    0 samples",
                                  "Stereo -> Stereo                yes", "programs (5)", "Vocal Level", "Threshold", "Makeup" })
        EXPECT_TRUE (result.output.contains (expected)) << expected << "\n" << result.output;
}

TEST (KnarInfo, ShowsTheClapAsAClapHostSeesIt)
{
    KNAR_SKIP_WITHOUT_CLAP();

    const auto result = runKnar ({ "info", builtBundleOf (Format::clap).getFullPathName() });
    ASSERT_EQ (result.status, 0u) << result.output;

    // The descriptor, the ports, the parameters with CLAP's ids (the VST3's),
    // plain ranges, defaults, the plug-in's texts and flags, the latency once
    // active, no note ports; no programs, but the presets knar applies.
    for (const auto* expected : { "format     CLAP 1.1", "id         com.zuvaudio.knar", "name       ZUV KNAR",
                                  "vendor     ZUV Audio", "version    0.1.0", "features   audio-effect, compressor, stereo",
                                  "latency    0 samples",
                                  "audio inputs (1)\n  id 0          Input           2 ch  stereo  main, in place with 1\n",
                                  "audio outputs (1)\n  id 1          Output          2 ch  stereo  main, in place with 0\n",
                                  "note ports: 0 in, 0 out", "parameters (7)",
                                  "  602006635   Threshold   -60       0         -18       -18.0 dB      automatable\n",
                                  "  740224584   Attack      0.1       200       10        10.0 ms       automatable\n",
                                  "  108124      Mix         0         100       100       100.0 %       automatable\n",
                                  "  773352680   Bypass      0         1         0         Off           automatable, stepped, bypass\n",
                                  "programs (none in CLAP 1.1;", "  4  Squash" })
        EXPECT_TRUE (result.output.contains (expected)) << expected << "\n" << result.output;
}

/** `knar info --json` of a bundle, parsed; fails the test unless it is one JSON object. */
static juce::var knarFacts (const juce::String& bundle)
{
    const auto result = runKnar ({ "info", bundle, "--json" });
    EXPECT_EQ (result.status, 0u) << result.output;
    // Any text knar prints before the first "{" is dropped before parsing; EXPECT rather than
    // ASSERT lets this helper still return a value on failure.
    const auto facts = juce::JSON::parse (result.output.fromFirstOccurrenceOf ("{", true, false));
    EXPECT_TRUE (facts.isObject()) << result.output;
    return facts;
}

/** The JSON's programs are the factory presets, in their order. */
static void expectTheFactoryPresetsAsPrograms (const juce::var& facts)
{
    const auto& presets = Presets::getFactoryPresets();
    // ASSERT so the loop below never indexes past the JSON's program list.
    ASSERT_EQ (facts["programs"].size(), static_cast<int> (presets.size()));

    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (facts["programs"][static_cast<int> (i)].toString(), presets[i].name);
}

/** The plug-in's own parameters in the JSON (those with an "id"), by ID. */
static std::map<juce::String, juce::var> ownParameters (const juce::var& facts)
{
    std::map<juce::String, juce::var> result;

    // Entries without an "id" are left out; if an id repeats, only its last entry is kept.
    for (const auto& parameter : *facts["parameters"].getArray())
        if (parameter.hasProperty ("id"))
            result[parameter["id"].toString()] = parameter;

    return result;
}

TEST (KnarInfoJson, NamesEachParameterByItsIdWithARangeThatGivesTheHostsDefaultAndThePresets)
{
    // Formats absent from this build are skipped, so the test still runs when only the VST3 is
    // built.
    for (const auto format : { Format::vst3, Format::lv2, Format::clap })
    {
        if (! isBuilt (format))
            continue;

        SCOPED_TRACE (nameOf (format));
        const auto facts = knarFacts (builtBundleOf (format).getFullPathName());
        const auto parameters = ownParameters (facts);
        // Exactly one entry for each ID the hosted plugin declares, so no parameter is missing or
        // extra.
        ASSERT_EQ (parameters.size(), HostedPlugin::parameterIDs().size());

        for (const auto& [id, p] : parameters)
        {
            SCOPED_TRACE (id.toStdString());
            const double min = p["min"], max = p["max"], skew = p["skew"], value = p["default"];
            // The bounds are asserted first, so the proportion below lies in 0 to 1 and max - min
            // is never zero.
            ASSERT_LT (min, max);
            ASSERT_GE (value, min);
            ASSERT_LE (value, max);

            // The plain default is the normalised default the host sees:
            // through the range and JUCE's skew in the VST3; in JUCE's LV2
            // hosting linear over the control port's range (which has no skew),
            // and in knar's CLAP host linear over the CLAP's plain range.
            const auto proportion = (value - min) / (max - min);
            // Example: Threshold has min -60, max 0 and default -18, so the proportion is (-18 +
            // 60) / 60 = 0.7; the LV2 and the CLAP compare 0.7 directly, while a VST3 skew of 0.5
            // would give 0.7^0.5, about 0.837.
            const auto normalised = format == Format::vst3 ? std::pow (proportion, skew) : proportion;
            // On failure the default's text is printed to show which value was involved.
            EXPECT_NEAR (normalised, static_cast<double> (p["defaultNormalised"]), 1.0e-4) << p["defaultText"].toString();
        }

        // Every format names the factory presets as --program numbers them
        // (the CLAP, which has no programs, the presets knar applies).
        expectTheFactoryPresetsAsPrograms (facts);
    }
}

TEST (KnarInfoJson, GivesTheLv2sControlPortsForItsParameters)
{
    KNAR_SKIP_WITHOUT_LV2();

    const auto facts = knarFacts (PluginHost::builtLv2Bundle().getFullPathName());
    std::map<juce::String, juce::var> ports;

    // Ports are keyed by symbol, so a duplicate symbol would shrink the map and fail the count
    // check below.
    for (const auto& port : *facts["ports"].getArray())
        ports[port["symbol"].toString()] = port;

    EXPECT_EQ (facts["uri"].toString(), "urn:zuv:knar");
    EXPECT_EQ (ports.size(), HostedPlugin::parameterIDs().size());

    for (const auto& [id, p] : ownParameters (facts))
    {
        SCOPED_TRACE (id.toStdString());
        // Each of the plugin's own parameters names its LV2 port by symbol, and exactly one port
        // must carry that symbol.
        ASSERT_EQ (ports.count (p["symbol"].toString()), 1u);
        const auto& port = ports[p["symbol"].toString()];
        const double plain = p["default"], portDefault = port["default"];
        // A boolean parameter's port default is inverted: a plain default of 0 must appear as a
        // port default of 1.0, and 1 as 0.0.
        EXPECT_DOUBLE_EQ (static_cast<bool> (p["boolean"]) ? 1.0 - plain : plain, portDefault);
    }

    // std::map's operator[] inserts an empty entry when "enabled" is missing, so the name
    // comparison then fails instead of crashing.
    EXPECT_EQ (ports["enabled"]["name"].toString(), "Enabled");
}

TEST (KnarInfoJson, GivesTheProgramsAndTheEditorsLayout)
{
    // Only the VST3 bundle is used here; its JSON also carries the editor's layout.
    const auto facts = knarFacts (PluginHost::builtBundle().getFullPathName());

    const auto& presets = Presets::getFactoryPresets();
    expectTheFactoryPresetsAsPrograms (facts);

    // Against the landmarks' own record of where the editor's children are.
    using namespace knar::test::ui;
    const auto editor = facts["editor"];
    EXPECT_EQ (static_cast<int> (editor["width"]), editorWidth);
    EXPECT_EQ (static_cast<int> (editor["height"]), editorHeight);

    // childBounds and the index names below come from the landmarks header, so the JSON is checked
    // against the same record the UI tests use.
    const auto& components = *editor["components"].getArray();
    ASSERT_EQ (components.size(), static_cast<int> (std::size (childBounds)));
    // One role for each child, in childBounds order: six knobs, the preset selector, the bypass
    // button and three meters.
    const char* roles[] { "knob", "knob", "knob", "knob", "knob", "knob", "selector", "button", "meter", "meter", "meter" };

    for (int i = 0; i < components.size(); ++i)
    {
        const auto& c = components.getReference (i);
        const auto b = c["bounds"];
        SCOPED_TRACE (childBounds[i].name);
        // The JSON bounds are rebuilt as a Rectangle so they compare in one step, with the
        // landmark's name traced on failure.
        EXPECT_EQ (juce::Rectangle<int> (b["x"], b["y"], b["width"], b["height"]), childBounds[i].bounds);
        EXPECT_EQ (c["role"].toString(), roles[i]);
    }

    // The knobs and the bypass button by their parameters' IDs; a knob's dial
    // under its caption; the selector's menu rows as tall as its text.
    EXPECT_EQ (components[makeupKnob]["parameter"].toString(), "makeup");
    EXPECT_EQ (components[bypassButton]["parameter"].toString(), "bypass");
    // The dial's top sits 16 pixels below the component's top, which leaves room for the caption
    // above it.
    EXPECT_EQ (static_cast<int> (components[thresholdKnob]["dial"]["y"]), childBounds[thresholdKnob].bounds.getY() + 16);
    EXPECT_EQ (components[presetBox]["menu"]["items"].size(), static_cast<int> (presets.size()));
    // Each menu row is 2 pixels shorter than the selector, and the line above requires one menu
    // item for each factory preset.
    EXPECT_EQ (static_cast<int> (components[presetBox]["menu"]["rowHeight"]), childBounds[presetBox].bounds.getHeight() - 2);
}

TEST (KnarInfoJson, AnUnknownOptionIsAUsageError)
{
    const auto result = runKnar ({ "info", "--jsn" });
    // A misspelt option gives status 2 and one line of output, unlike the status 1 of a bundle
    // that fails to load.
    EXPECT_EQ (result.status, 2u);
    EXPECT_EQ (result.numLines(), 1) << result.output;
}

TEST (KnarVersion, NamesKnarsVersionAndTheBundleItLoads)
{
    // The flag form and the subcommand form must print the same report.
    for (const auto* flag : { "--version", "version" })
    {
        const auto result = runKnar ({ flag });
        ASSERT_EQ (result.status, 0u) << result.output;
        // The first line names knar's own version; the checks after it name the default bundle
        // path and the plugin loaded from it.
        EXPECT_TRUE (result.output.startsWith ("knar 0.1.0\n")) << result.output;
        EXPECT_TRUE (result.output.contains ("bundle     " + PluginHost::builtBundle().getFullPathName())) << result.output;
        EXPECT_TRUE (result.output.contains ("plugin     ZUV KNAR 0.1.0 (VST3)")) << result.output;
    }
}

TEST (KnarInfo, APathThatIsNotALoadableBundleIsOneLineAndStatusOne)
{
    // createTempFile only picks a unique path; the folders are created below, which gives a .vst3
    // bundle whose binary is a text file.
    const auto dir = juce::File::createTempFile ("broken.vst3");
    const auto binary = dir.getChildFile ("Contents/x86_64-linux/broken.so");
    ASSERT_TRUE (binary.getParentDirectory().createDirectory());
    ASSERT_TRUE (binary.replaceWithText ("not a shared library"));

    // And as CLAPs: a text file, a folder, a library without clap_entry.
    const auto clapDir = juce::File::createTempFile ("broken.clap");
    // A folder with the .clap suffix.
    ASSERT_TRUE (clapDir.createDirectory().wasOk());
    const auto textClap = juce::File::createTempFile ("text.clap");
    ASSERT_TRUE (textClap.replaceWithText ("not a CLAP"));
    const auto libraryClap = juce::File::createTempFile ("library.clap");
    // A real shared library with no clap_entry, made by copying the VST3's binary under a .clap
    // name.
    ASSERT_TRUE (Vst3Module::binaryInBundle (PluginHost::builtBundle()).copyFileTo (libraryClap));

    // Seven paths: a missing VST3, the broken bundle, the working directory as a folder that is
    // not a bundle, a missing CLAP, and the three broken CLAPs.
    for (const auto& path : { juce::String ("/no/such/bundle.vst3"), dir.getFullPathName(),
                              juce::File::getCurrentWorkingDirectory().getFullPathName(), juce::String ("/no/such/plugin.clap"),
                              clapDir.getFullPathName(), textClap.getFullPathName(), libraryClap.getFullPathName() })
    {
        const auto result = runKnar ({ "info", path });
        EXPECT_EQ (result.status, 1u) << path;
        EXPECT_TRUE (result.output.startsWith ("knar: ")) << result.output;
        // Each failure must print exactly one line starting "knar: " and exit with status 1.
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()).size(), 1) << result.output;
    }

    // Removes all four temporary paths; an ASSERT failure above returns before this line and
    // leaves them on disk.
    for (auto file : { dir, clapDir, textClap, libraryClap })
        file.deleteRecursively();
}

} // namespace knar::test
