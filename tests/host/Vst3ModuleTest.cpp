#include "host/Vst3Module.h"

#include <gtest/gtest.h>

// A class ID is printed as its four 32-bit words, whichever byte order the
// VST3 SDK of the system keeps it in: in order, or (Windows) as a GUID, whose
// first three fields are little-endian. Here the compatibility class's ID,
// ABCDEF01-C0DEF00D-'Zuvv'-'Zkn1', laid out both ways.
TEST (Vst3Module, ClassIdsReadTheSameInEitherByteOrder)
{
    struct Case { const char* what; unsigned char bytes[16]; bool guidByteOrder; };

    const Case cases[] {
        { "in order", { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 'Z', 'u', 'v', 'v', 'Z', 'k', 'n', '1' }, false },
        { "as a GUID", { 0x01, 0xEF, 0xCD, 0xAB, 0xDE, 0xC0, 0x0D, 0xF0, 'Z', 'u', 'v', 'v', 'Z', 'k', 'n', '1' }, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Vst3Module::classIdToString (reinterpret_cast<const char*> (c.bytes), c.guidByteOrder),
                   "ABCDEF01C0DEF00D5A7576765A6B6E31") << c.what;
}
