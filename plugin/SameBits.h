#pragma once

#include <cstring>

/** Bit for bit the same number (so a NaN matches itself, and 0 and -0 differ):
    how the plug-in tells a value that really changed from one written again. */
template <typename Value>
bool sameBits (Value a, Value b) noexcept
{
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}
