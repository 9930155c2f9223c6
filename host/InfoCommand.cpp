#include "host/InfoCommand.h"

#include "host/PluginHost.h"
#include "host/Vst3Module.h"
#include "plugin/Presets.h"

#if KNAR_CLAP_HOSTING
 #include "host/ClapPluginInstance.h"
#endif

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

   #if KNAR_CLAP_HOSTING
    /** A column `width` wide, at least one space after the text. */
    juce::String column (const juce::String& text, int width)
    {
        return text.paddedRight (' ', width - 1) + " ";
    }

    juce::String portFlagsText (std::uint32_t flags)
    {
        juce::StringArray words;

        if ((flags & CLAP_AUDIO_PORT_IS_MAIN) != 0)                     words.add ("main");
        if ((flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) != 0)             words.add ("64-bit");
        if ((flags & CLAP_AUDIO_PORT_PREFERS_64BITS) != 0)              words.add ("prefers 64-bit");
        if ((flags & CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE) != 0) words.add ("common sample size");

        return words.joinIntoString (", ");
    }

    juce::String parameterFlagsText (std::uint32_t flags)
    {
        static const std::pair<std::uint32_t, const char*> names[] {
            { CLAP_PARAM_IS_AUTOMATABLE, "automatable" }, { CLAP_PARAM_IS_MODULATABLE, "modulatable" },
            { CLAP_PARAM_IS_STEPPED, "stepped" },         { CLAP_PARAM_IS_BYPASS, "bypass" },
            { CLAP_PARAM_IS_PERIODIC, "periodic" },       { CLAP_PARAM_IS_HIDDEN, "hidden" },
            { CLAP_PARAM_IS_READONLY, "read-only" },      { CLAP_PARAM_REQUIRES_PROCESS, "requires process" },
            { CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID | CLAP_PARAM_IS_AUTOMATABLE_PER_KEY | CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL
                  | CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, "automatable per voice" },
            { CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID | CLAP_PARAM_IS_MODULATABLE_PER_KEY | CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL
                  | CLAP_PARAM_IS_MODULATABLE_PER_PORT, "modulatable per voice" },
        };

        juce::StringArray words;

        for (const auto& [flag, name] : names)
            if ((flags & flag) != 0)
                words.add (name);

        return words.joinIntoString (", ");
    }

    /** What a CLAP host sees: the descriptor, the ports, the parameters in CLAP's
        plain values and the plug-in's texts, the latency once activated. */
    void printClap (const juce::File& bundle, ClapPluginInstance& plugin)
    {
        const auto& d = plugin.getDescriptor();

        print ("bundle     " + bundle.getFullPathName());
        print ("format     CLAP " + d.clapVersion);
        print ("id         " + d.id);
        print ("name       " + d.name);
        print ("vendor     " + d.vendor);
        print ("version    " + d.version);
        print ("features   " + d.features.joinIntoString (", "));
        print ("about      " + d.description);

        // The latency is the plug-in's to say once active.
        plugin.prepareToPlay (48000.0, 512);
        print ("latency    " + juce::String (plugin.getLatencySamples()) + " samples (activated at 48000 Hz)");
        plugin.releaseResources();

        for (const auto isInput : { true, false })
        {
            const auto& ports = plugin.getAudioPorts (isInput);
            print ("");
            print (juce::String (isInput ? "audio inputs" : "audio outputs") + " (" + juce::String (ports.size()) + ")");

            for (const auto& port : ports)
            {
                auto flags = portFlagsText (port.flags);

                if (port.inPlacePair != CLAP_INVALID_ID)
                    flags += (flags.isEmpty() ? "" : ", ") + juce::String ("in place with ") + juce::String (port.inPlacePair);

                print (("  " + column ("id " + juce::String (port.id), 14) + column (port.name, 16)
                        + column (juce::String (port.channels) + " ch", 6) + column (port.type.isEmpty() ? "-" : port.type, 8) + flags).trimEnd());
            }
        }

        const auto notePorts = plugin.getNotePortCounts();
        print ("");
        print (notePorts.has_value() ? "note ports: " + juce::String (notePorts->first) + " in, " + juce::String (notePorts->second) + " out"
                                     : juce::String ("note ports: none (no clap.note-ports)"));

        const auto& parameters = plugin.getClapParameters();
        print ("");
        print ("parameters (" + juce::String (parameters.size()) + ")");
        print ("  " + column ("id", 12) + column ("name", 12) + column ("min", 10) + column ("max", 10) + column ("default", 10)
               + column ("default text", 14) + "flags");

        for (auto* param : parameters)
        {
            const auto& info = param->getInfo();
            print ("  " + column (juce::String (info.id), 12) + column (param->getName (64), 12)
                   + column (juce::String (info.min_value), 10) + column (juce::String (info.max_value), 10)
                   + column (juce::String (info.default_value), 10) + column (param->textFor (info.default_value), 14)
                   + parameterFlagsText (info.flags));
        }

        // CLAP 1.1 has no programs: knar's --program and --preset apply the
        // factory presets' values as parameter changes.
        const auto& presets = Presets::getFactoryPresets();
        print ("");
        print ("programs (none in CLAP 1.1; --program and --preset apply ZUV KNAR's " + juce::String (presets.size())
               + " factory presets' values as parameter changes)");

        for (size_t i = 0; i < presets.size(); ++i)
            print ("  " + juce::String (i) + "  " + presets[i].name);
    }
   #endif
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

   #if KNAR_CLAP_HOSTING
    if (auto* clap = dynamic_cast<ClapPluginInstance*> (plugin.get()))
    {
        printClap (bundle, *clap);
        return 0;
    }
   #endif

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
