/*
 * Generates the Turtle text of the plug-in's LV2 bundle as four files: the manifest that names the
 * plugin, the UI and the presets; dsp.ttl with the port groups and every port; presets.ttl with
 * each program's parameter values; and ui.ttl with the UI's features and port notifications. Each
 * generator starts from the shared prefix block and builds statements by streaming into a
 * juce::String. The helpers number, plain and quoted format values so that they read back as
 * written. presets switches the processor through its programs, so calling describe changes the
 * processor's current program.
 */
#include "plugin/lv2/Lv2Description.h"

#include "plugin/Params.h"
#include "plugin/lv2/Lv2Plugin.h"
#include "plugin/lv2/Lv2PortParameters.h"
#include "plugin/lv2/Lv2Uris.h"

#include <array>
#include <charconv>
#include <cmath>

namespace Lv2Description
{

namespace
{
    // Every generated file begins with this block, so any prefix that a statement below uses must
    // be declared here.
    const char* const prefixes =
        "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
        "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
        "\n";

    /** A number as a Turtle decimal that reads back as the same float: the
        shortest such text, never an integer (hosts take an integer's bytes
        for a float's when they apply a preset). */
    juce::String number (float value)
    {
        std::array<char, 32> text {};
        // With a format but no precision, to_chars writes the shortest fixed-notation text that
        // reads back as the same float: 0.1f gives "0.1", and 2.0f gives "2", which then gets ".0"
        // appended.
        const auto result = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed);
        const juce::String digits (text.data(), static_cast<size_t> (result.ptr - text.data()));
        return digits.containsChar ('.') ? digits : digits + ".0";
    }

