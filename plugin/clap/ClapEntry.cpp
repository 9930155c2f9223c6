// The CLAP plug-in's entry point (clap_entry) and its factory of one plug-in:
// each plug-in the host creates is a ClapPlugin.

#include "plugin/clap/ClapIdentity.h"
#include "plugin/clap/ClapPlugin.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace
{
    const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                   CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        ClapIdentity::id,
        ClapIdentity::name,
        ClapIdentity::vendor,
        "",
        "",
        "",
        ClapIdentity::version,
        "Character compressor: peak-sensing, channel-linked, with a soft knee, make-up, mix and a click-free bypass",
        const_cast<const char**> (features)
    };

    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
        { return index == 0 ? &descriptor : nullptr; },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
        {
            if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0
                || ! clap_version_is_compatible (host->clap_version))
                return nullptr;

            return (new ClapPlugin (&descriptor, host))->getClapPlugin();
        }
    };
}

extern "C"
{
    const clap_plugin_entry_t clap_entry {   // exported as clap/entry.h declares it
        CLAP_VERSION_INIT,
        [] (const char*) { return true; },
        [] () {},
        [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }
    };
}
