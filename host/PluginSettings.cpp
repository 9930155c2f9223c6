/*
 * Turns the plugin options of a command line into checked settings and later applies them to a
 * hosted plugin. read() resolves paths against the working directory and validates program numbers
 * and --set pairs. loadStateFile() acts on the path that read() stored, so it has nothing to do
 * until read() has run. apply() then pushes state, program or preset, and each assignment in turn,
 * stopping at the first failure. describe() sums up the same choices in one line for the report
 * and the plot title.
 */
#include "host/PluginSettings.h"

#include "host/PluginHost.h"
#include "host/StateBlock.h"

juce::StringArray PluginSettings::optionNames()
{
    return { "bundle", "state", "program", "preset", "set" };
}

juce::Result PluginSettings::read (const CommandLine& commandLine)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (commandLine.has ("bundle"))
    {
        // A relative path is taken from the working directory; getChildFile leaves an absolute
        // path as it is.
        bundle = cwd.getChildFile (commandLine.get ("bundle"));
    }
    else
    {
        juce::String searched;
        bundle = PluginHost::defaultBundle (searched);

        // defaultBundle returns a file that does not exist when it finds none, so existence is the
        // test of success.
        if (! bundle.exists())
            return juce::Result::fail ("no ZUV KNAR bundle installed (looked in " + searched + "); name one with --bundle");
    }

    if (commandLine.has ("state"))
        stateFile = cwd.getChildFile (commandLine.get ("state"));

    // The two are checked against each other before either is parsed, so apply() never sees both.
    if (commandLine.has ("program") && commandLine.has ("preset"))
        return juce::Result::fail ("give either --program or --preset, not both");

    hasProgram = commandLine.has ("program");

    // program stays 0 when --program is absent; only hasProgram says whether apply() and
    // describe() use it.
    if (hasProgram && ! CommandLine::parseInteger (commandLine.get ("program"), program))
        return juce::Result::fail ("--program takes a program number, not '" + commandLine.get ("program") + "'");

    preset = commandLine.get ("preset");

    for (const auto& setting : commandLine.getAll ("set"))
    {
        // Everything before the first '=' is the ID, trimmed, and the rest is the value text,
        // which may itself hold '='; "threshold=-24" gives ID "threshold" and text "-24".
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false);
        double value = 0.0;

        // Without '=' upToFirstOccurrenceOf returns the whole text, so the ID alone cannot show
        // that '=' was missing.
        if (! setting.containsChar ('=') || id.isEmpty())
            return juce::Result::fail ("--set takes ID=VALUE, not '" + setting + "'");

        if (! CommandLine::parseNumber (text, value))
        {
            juce::String range;

            // The hint is added only for a known ID; an unknown ID is reported when apply() tries
            // to set it.
            if (HostedPlugin::parameterIDs().contains (id))
                range = " (a plain value in the parameter's unit)";

            return juce::Result::fail ("--set " + id + ": '" + text + "' is not a number" + range);
        }

        assignments.push_back ({ id, value });
    }

    return juce::Result::ok();
}

juce::Result PluginSettings::loadStateFile()
{
    // The default juce::File means --state was not given, which is not an error.
    if (stateFile == juce::File())
        return juce::Result::ok();

    if (! stateFile.existsAsFile())
        return juce::Result::fail ("cannot read state " + stateFile.getFullPathName() + ": no such file");

    juce::MemoryBlock bytes, pluginBlock;

    if (! stateFile.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read state " + stateFile.getFullPathName());

    // The plugin's block is taken out of the file, and decoding it into a tree only proves that it
    // is valid; the tree is then dropped.
    auto result = StateBlock::extractPluginBlock (bytes, pluginBlock);
    juce::ValueTree tree;

    if (result.wasOk())
        result = StateBlock::decode (pluginBlock, tree);

    if (result.failed())
        return juce::Result::fail ("corrupt state " + stateFile.getFullPathName() + ": " + result.getErrorMessage());

    // Only the raw plugin block is kept, to be handed to the plugin in apply().
    state = pluginBlock;
    return juce::Result::ok();
}

// State comes first so that a program, preset or --set can override what it restored, and each
// --set comes after the program so that the program does not undo it.
juce::Result PluginSettings::apply (HostedPlugin& plugin) const
{
    if (! state.isEmpty())
        if (auto result = plugin.setPluginState (state); result.failed())
            return result;

    if (hasProgram)
        if (auto result = plugin.selectProgram (program); result.failed())
            return result;

    if (preset.isNotEmpty())
        if (auto result = plugin.selectProgram (preset); result.failed())
            return result;

    for (const auto& assignment : assignments)
        if (auto result = plugin.setPlainValue (assignment.id, assignment.value); result.failed())
            return result;

    plugin.settle();
    return juce::Result::ok();
}

juce::String PluginSettings::describe() const
{
    juce::StringArray parts;

    if (stateFile != juce::File())
        parts.add ("state " + stateFile.getFileName());

    if (hasProgram)
        parts.add ("program " + juce::String (program));

    if (preset.isNotEmpty())
        parts.add ("preset " + preset);

    for (const auto& a : assignments)
        parts.add (a.id + "=" + juce::String (a.value));

    // With nothing set this gives "defaults"; with only --program 3 it gives "program 3".
    return parts.isEmpty() ? juce::String ("defaults") : parts.joinIntoString (", ");
}