    /** A parameter's plain value to the decimals of its step, at least one (a
        value read back from the parameter is within rounding of one). */
    juce::String plain (float step, float value)
    {
        // A step of zero, a negative step or NaN gives no number of decimals, so the shortest
        // exact text is used instead.
        if (! (step > 0.0f))
            return number (value);

        // The decimals follow the step: 0.5 gives ceil (0.30) = 1, and 1 or more gives 0 or less,
        // which is raised to 1. The float 0.01f lies just below 0.01, so -log10 of it is just
        // above 2, and the small offset keeps the result at 2 rather than 3.
        const auto decimals = juce::jmax (1, static_cast<int> (std::ceil (-std::log10 (step) - 1.0e-6)));
        return juce::String (value, decimals);
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are escaped before quotes; the other order would double the backslash that
        // is added in front of each quote.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String uri (const juce::String& text) { return "<" + text + ">"; }

    // Preset URIs count from 1, so program 0 becomes the prefix followed by "1".
    juce::String presetUri (int index) { return Lv2Uris::presetPrefix + juce::String (index + 1); }

    // The text is the inside of one lv2:port blank node, and dsp joins these bodies with "] , [",
    // so no body ends with a period.
    juce::String parameterPort (std::uint32_t index, const Params::Info& p)
    {
        juce::String t;
        t << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          << "\t\tlv2:index " << static_cast<int> (index) << " ;\n";

        if (index == Lv2Ports::enabled)
        {
            // The plug-in's bypass, as the host's switch: 1 while the effect runs.
            t << "\t\tlv2:symbol " << quoted (Lv2Ports::enabledSymbol) << " ;\n"
              << "\t\tlv2:name " << quoted (Lv2Ports::enabledName) << " ;\n"
              << "\t\tlv2:designation lv2:enabled ;\n"
              << "\t\tlv2:default " << number (Lv2Ports::portValueOf (index, p.defaultValue)) << " ;\n"
              << "\t\tlv2:minimum 0.0 ;\n"
              << "\t\tlv2:maximum 1.0 ;\n"
              << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional ;\n";
            // The enabled port returns early and takes none of the unit, designation or
            // logarithmic lines below.
            return t;
        }

        // The default is rounded to the decimals of the step, while the bounds use the shortest
        // exact text.
        t << "\t\tlv2:symbol " << quoted (p.id) << " ;\n"
          << "\t\tlv2:name " << quoted (p.name) << " ;\n"
          << "\t\tlv2:default " << plain (p.step, p.defaultValue) << " ;\n"
          << "\t\tlv2:minimum " << number (p.minimum) << " ;\n"
          << "\t\tlv2:maximum " << number (p.maximum) << " ;\n";

        // A null unit or designation leaves its line out; a non-null one is pasted as it stands
        // after the units: or param: prefix.
        if (p.unit != nullptr)
            t << "\t\tunits:unit units:" << p.unit << " ;\n";

        if (p.designation != nullptr)
            t << "\t\tlv2:designation param:" << p.designation << " ;\n";

        // A skewed range gives the low end more of the knob: hosts' controls do the same on a log scale.
        if (p.skew < 1.0f && p.minimum > 0.0f)
            t << "\t\tlv2:portProperty pprop:logarithmic ;\n";

        return t;
    }

    // Every output control port carries a unit. The latency port alone gets the latency
    // designation and is marked as integer and kept off the GUI.
    juce::String outputPort (const Lv2Ports::OutputPort& port)
    {
        juce::String t;
        t << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
          << "\t\tlv2:index " << static_cast<int> (port.index) << " ;\n"
          << "\t\tlv2:symbol " << quoted (port.symbol) << " ;\n"
          << "\t\tlv2:name " << quoted (port.name) << " ;\n"
          << "\t\tlv2:minimum " << number (port.minimum) << " ;\n"
          << "\t\tlv2:maximum " << number (port.maximum) << " ;\n"
          << "\t\tunits:unit units:" << port.unit << " ;\n";

        if (port.index == Lv2Ports::latency)
            t << "\t\tlv2:designation lv2:latency ;\n"
              << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n";
        else
            t << "\t\tlv2:portProperty lv2:connectionOptional ;\n";

        return t;
    }

    juce::String audioPort (std::uint32_t index)
    {
        // An index below outputLeft counts as an input, and the symbol and name arrays are read at
        // the port index itself.
        const auto isInput = index < Lv2Ports::outputLeft;
        const auto isLeft = index == Lv2Ports::inputLeft || index == Lv2Ports::outputLeft;
        juce::String t;
        t << "\t\ta " << (isInput ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
          << "\t\tlv2:index " << static_cast<int> (index) << " ;\n"
          << "\t\tlv2:symbol " << quoted (Lv2Ports::audioSymbols[index]) << " ;\n"
          << "\t\tlv2:name " << quoted (Lv2Ports::audioNames[index]) << " ;\n"
          << "\t\tpg:group " << (isInput ? "<urn:zuv:knar#input>" : "<urn:zuv:knar#output>") << " ;\n"
          << "\t\tlv2:designation " << (isLeft ? "pg:left" : "pg:right") << " ;\n";
        return t;
    }

    // Besides the plugin and the UI, each program is listed here as a pset:Preset, with the same
    // label and URI as in presets.ttl and an rdfs:seeAlso that points there.
    juce::String manifest (juce::AudioProcessor& processor, const juce::String& binary)
    {
        juce::String t (prefixes);
        t << uri (Lv2Uris::plugin) << "\n"
          << "\ta lv2:Plugin ;\n"
          << "\tlv2:binary " << uri (binary) << " ;\n"
          << "\trdfs:seeAlso <dsp.ttl> , <presets.ttl> .\n\n"
          << uri (Lv2Uris::ui) << "\n"
          << "\ta ui:X11UI ;\n"
          << "\tlv2:binary " << uri (binary) << " ;\n"
          << "\trdfs:seeAlso <ui.ttl> .\n";

        for (int i = 0; i < processor.getNumPrograms(); ++i)
            t << "\n" << uri (presetUri (i)) << "\n"
              << "\ta pset:Preset ;\n"
              << "\tlv2:appliesTo " << uri (Lv2Uris::plugin) << " ;\n"
              << "\trdfs:label " << quoted (processor.getProgramName (i)) << " ;\n"
              << "\trdfs:seeAlso <presets.ttl> .\n";

        return t;
    }

    juce::String dsp (juce::AudioProcessor& processor)
    {
        juce::String t (prefixes);
        t << "<urn:zuv:knar#input>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:symbol \"input\" ;\n\tlv2:name \"Input\" .\n\n"
          << "<urn:zuv:knar#output>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:symbol \"output\" ;\n\tlv2:name \"Output\" .\n\n"
          << uri (Lv2Uris::plugin) << "\n"
          << "\ta lv2:Plugin , lv2:CompressorPlugin ;\n"
          << "\tdoap:name " << quoted (processor.getName()) << " ;\n"
          << "\tdoap:maintainer [ a foaf:Organization ; foaf:name \"ZUV Audio\" ] ;\n"
          << "\tdoap:release [ a doap:Version ; doap:revision " << quoted (KNAR_VERSION_STRING) << " ] ;\n"
          << "\tlv2:minorVersion " << minorVersion << " ;\n"
          << "\tlv2:microVersion " << microVersion << " ;\n"
          << "\tlv2:optionalFeature lv2:hardRTCapable , bufs:boundedBlockLength , opts:options , urid:map , log:log ;\n"
          << "\topts:supportedOption bufs:maxBlockLength ;\n"
          << "\tlv2:extensionData state:interface ;\n"
          << "\tui:ui " << uri (Lv2Uris::ui) << " ;\n"
          << "\tpg:mainInput <urn:zuv:knar#input> ;\n"
          << "\tpg:mainOutput <urn:zuv:knar#output> ;\n"
          << "\tlv2:port [\n";

        // The ports are collected in order: the audio ports from inputLeft to outputRight, then
        // one port per parameter, then the output ports. The joined list is closed with "] .",
        // which ends the plugin's statement.
        juce::StringArray ports;

        for (std::uint32_t i = Lv2Ports::inputLeft; i <= Lv2Ports::outputRight; ++i)
            ports.add (audioPort (i));

        // Entry i of Params::all becomes port firstParameter + i, so the order of Params::all sets
        // the parameter ports' indices.
        for (std::uint32_t i = 0; i < Lv2Ports::numParameterPorts; ++i)
            ports.add (parameterPort (Lv2Ports::firstParameter + i, Params::all[i]));

        for (const auto& port : Lv2Ports::outputPorts)
            ports.add (outputPort (port));

        t << ports.joinIntoString ("\t] , [\n") << "\t] .\n";
        return t;
    }

    juce::String presets (juce::AudioProcessor& processor)
    {
        // Each program is made current in turn and its values are read back from the parameters,
        // so the processor is left on the last program.
        const auto parameters = Lv2Ports::parametersOf (processor);
        juce::String t (prefixes);

        for (int i = 0; i < processor.getNumPrograms(); ++i)
        {
            // The values a program gives, read back from the parameters.
            processor.setCurrentProgram (i);
            juce::StringArray shown, values;

            // The last entry of parameters is left out of every preset, and null entries are
            // skipped.
            for (size_t p = 0; p + 1 < parameters.size(); ++p)
            {
                const auto* parameter = parameters[p];

                if (parameter == nullptr)
                    continue;

                // The plain value goes into pset:value, rounded to the decimals of the parameter's
                // interval. The shown text pairs each ID with its value text and label for the
                // preset's comment, and the trim drops the trailing space when the label is empty.
                const auto value = parameter->convertFrom0to1 (parameter->getValue());
                shown.add (parameter->getParameterID() + " " + (parameter->getCurrentValueAsText() + " " + parameter->getLabel()).trim());
                values.add ("\t\tlv2:symbol " + quoted (parameter->getParameterID()) + " ;\n\t\tpset:value " + plain (parameter->getNormalisableRange().interval, value) + " ;\n");
            }

            // Each preset also records its program index as state under programUri, as an xsd:int
            // literal.
            t << uri (presetUri (i)) << "\n"
              << "\ta pset:Preset ;\n"
              << "\tlv2:appliesTo " << uri (Lv2Uris::plugin) << " ;\n"
              << "\trdfs:label " << quoted (processor.getProgramName (i)) << " ;\n"
              << "\trdfs:comment " << quoted (processor.getName() + " factory preset: " + shown.joinIntoString (", ")) << " ;\n"
              << "\tlv2:port [\n" << values.joinIntoString ("\t] , [\n") << "\t] ;\n"
              << "\tstate:state [ " << uri (Lv2Plugin::programUri()) << " \"" << i << "\"^^xsd:int ] .\n\n";
        }

        return t;
    }

    juce::String ui()
    {
        juce::String t (prefixes);
        t << uri (Lv2Uris::ui) << "\n"
          << "\ta ui:X11UI ;\n"
          << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
          << "\tlv2:optionalFeature ui:touch , ui:resize , ui:noUserResize , opts:options , urid:map ;\n"
          << "\topts:supportedOption ui:scaleFactor ;\n"
          << "\tlv2:extensionData ui:idleInterface , opts:interface ;\n"
          << "\tui:portNotification [\n";

        juce::StringArray notifications;

        // The UI is sent every output port except latency, as single floats.
        for (const auto& port : Lv2Ports::outputPorts)
            if (port.index != Lv2Ports::latency)
                notifications.add ("\t\tui:plugin " + uri (Lv2Uris::plugin) + " ;\n\t\tlv2:symbol " + quoted (port.symbol)
                                   + " ;\n\t\tui:protocol ui:floatProtocol ;\n");

        t << notifications.joinIntoString ("\t] , [\n") << "\t] .\n";
        return t;
    }
}

std::vector<File> describe (juce::AudioProcessor& processor, const juce::String& binaryName)
{
    // The binary name is escaped for the <...> URIs of the manifest; false escapes it as a path
    // rather than as a query parameter.
    const auto binary = juce::URL::addEscapeChars (binaryName, false);
    return { { "manifest.ttl", manifest (processor, binary) },
             { "dsp.ttl", dsp (processor) },
             { "presets.ttl", presets (processor) },
             { "ui.ttl", ui() } };
}

} // namespace Lv2Description
