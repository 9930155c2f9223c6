// What the reference LV2 host library, lilv, reads from a plug-in bundle:
//
//   knar_lv2_facts BUNDLE.lv2
//
// prints one fact per line, for the tests to check:
//   plugin URI | name TEXT | type CLASS-URI (one line each) | audio-in N | audio-out N
//   latency PORT-SYMBOL | enabled PORT-SYMBOL  (the host bypass port)
//   control SYMBOL in|out name=TEXT minimum=X maximum=X default=X unit=UNIT-URI|none designation=URI|none
//   patch-property URI  (a parameter offered as a patch:writable property)
//   preset LABEL
//   preset-comment LABEL = COMMENT|none
//   preset-values LABEL = SYMBOL=X ... (its port values, in port order)
//   state-interface yes|no
// Exit status 1 with a message when the bundle holds no plug-in. Only lilv is
// used: the plug-in's own code and JUCE are not involved.

#include <lilv/lilv.h>

#include <cstdio>
#include <string>
#include <vector>

#include <lv2/urid/urid.h>

namespace
{
    /** The URID map lilv needs to read a preset's state: URIs numbered in order of first use. */
    struct UridStore
    {
        std::vector<std::string> uris;

        LV2_URID map (const char* uri)
        {
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return static_cast<LV2_URID> (i + 1);

            uris.emplace_back (uri);
            return static_cast<LV2_URID> (uris.size());
        }
    } uridStore;

