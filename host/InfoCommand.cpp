/*
 * Loads one plugin bundle (VST3, LV2 or CLAP) and reports what a host sees of it, either as
 * aligned text or as a single JSON object on standard output. runInfoCommand parses the arguments,
 * chooses the bundle (the installed default or a path taken from the working directory) and hands
 * it to printText or printJson. printText loads one instance through PluginHost at 48000 Hz and
 * 512 samples, and passes a CLAP instance to printClap instead. printJson loads two instances: a
 * fresh one for the description and buses, and a HostedPlugin prepared for stereo for the
 * parameters by ID and the program names. It also builds a KnarProcessor of its own, which
 * supplies the parameter ranges and the editor's layout.
 */
#include "host/InfoCommand.h"

#include "host/CommandLine.h"
#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/Vst3Module.h"
#include "plugin/Presets.h"

#if KNAR_CLAP_HOSTING
 #include "host/ClapPluginInstance.h"
#endif

#include "plugin/PluginProcessor.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#if JUCE_PLUGINHOST_LV2
 // JUCE's hosting carries lilv, built into this program (not a DLL on Windows).
 #define LILV_STATIC 1
 #include <lilv/lilv.h>
#endif

namespace
{
    // Every report line goes through here, so the text and JSON reports both end up on standard
    // output only.
    void print (const juce::String& line)
    {
        std::cout << line << '\n';
    }

    // Writes the message to standard error with the "knar: " prefix and returns `status` so
    // callers can `return fail (...)`. runInfoCommand uses 2 for usage errors and 1 for a bundle
    // that cannot be found or loaded.
    int fail (const juce::String& message, int status)
    {
        std::cerr << "knar: " << message << '\n';
        return status;
    }

    // Describes the main buses only, as the input set's description and the output set's
    // description joined by " -> ".
    juce::String describeLayout (const juce::AudioProcessor::BusesLayout& layout)
    {
        return layout.getMainInputChannelSet().getDescription() + " -> "
               + layout.getMainOutputChannelSet().getDescription();
    }

    // Splits a 32-character hex class ID into four groups of 8, taking characters 0–7, 8–15, 16–23
    // and then everything from 24 on. A shorter string yields short or empty groups, because
    // JUCE's substring clamps to the string's length.
    juce::String formatClassID (const juce::String& hex)
    {
        return hex.substring (0, 8) + "-" + hex.substring (8, 16) + "-" + hex.substring (16, 24) + "-" + hex.substring (24);
    }

   #if KNAR_CLAP_HOSTING
    /** A column `width` wide, at least one space after the text. */
    juce::String column (const juce::String& text, int width)
    {
        // Pads to `width - 1` and then adds one space, so text as long as the column still stays
        // separated from the next. Longer text is not cut and pushes the following columns right.
        // For example, column ("id 3", 14) gives "id 3", nine spaces, then one more, making 14
        // characters.
        return text.paddedRight (' ', width - 1) + " ";
    }

    // Yields an empty string when no known flag is set; printClap relies on that to decide whether
    // to put a comma before the in-place text.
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
        // Each per-voice row ORs four flags together, so any one of them, or several, produces the
        // single word "automatable per voice" (or "modulatable per voice") just once.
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

        // Walks the table rather than the bits, so the words always come out in table order.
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

        // The latency is the plug-in's to say once active: knar's host has
        // activated it at 48 kHz as it loaded it.
        print ("latency    " + juce::String (plugin.getLatencySamples()) + " samples (activated at 48000 Hz)");

        // Inputs are printed first, then outputs, each under its own heading with its port count.
        for (const auto isInput : { true, false })
        {
            const auto& ports = plugin.getAudioPorts (isInput);
            print ("");
            print (juce::String (isInput ? "audio inputs" : "audio outputs") + " (" + juce::String (ports.size()) + ")");

            for (const auto& port : ports)
            {
                auto flags = portFlagsText (port.flags);

                // CLAP_INVALID_ID marks a port with no in-place partner. Otherwise the partner's
                // id is appended, with a comma only if some flag text already precedes it.
                if (port.inPlacePair != CLAP_INVALID_ID)
                    flags += (flags.isEmpty() ? "" : ", ") + juce::String ("in place with ") + juce::String (port.inPlacePair);

                // trimEnd removes the padding that the last column leaves when the flags text is
                // empty.
                print (("  " + column ("id " + juce::String (port.id), 14) + column (port.name, 16)
                        + column (juce::String (port.channels) + " ch", 6) + column (port.type.isEmpty() ? "-" : port.type, 8) + flags).trimEnd());
            }
        }

