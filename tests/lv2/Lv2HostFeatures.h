#pragma once

// What a test host hands an LV2 plug-in or UI, as real hosts build it: the
// URID map, and option values of any atom type and size.

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace knar::test
{

/** The host's URID map: URIs numbered from 1 in the order asked. */
class UridMap
{
public:
    LV2_URID operator() (const std::string& uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);

        uris.push_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                           { return (*static_cast<UridMap*> (handle)) (uri); } };

private:
    std::vector<std::string> uris;
};

/** An option's value as the host hands it over: its atom type, its size and its bytes. */
struct OptionValue
{
    const char* type = LV2_ATOM__Int;
    uint32_t size = 0;
    std::array<uint8_t, 16> bytes {};

    template <typename T>
    static OptionValue of (const char* type, T value)
    {
        static_assert (sizeof (T) <= sizeof (bytes));
        OptionValue v { type, sizeof (T) };
        std::memcpy (v.bytes.data(), &value, sizeof (T));
        return v;
    }

    /** `size` bytes of 0x10 (0x10101010...: a plausible length at any size). */
    static OptionValue ofSize (const char* type, uint32_t size)
    {
        OptionValue v { type, size };
        v.bytes.fill (0x10);
        return v;
    }
};

} // namespace knar::test
