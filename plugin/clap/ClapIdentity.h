#pragma once

/** The CLAP plug-in's identity. The id is permanent: hosts keep it in their
    sessions, and a plug-in that changed it would be another plug-in to them. */
namespace ClapIdentity
{
    inline constexpr const char* id = "com.zuvaudio.knar";
    inline constexpr const char* name = "ZUV KNAR";
    inline constexpr const char* vendor = "ZUV Audio";
    inline constexpr const char* version = KNAR_VERSION_STRING;   // the project's version, from the build
}
