/*
 * Implements the state command's two subcommands. "show" reads a file in any wrapping StateBlock
 * recognises, extracts and decodes the plugin block, and prints the wrapping, the sizes and one
 * line per parameter. "save" reads the plugin settings from the options, loads the plugin with
 * them, and writes the state block it reports into the file through a temporary file. Usage and
 * option errors exit with 2; file, plugin and state errors exit with 1.
 */
#include "host/StateCommand.h"

#include "host/PluginSettings.h"
#include "host/StateBlock.h"

#include <iostream>

namespace
{
    int fail (const juce::String& message, int status)
    {
        std::cerr << "knar state: " << message << '\n';
        return status;
    }

    const char* describeWrapping (StateBlock::Wrapping wrapping)
    {
        switch (wrapping)
        {
            case StateBlock::Wrapping::hostingStream:  return "JUCE VST3 hosting stream (VST3PluginState)";
            case StateBlock::Wrapping::componentState: return "VST3 component state (plugin block + JUCE wrapper trailer)";
            case StateBlock::Wrapping::pluginBlock:    return "plugin state block (as the CLAP saves it)";
            case StateBlock::Wrapping::lv2State:       return "LV2 state (plugin block in the StateString property)";
            case StateBlock::Wrapping::vst3Preset:     return "VST3 preset (component state in its chunk list)";
        }

        // A value outside the enum yields empty text.
        return "";
    }

    int show (const juce::File& file)
    {
        juce::MemoryBlock bytes, pluginBlock;

        if (! file.existsAsFile())
            return fail ("cannot read " + file.getFullPathName() + ": no such file", 1);

        if (! file.loadFileAsData (bytes))
            return fail ("cannot read " + file.getFullPathName(), 1);

        auto result = StateBlock::extractPluginBlock (bytes, pluginBlock);
        juce::ValueTree tree;

        if (result.wasOk())
            result = StateBlock::decode (pluginBlock, tree);

        if (result.failed())
            return fail ("corrupt state " + file.getFullPathName() + ": " + result.getErrorMessage(), 1);

        // The wrapping is detected a second time here, only to name it in the output.
        std::cout << file.getFileName() << ": " << describeWrapping (StateBlock::detect (bytes)) << ", "
                  << bytes.getSize() << " bytes; plugin block " << pluginBlock.getSize() << " bytes\n";

        for (const auto& line : StateBlock::describe (tree))
            std::cout << line << '\n';

        return 0;
    }

    int save (const juce::File& file, const CommandLine& commandLine)
    {
        PluginSettings settings;

        // The steps run in order: the options are parsed, any state file they name is loaded, the
        // target directory is checked, and only then is the plugin loaded.
        if (auto read = settings.read (commandLine); read.failed())
            return fail (read.getErrorMessage(), 2);

        if (auto loaded = settings.loadStateFile(); loaded.failed())
            return fail (loaded.getErrorMessage(), 1);

        if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
            return fail ("cannot write " + file.getFullPathName() + ": no such directory", 1);

        juce::String error;
        auto plugin = HostedPlugin::load (settings.getBundle(), 48000.0, 512, 2, error);

        if (plugin == nullptr)
            return fail (error, 1);

        // Settings are applied to the loaded plugin before its state is read.
        if (auto applied = settings.apply (*plugin); applied.failed())
            return fail (applied.getErrorMessage(), 2);

        const auto block = plugin->getPluginState();

        if (block.isEmpty())
            return fail ("the plugin gave no state", 1);

        // The block is written to a hidden temporary file that replaces the target only once fully
        // written, so a failed write leaves any existing file as it was.
        juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

        if (! temp.getFile().replaceWithData (block.getData(), block.getSize()) || ! temp.overwriteTargetFileWithTemporary())
            return fail ("cannot write " + file.getFullPathName(), 1);

        std::cout << "saved " << file.getFileName() << " (" << block.getSize() << " bytes, " << settings.describe() << ")\n";
        return 0;
    }
}

int runStateCommand (const juce::StringArray& args)
{
    if (args.size() < 2 || (args[0] != "show" && args[0] != "save"))
        return fail ("expected 'knar state show FILE' or 'knar state save FILE [options]'", 2);

    CommandLine commandLine;
    // "show" passes an empty list of option names, while "save" accepts the plugin settings'
    // options.
    const auto options = args[0] == "save" ? PluginSettings::optionNames() : juce::StringArray();

    if (auto parsed = commandLine.parse (juce::StringArray (args.begin() + 1, args.size() - 1), options); parsed.failed())
        return fail (parsed.getErrorMessage(), 2);

    // Exactly one file must remain after the options.
    if (commandLine.getPositionals().size() != 1)
        return fail ("expected one FILE", 2);

    // A relative path is resolved against the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getPositionals()[0]);
    return args[0] == "show" ? show (file) : save (file, commandLine);
}