    /** A number as %g gives it. */
    std::string number (float value)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%g", static_cast<double> (value));
        return buffer;
    }

    std::string text (const LilvNode* node)
    {
        if (node == nullptr)
            return "none";

        if (lilv_node_is_uri (node))
            return lilv_node_as_uri (node);

        return lilv_node_as_string (node);
    }

    /** The first value of subject's predicate, as text. */
    std::string valueOf (LilvWorld* world, const LilvNode* subject, const char* predicateUri)
    {
        auto* predicate = lilv_new_uri (world, predicateUri);
        auto* value = lilv_world_get (world, subject, predicate, nullptr);
        auto result = text (value);
        lilv_node_free (value);
        lilv_node_free (predicate);
        return result;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE.lv2\n", argv[0]);
        return 2;
    }

    auto* world = lilv_world_new();
    std::string path = argv[1];

    if (path.empty() || path.back() != '/')
        path += '/';

    auto* bundle = lilv_new_file_uri (world, nullptr, path.c_str());
    lilv_world_load_bundle (world, bundle);

    const auto* plugins = lilv_world_get_all_plugins (world);

    if (lilv_plugins_size (plugins) != 1)
    {
        std::fprintf (stderr, "%s: %u plug-ins found, expected one\n", argv[1], lilv_plugins_size (plugins));
        lilv_node_free (bundle);
        lilv_world_free (world);
        return 1;
    }

    const auto* plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
    const auto* uri = lilv_plugin_get_uri (plugin);
    std::printf ("plugin %s\n", lilv_node_as_uri (uri));

    auto* name = lilv_plugin_get_name (plugin);
    std::printf ("name %s\n", text (name).c_str());
    lilv_node_free (name);

    // The classes the description gives the plug-in (a host files it under the
    // one other than lv2:Plugin; which ones it knows comes from LV2's own bundles).
    auto* rdfType = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto* types = lilv_world_find_nodes (world, uri, rdfType, nullptr);

    LILV_FOREACH (nodes, i, types)
        std::printf ("type %s\n", text (lilv_nodes_get (types, i)).c_str());

    lilv_nodes_free (types);
    lilv_node_free (rdfType);

    auto* audioPort = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    auto* inputPort = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    auto* outputPort = lilv_new_uri (world, LILV_URI_OUTPUT_PORT);
    std::printf ("audio-in %u\n", lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr));
    std::printf ("audio-out %u\n", lilv_plugin_get_num_ports_of_class (plugin, audioPort, outputPort, nullptr));

    if (lilv_plugin_has_latency (plugin))
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, lilv_plugin_get_latency_port_index (plugin));
        std::printf ("latency %s\n", text (lilv_port_get_symbol (plugin, port)).c_str());
    }

    auto* enabled = lilv_new_uri (world, LV2_CORE_PREFIX "enabled");
    if (const auto* port = lilv_plugin_get_port_by_designation (plugin, inputPort, enabled))
        std::printf ("enabled %s\n", text (lilv_port_get_symbol (plugin, port)).c_str());

    // Control ports, as hosts that offer controls read them.
    auto* controlPort = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    const auto numPorts = lilv_plugin_get_num_ports (plugin);

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);

        if (! lilv_port_is_a (plugin, port, controlPort))
            continue;

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        auto* portName = lilv_port_get_name (plugin, port);
        auto* unitPredicate = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");
        auto* designationPredicate = lilv_new_uri (world, LV2_CORE_PREFIX "designation");
        auto* units = lilv_port_get_value (plugin, port, unitPredicate);
        auto* designations = lilv_port_get_value (plugin, port, designationPredicate);

        std::printf ("control %s %s name=%s minimum=%s maximum=%s default=%s unit=%s designation=%s\n",
                     text (lilv_port_get_symbol (plugin, port)).c_str(),
                     lilv_port_is_a (plugin, port, inputPort) ? "in" : "out",
                     text (portName).c_str(), text (minimum).c_str(), text (maximum).c_str(), text (defaultValue).c_str(),
                     units != nullptr && lilv_nodes_size (units) > 0 ? text (lilv_nodes_get_first (units)).c_str() : "none",
                     designations != nullptr && lilv_nodes_size (designations) > 0 ? text (lilv_nodes_get_first (designations)).c_str() : "none");

        lilv_nodes_free (designations);
        lilv_nodes_free (units);
        lilv_node_free (designationPredicate);
        lilv_node_free (unitPredicate);
        lilv_node_free (portName);

        for (auto* node : { defaultValue, minimum, maximum })
            lilv_node_free (node);
    }

    // Parameters offered as patch properties instead of ports.
    auto* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
    auto* parameters = lilv_world_find_nodes (world, uri, writable, nullptr);

    LILV_FOREACH (nodes, i, parameters)
        std::printf ("patch-property %s\n", lilv_node_as_uri (lilv_nodes_get (parameters, i)));

    // Presets, with their labels and comments (hosts take a preset with a comment for a factory one).
    auto* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        const auto label = valueOf (world, preset, "http://www.w3.org/2000/01/rdf-schema#label");
        std::printf ("preset %s\n", label.c_str());
        std::printf ("preset-comment %s = %s\n", label.c_str(),
                     valueOf (world, preset, "http://www.w3.org/2000/01/rdf-schema#comment").c_str());

        // The port values a host applies, as lilv reads them for a state.
        LV2_URID_Map map { &uridStore, [] (LV2_URID_Map_Handle handle, const char* u)
                           { return static_cast<UridStore*> (handle)->map (u); } };

        if (auto* state = lilv_state_new_from_world (world, &map, preset))
        {
            std::string values;
            const auto addValue = [] (const char* symbol, void* out, const void* value, uint32_t size, uint32_t)
            {
                if (size == sizeof (float))
                    *static_cast<std::string*> (out) += " " + std::string (symbol) + "=" + number (*static_cast<const float*> (value));
            };

            lilv_state_restore (state, nullptr, addValue, &values, 0, nullptr);
            std::printf ("preset-values %s =%s\n", label.c_str(), values.c_str());
            lilv_state_free (state);
        }
    }

    auto* stateInterface = lilv_new_uri (world, "http://lv2plug.in/ns/ext/state#interface");
    std::printf ("state-interface %s\n", lilv_plugin_has_extension_data (plugin, stateInterface) ? "yes" : "no");

    for (auto* node : { stateInterface, presetClass, writable, enabled, controlPort, audioPort, inputPort, outputPort, bundle })
        lilv_node_free (node);

    lilv_nodes_free (presets);
    lilv_nodes_free (parameters);
    lilv_world_free (world);
    return 0;
}