        // An empty optional is reported as "none", since the plugin offers no note-ports
        // extension.
        const auto notePorts = plugin.getNotePortCounts();
        print ("");
        print (notePorts.has_value() ? "note ports: " + juce::String (notePorts->first) + " in, " + juce::String (notePorts->second) + " out"
                                     : juce::String ("note ports: none (no clap.note-ports)"));

        const auto& parameters = plugin.getClapParameters();
        print ("");
        print ("parameters (" + juce::String (parameters.size()) + ")");
        print ("  " + column ("id", 12) + column ("name", 12) + column ("min", 10) + column ("max", 10) + column ("default", 10)
               + column ("default text", 14) + "flags");

        // Min, max and default are CLAP's raw plain values. The default's text comes from the
        // plug-in's own textFor, so both forms appear side by side.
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

        // Numbered from 0 in table order, the same numbers that --program takes.
        for (size_t i = 0; i < presets.size(); ++i)
            print ("  " + juce::String (i) + "  " + presets[i].name);
    }
   #endif

    using Set = juce::AudioChannelSet;

    /** The layouts knar asks a bundle about, main input -> main output. */
    const std::array<std::pair<Set, Set>, 5>& candidateLayouts()
    {
        // Built once, on first use, because it is static. This order is the order in which both
        // the text and the JSON reports list the layouts.
        static const std::array<std::pair<Set, Set>, 5> candidates { { { Set::mono(), Set::mono() },
                                                                       { Set::stereo(), Set::stereo() },
                                                                       { Set::mono(), Set::stereo() },
                                                                       { Set::stereo(), Set::mono() },
                                                                       { Set::create5point1(), Set::create5point1() } } };
        return candidates;
    }

    // Builds a layout of exactly one input and one output bus, so only main-bus support is asked
    // about.
    juce::AudioProcessor::BusesLayout layoutOf (const std::pair<Set, Set>& candidate)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (candidate.first);
        layout.outputBuses.add (candidate.second);
        return layout;
    }

    /** An LV2 host lists presets in an order of its own: number them as the
        plugin does (and as --program takes them). */
    juce::StringArray programNames (const juce::File& bundle, juce::AudioPluginInstance& plugin)
    {
        // Manifest names are used only when their count matches the instance's program count.
        // Otherwise the host's own names are used, in the host's order: if the manifest gave 10
        // names and the host reported 12 programs, the 12 host names would be printed.
        auto programs = PluginHost::isLv2 (bundle) ? PluginHost::lv2ProgramNames (bundle) : juce::StringArray();

        if (programs.size() != plugin.getNumPrograms())
        {
            programs.clear();

            for (int i = 0; i < plugin.getNumPrograms(); ++i)
                programs.add (plugin.getProgramName (i));
        }

        return programs;
    }

    //==============================================================================
    int printText (const juce::File& bundle)
    {
        PluginHost host;
        juce::String error;
        // Loads at 48000 Hz with 512-sample blocks. A failed load leaves the reason in `error`.
        auto plugin = host.load (bundle, 48000.0, 512, error);

        if (plugin == nullptr)
            return fail (error, 1);

       #if KNAR_CLAP_HOSTING
        // A CLAP instance gets its own report and returns here, so everything below describes a
        // VST3 or an LV2.
        if (auto* clap = dynamic_cast<ClapPluginInstance*> (plugin.get()))
        {
            printClap (bundle, *clap);
            return 0;
        }
       #endif

        const auto description = plugin->getPluginDescription();

        print ("bundle     " + bundle.getFullPathName());
        print ("format     " + description.pluginFormatName);

        // The URI line appears only for LV2 bundles, where fileOrIdentifier carries the plugin's
        // URI.
        if (PluginHost::isLv2 (bundle))
            print ("uri        " + description.fileOrIdentifier);

        print ("name       " + description.name);
        print ("vendor     " + description.manufacturerName);
        print ("version    " + description.version);
        print ("category   " + description.category);
        print ("tail       " + juce::String (plugin->getTailLengthSeconds()) + " s");
        print ("latency    " + juce::String (plugin->getLatencySamples()) + " samples");

        // Reads the bundle's factory classes directly. When the module does not open, the whole
        // factory section is left out.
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

        // Each candidate is only asked about through checkBusesLayoutSupported, so the instance's
        // current layout stays as loaded.
        for (const auto& candidate : candidateLayouts())
        {
            const auto layout = layoutOf (candidate);
            print ("  " + describeLayout (layout).paddedRight (' ', 32) + (plugin->checkBusesLayoutSupported (layout) ? "yes" : "no"));
        }

        print ("");
        print ("parameters (" + juce::String (plugin->getParameters().size()) + ")");
        // The header's column widths match the padding below: 3, 12, 6 and 14 characters, followed
        // by the normalised value.
        print ("  #  name        unit  default       normalised");

        for (auto* param : plugin->getParameters())
        {
            // The default is normalised 0–1. getText turns it into the plugin's own display text,
            // and the raw value follows, printed to four decimals.
            const auto defaultValue = param->getDefaultValue();
            print ("  " + juce::String (param->getParameterIndex()).paddedRight (' ', 3)
                   + param->getName (64).paddedRight (' ', 12)
                   + param->getLabel().paddedRight (' ', 6)
                   + param->getText (defaultValue, 64).paddedRight (' ', 14)
                   + juce::String (defaultValue, 4));
        }

        const auto programs = programNames (bundle, *plugin);
        print ("");
        print ("programs (" + juce::String (programs.size()) + ")");

        for (int i = 0; i < programs.size(); ++i)
            print ("  " + juce::String (i) + "  " + programs[i]);

        return 0;
    }

    //==============================================================================
    /** A float of the plugin's (a range end, a step) as the decimal it was
        written as: 0.1f is 0.1 in the JSON, not 0.10000000149. */
    double decimal (float value)
    {
        // "%.7g" keeps seven significant digits, and strtod reads them back as a double. For
        // example, 0.1f (0.100000001490116 as a double) prints as "0.1" and becomes the double
        // 0.1.
        char text[32];
        std::snprintf (text, sizeof (text), "%.7g", static_cast<double> (value));
        return std::strtod (text, nullptr);
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The var holds the DynamicObject by reference count, so the raw `new` is owned once it is
        // wrapped. Properties are set in list order, and a repeated name would overwrite the
        // earlier one.
        auto* result = new juce::DynamicObject();

        for (const auto& [name, value] : properties)
            result->setProperty (name, value);

        return juce::var (result);
    }

    juce::var boundsOf (juce::Rectangle<int> r)
    {
        return object ({ { "x", r.getX() }, { "y", r.getY() }, { "width", r.getWidth() }, { "height", r.getHeight() } });
    }

    /** The hosted parameters, in the host's order: what a host shows of each
        (index, name, unit, the default's text) and, for the plugin's own, its
        ID and plain range. The range (step and skew among it) is the plugin's
        definition, which no host interface carries; the default is the plain
        value the loaded bundle's fresh instance holds. */
    juce::var parametersOf (HostedPlugin& hosted, KnarProcessor& definitions)
    {
        juce::Array<juce::var> result;
        auto& plugin = hosted.getInstance();

        for (auto* param : plugin.getParameters())
        {
            // Every entry carries these host-visible fields. The fields below are added only when
            // the parameter can be identified.
            const auto normalised = param->getDefaultValue();
            auto entry = object ({ { "index", param->getParameterIndex() },
                                   { "name", param->getName (64) },
                                   { "label", param->getLabel() },
                                   { "defaultNormalised", decimal (normalised) },
                                   { "defaultText", param->getText (normalised, 64) } });

            // Only parameters that carry a host ID get "hostId". Others keep just the host-visible
            // fields.
            if (auto* withID = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            {
                // JUCE's LV2 hosting names a control port's parameter "sym:" and its symbol.
                const auto hostID = withID->getParameterID();
                entry.getDynamicObject()->setProperty ("hostId", hostID);

                // For an LV2, the port symbol is whatever follows "sym:", so "sym:x" gives "x".
                // IDs without that prefix get no symbol.
                if (hosted.isLv2() && hostID.startsWith ("sym:"))
                    entry.getDynamicObject()->setProperty ("symbol", hostID.fromFirstOccurrenceOf ("sym:", false, false));
            }

            // Scans every plugin ID for the one whose hosted parameter is this parameter. A
            // parameter no ID maps to gets no ID or range fields.
            for (const auto& id : HostedPlugin::parameterIDs())
            {
                if (hosted.findParameter (id) != param)
                    continue;

                // The range comes from the locally built KnarProcessor's definition, not from the
                // host. This relies on every ID in parameterIDs existing in its apvts.
                auto* definition = definitions.apvts.getParameter (id);
                const auto& range = definition->getNormalisableRange();
                auto* properties = entry.getDynamicObject();
                properties->setProperty ("id", id);
                properties->setProperty ("min", decimal (range.start));
                properties->setProperty ("max", decimal (range.end));
                properties->setProperty ("step", decimal (range.interval));
                properties->setProperty ("skew", decimal (range.skew));
                // The default is the hosted instance's current plain value, narrowed to float so
                // that decimal prints it in its short form.
                properties->setProperty ("default", decimal (static_cast<float> (hosted.getPlainValue (id))));
                properties->setProperty ("boolean", dynamic_cast<juce::AudioParameterBool*> (definition) != nullptr);
            }

            result.add (entry);
        }

        return result;
    }

    /** An LV2's control input ports as lilv, the reference LV2 host library,
        reads them from the bundle: what an LV2 host shows by their names (the
        enabled port among them, which JUCE's hosting presents inverted as the
        plugin's bypass). Empty without LV2 hosting. */
    juce::var lv2PortsOf (const juce::File& bundle, const juce::String& uri)
    {
        juce::Array<juce::var> ports;
       #if JUCE_PLUGINHOST_LV2
        // A world of its own is created and freed within this call, so the port list is read from
        // the bundle independently of JUCE's hosting.
        auto* world = lilv_world_new();
        // A trailing slash is added because LV2 bundle URIs name directories and must end in one.
        auto* bundleNode = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleNode);
        auto* uriNode = lilv_new_uri (world, uri.toRawUTF8());
        auto* inputClass = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#InputPort");
        auto* controlClass = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#ControlPort");

        if (const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode))
        {
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);

                // Audio ports and output ports are skipped: only ports that are both input and
                // control are listed.
                if (! lilv_port_is_a (plugin, port, inputClass) || ! lilv_port_is_a (plugin, port, controlClass))
                    continue;

                // The name and range nodes are new copies owned here, freed below. The symbol node
                // stays lilv's, so it is not freed.
                LilvNode* name = lilv_port_get_name (plugin, port);
                LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);

                // A missing range value becomes a void var, which the JSON writer emits as null.
                auto number = [] (const LilvNode* node) { return node != nullptr ? juce::var (decimal (lilv_node_as_float (node))) : juce::var(); };
                ports.add (object ({ { "index", static_cast<int> (i) },
                                     { "symbol", juce::String::fromUTF8 (lilv_node_as_string (lilv_port_get_symbol (plugin, port))) },
                                     { "name", name != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (name)) : juce::String() },
                                     { "min", number (minimum) },
                                     { "max", number (maximum) },
                                     { "default", number (defaultValue) } }));

                for (auto* node : { name, defaultValue, minimum, maximum })
                    lilv_node_free (node);
            }
        }

        for (auto* node : { bundleNode, uriNode, inputClass, controlClass })
            lilv_node_free (node);

        lilv_world_free (world);
       #else
        juce::ignoreUnused (bundle, uri);
       #endif
        return ports;
    }

    // Each bus's channel count is taken from its default layout, not whatever layout is current.
    juce::var busesOf (juce::AudioPluginInstance& plugin)
    {
        juce::Array<juce::var> inputs, outputs, layouts;

        for (auto isInput : { true, false })
            for (int i = 0; i < plugin.getBusCount (isInput); ++i)
                if (auto* bus = plugin.getBus (isInput, i))
                    (isInput ? inputs : outputs).add (object ({ { "name", bus->getName() },
                                                                { "channels", bus->getDefaultLayout().size() } }));

        for (const auto& candidate : candidateLayouts())
        {
            const auto& [in, out] = candidate;
            // Each candidate gives both sides' description and channel count, and whether the
            // fresh instance accepts it.
            layouts.add (object ({ { "input", in.getDescription() }, { "inputChannels", in.size() },
                                   { "output", out.getDescription() }, { "outputChannels", out.size() },
                                   { "accepted", plugin.checkBusesLayoutSupported (layoutOf (candidate)) } }));
        }

        return object ({ { "inputs", inputs }, { "outputs", outputs }, { "layouts", layouts } });
    }

    /** The editor's size and its controls in its own pixels, as the plugin
        lays them out (the same code draws the VST3's and the LV2's editor):
        each child by its component ID (a parameter's ID for the controls bound
        to one) and role; a knob's dial, the area its drag turns; the preset
        selector's menu, which opens under it, border and rows in pixels. */
    juce::var editorOf (KnarProcessor& processor)
    {
        // The editor is created from the local KnarProcessor, not the hosted instance, and
        // destroyed on return. Only its direct children are reported.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Array<juce::var> components;

        for (auto* child : editor->getChildren())
        {
            const auto id = child->getComponentID();
            auto entry = object ({ { "id", id }, { "bounds", boundsOf (child->getBounds()) } });
            auto* properties = entry.getDynamicObject();

            // A component whose ID is also a parameter ID is marked as bound to that parameter.
            if (processor.apvts.getParameter (id) != nullptr)
                properties->setProperty ("parameter", id);

            if (auto* knob = dynamic_cast<zuv::ui::LabeledKnob*> (child))
            {
                properties->setProperty ("role", "knob");

                for (auto* part : knob->getChildren())
                {
                    if (auto* slider = dynamic_cast<juce::Slider*> (part))
                    {
                        // The look-and-feel gives the dial's area in the slider's own coordinates.
                        // getLocalArea converts it into the editor's coordinates.
                        const auto dial = slider->getLookAndFeel().getSliderLayout (*slider).sliderBounds;
                        properties->setProperty ("dial", boundsOf (editor->getLocalArea (slider, dial)));
                    }
                    else if (auto* caption = dynamic_cast<juce::Label*> (part))
                    {
                        properties->setProperty ("text", caption->getText());
                    }
                }
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // ComboBox's menu asks for rows as high as the box's text, at
                // the box's left edge, right under it.
                auto rowHeight = box->getHeight();

                // If the box has a Label child, that label's height replaces the box's height as
                // the row height asked for.
                for (auto* part : box->getChildren())
                    if (auto* text = dynamic_cast<juce::Label*> (part))
                        rowHeight = text->getHeight();

                juce::Array<juce::var> items;
                int width = 0, height = 0;

                for (int i = 0; i < box->getNumItems(); ++i)
                {
                    items.add (box->getItemText (i));
                    // Overwrites `width` and `height` on each call, so the reported row height is
                    // the last item's. With no items, it stays 0.
                    box->getLookAndFeel().getIdealPopupMenuItemSize (box->getItemText (i), false, rowHeight, width, height);
                }

                properties->setProperty ("role", "selector");
                properties->setProperty ("menu", object ({ { "border", box->getLookAndFeel().getPopupMenuBorderSize() },
                                                           { "rowHeight", height },
                                                           { "items", items } }));
            }
            else if (auto* button = dynamic_cast<juce::Button*> (child))
            {
                properties->setProperty ("role", "button");
                properties->setProperty ("text", button->getButtonText());
            }
            else if (dynamic_cast<zuv::ui::MeterComponent*> (child) != nullptr)
            {
                properties->setProperty ("role", "meter");
            }

            components.add (entry);
        }

        return object ({ { "width", editor->getWidth() }, { "height", editor->getHeight() }, { "components", components } });
    }

    int printJson (const juce::File& bundle)
    {
        // A fresh instance for what the text shows (a prepared one accepts any
        // layout); one prepared for stereo, as knar's verbs load it, for the
        // parameters by their IDs.
        PluginHost host;
        juce::String error;
        // The stereo HostedPlugin is loaded only if the fresh load succeeded. Either way, `error`
        // holds the reason from whichever load failed, and the null check below covers both.
        auto fresh = host.load (bundle, 48000.0, 512, error);
        auto hosted = fresh != nullptr ? HostedPlugin::load (bundle, 48000.0, 512, 2, error) : nullptr;

        if (hosted == nullptr)
            return fail (error, 1);

        auto& plugin = *fresh;
        const auto description = plugin.getPluginDescription();
        // Constructed in this program, it supplies the parameter definitions and the editor
        // layout; it is not the hosted bundle.
        KnarProcessor definitions;

        juce::Array<juce::var> programs;

        // As --program numbers them (of a CLAP, which has no programs, the
        // factory presets that knar applies).
        for (const auto& name : hosted->getProgramNames())
            programs.add (name);

        auto facts = object ({ { "bundle", bundle.getFullPathName() },
                               { "format", description.pluginFormatName },
                               { "name", description.name },
                               { "vendor", description.manufacturerName },
                               { "version", description.version },
                               { "category", description.category },
                               { "tailSeconds", plugin.getTailLengthSeconds() },
                               { "latencySamples", plugin.getLatencySamples() } });

        if (PluginHost::isLv2 (bundle))
        {
            facts.getDynamicObject()->setProperty ("uri", description.fileOrIdentifier);
            facts.getDynamicObject()->setProperty ("ports", lv2PortsOf (bundle, description.fileOrIdentifier));
        }

        // Buses come from the fresh instance, and parameters from the prepared one, as the comment
        // above explains.
        facts.getDynamicObject()->setProperty ("buses", busesOf (plugin));
        facts.getDynamicObject()->setProperty ("parameters", parametersOf (*hosted, definitions));
        facts.getDynamicObject()->setProperty ("programs", programs);
        facts.getDynamicObject()->setProperty ("editor", editorOf (definitions));

        // The whole report is a single JSON value followed by a newline.
        std::cout << juce::JSON::toString (facts) << '\n';
        return 0;
    }
}

