#include "host/InfoCommand.h"

#include "host/PluginHost.h"
#include "host/Vst3Module.h"

#include <iostream>

namespace
{
    void print (const juce::String& line)
    {
        std::cout << line << '\n';
    }

    juce::String describeLayout (const juce::AudioProcessor::BusesLayout& layout)
    {
        return layout.getMainInputChannelSet().getDescription() + " -> "
               + layout.getMainOutputChannelSet().getDescription();
    }

    juce::String formatClassID (const juce::String& hex)
    {
        return hex.substring (0, 8) + "-" + hex.substring (8, 16) + "-" + hex.substring (16, 24) + "-" + hex.substring (24);
    }
}

int runInfoCommand (const juce::StringArray& args)
{
    juce::String searched;
    const auto bundle = args.isEmpty() ? PluginHost::defaultBundle (searched)
                                       : juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    if (args.isEmpty() && ! bundle.exists())
    {
        std::cerr << "knar: no ZUV KNAR bundle installed (looked in " << searched << ")\n";
        return 1;
    }

    PluginHost host;
    juce::String error;
    auto plugin = host.load (bundle, 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "knar: " << error << '\n';
        return 1;
    }

    const auto description = plugin->getPluginDescription();

    print ("bundle     " + bundle.getFullPathName());
    print ("format     " + description.pluginFormatName);

    if (PluginHost::isLv2 (bundle))
        print ("uri        " + description.fileOrIdentifier);

    print ("name       " + description.name);
    print ("vendor     " + description.manufacturerName);
    print ("version    " + description.version);
    print ("category   " + description.category);
    print ("tail       " + juce::String (plugin->getTailLengthSeconds()) + " s");
    print ("latency    " + juce::String (plugin->getLatencySamples()) + " samples");

    const Vst3Module module (bundle);

    if (module.isOpen())
    {
        print ("");
        print ("factory classes (" + juce::String (module.getClasses().size()) + ")");

        for (const auto& c : module.getClasses())
            print ("  " + formatClassID (c.classID) + "  " + c.category.paddedRight (' ', 28)
                   + "\"" + c.subCategories + "\"  " + c.name + ", " + c.vendor + " " + c.version + ", " + c.sdkVersion);
    }

    print ("");
    print ("bus layouts accepted");

    using Set = juce::AudioChannelSet;
    const std::pair<Set, Set> candidates[] { { Set::mono(), Set::mono() },
                                             { Set::stereo(), Set::stereo() },
                                             { Set::mono(), Set::stereo() },
                                             { Set::stereo(), Set::mono() },
                                             { Set::create5point1(), Set::create5point1() } };

    for (const auto& [in, out] : candidates)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);

        print ("  " + describeLayout (layout).paddedRight (' ', 32)
               + (plugin->checkBusesLayoutSupported (layout) ? "yes" : "no"));
    }

    print ("");
    print ("parameters (" + juce::String (plugin->getParameters().size()) + ")");
    print ("  #  name        unit  default       normalised");

    for (auto* param : plugin->getParameters())
    {
        const auto defaultValue = param->getDefaultValue();
        print ("  " + juce::String (param->getParameterIndex()).paddedRight (' ', 3)
               + param->getName (64).paddedRight (' ', 12)
               + param->getLabel().paddedRight (' ', 6)
               + param->getText (defaultValue, 64).paddedRight (' ', 14)
               + juce::String (defaultValue, 4));
    }

    // An LV2 host lists presets in an order of its own: number them as the
    // plugin does (and as --program takes them).
    auto programs = PluginHost::isLv2 (bundle) ? PluginHost::lv2ProgramNames (bundle) : juce::StringArray();

    if (programs.size() != plugin->getNumPrograms())
    {
        programs.clear();

        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.add (plugin->getProgramName (i));
    }

    print ("");
    print ("programs (" + juce::String (programs.size()) + ")");

    for (int i = 0; i < programs.size(); ++i)
        print ("  " + juce::String (i) + "  " + programs[i]);

    return 0;
}
