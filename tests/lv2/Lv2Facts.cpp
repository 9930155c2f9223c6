// What the reference LV2 host library, lilv, reads from a plug-in bundle:
//
//   knar_lv2_facts BUNDLE.lv2
//
// prints one fact per line, for the tests to check:
//   plugin URI | name TEXT | type CLASS-URI (one line each) | audio-in N | audio-out N
//   latency PORT-SYMBOL | enabled PORT-SYMBOL  (the host bypass port)
//   parameter URI label=TEXT range=TYPE-URI minimum=X maximum=X default=X unit=UNIT-URI|none
//   preset LABEL
//   preset-comment LABEL = COMMENT|none
//   state-interface yes|no
// Exit status 1 with a message when the bundle holds no plug-in. Only lilv is
// used: the plug-in's own code and JUCE are not involved.

#include <lilv/lilv.h>

#include <cstdio>
#include <string>

namespace
{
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

    // Parameters: what the plug-in lists as patch:writable, with their descriptions.
    auto* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
    auto* parameters = lilv_world_find_nodes (world, uri, writable, nullptr);

    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        std::printf ("parameter %s label=%s range=%s minimum=%s maximum=%s default=%s unit=%s\n",
                     lilv_node_as_uri (parameter),
                     valueOf (world, parameter, "http://www.w3.org/2000/01/rdf-schema#label").c_str(),
                     valueOf (world, parameter, "http://www.w3.org/2000/01/rdf-schema#range").c_str(),
                     valueOf (world, parameter, LV2_CORE_PREFIX "minimum").c_str(),
                     valueOf (world, parameter, LV2_CORE_PREFIX "maximum").c_str(),
                     valueOf (world, parameter, LV2_CORE_PREFIX "default").c_str(),
                     valueOf (world, parameter, "http://lv2plug.in/ns/extensions/units#unit").c_str());
    }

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
    }

    auto* stateInterface = lilv_new_uri (world, "http://lv2plug.in/ns/ext/state#interface");
    std::printf ("state-interface %s\n", lilv_plugin_has_extension_data (plugin, stateInterface) ? "yes" : "no");

    for (auto* node : { stateInterface, presetClass, writable, enabled, audioPort, inputPort, outputPort, bundle })
        lilv_node_free (node);

    lilv_nodes_free (presets);
    lilv_nodes_free (parameters);
    lilv_world_free (world);
    return 0;
}