int runInfoCommand (const juce::StringArray& args)
{
    CommandLine commandLine;

    // No option takes a value; "json" is the only flag. A parse error is a usage error, status 2.
    if (auto parsed = commandLine.parse (args, {}, { "json" }); parsed.failed())
        return fail (parsed.getErrorMessage(), 2);

    // More than one positional argument is also a usage error.
    if (commandLine.getPositionals().size() > 1)
        return fail ("expected at most one bundle (knar info [PATH.vst3 | PATH.lv2 | PATH.clap] [--json])", 2);

    juce::String searched;
    const auto& positionals = commandLine.getPositionals();
    // A relative path is resolved against the working directory. With no path, `searched` receives
    // the places looked in, for the message below.
    const auto bundle = positionals.isEmpty() ? PluginHost::defaultBundle (searched)
                                              : juce::File::getCurrentWorkingDirectory().getChildFile (positionals[0]);

    // Only the default bundle is checked here. A missing explicit path falls through to the load,
    // which reports its own reason.
    if (positionals.isEmpty() && ! bundle.exists())
        return fail ("no ZUV KNAR bundle installed (looked in " + searched + ")", 1);

    // --json selects the JSON report; otherwise the text report is printed.
    return commandLine.has ("json") ? printJson (bundle) : printText (bundle);
}
