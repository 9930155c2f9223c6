#pragma once

/** The LV2 plug-in's URIs: saved sessions and presets refer to them forever. */
namespace Lv2Uris
{
    inline constexpr const char* plugin = "urn:zuv:knar";
    inline constexpr const char* ui = "urn:zuv:knar:UI";

    /** Factory preset `index` (from 0): "urn:zuv:knar:preset1" and on. */
    inline constexpr const char* presetPrefix = "urn:zuv:knar:preset";
}
