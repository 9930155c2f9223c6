#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>

/** Looking up what a host passes among its LV2 features. */
namespace Lv2Features
{
    /** The data of the feature with this URI, or nullptr when the host gives none. */
    template <typename Data>
    Data find (const LV2_Feature* const* features, const char* uri) noexcept
    {
        if (features != nullptr)
            for (auto* const* f = features; *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, uri) == 0)
                    return static_cast<Data> ((*f)->data);

        return nullptr;
    }
}
