#include "plugin/StateReader.h"

namespace
{
    /** UTF-8 text from [start, start + length), decoded as the framework's stream
        reader decodes it, without reading past the given bytes even when a
        multi-byte sequence is cut off.
    */
    juce::String textFrom (const juce::uint8* start, size_t length)
    {
        if (length == 0)
            return {};

        juce::HeapBlock<char> padded (length + 4, true);
        std::memcpy (padded.get(), start, length);
        return juce::String (juce::CharPointer_UTF8 (padded.get()), juce::CharPointer_UTF8 (padded.get() + length));
    }

    /** True for well-formed UTF-8: no stray or missing continuation bytes, no
        overlong forms, no surrogates, nothing past U+10FFFF. The framework
        writes a name's bytes as they are but counts them by re-encoding its
        characters, so only such text is written back unchanged (an overlong
        form is counted short and the name loses its terminating zero).
    */
    bool isWellFormedUtf8 (const juce::uint8* text, size_t length) noexcept
    {
        for (size_t i = 0; i < length;)
        {
            const auto lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The sequence's length and the range of its second byte, which
            // rules out overlong forms, surrogates and code points past U+10FFFF.
            size_t count = 0;
            juce::uint8 low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       count = 2;
            else if (lead == 0xe0)                  { count = 3; low = 0xa0; }
            else if (lead == 0xed)                  { count = 3; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef)  count = 3;
            else if (lead == 0xf0)                  { count = 4; low = 0x90; }
            else if (lead == 0xf4)                  { count = 4; high = 0x8f; }
            else if (lead >= 0xf1 && lead <= 0xf3)  count = 4;
            else                                    return false;

            if (length - i < count || text[i + 1] < low || text[i + 1] > high)
                return false;

            for (size_t k = 2; k < count; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

            i += count;
        }

        return true;
    }

    /** What is left of `budget` after the array items under `value`, nested
        ones included, as reading spends them; negative once it runs out.
    */
    int budgetAfter (const juce::var& value, int budget)
    {
        if (const auto* items = value.getArray())
            for (int i = 0; i < items->size() && budget >= 0; ++i)
                budget = budgetAfter (items->getReference (i), budget - 1);

        return budget;
    }

    /** The same for a tree: one for the node, one per property, and its children. */
    int budgetAfter (const juce::ValueTree& tree, int budget)
    {
        budget -= 1;

        for (int i = 0; i < tree.getNumProperties() && budget >= 0; ++i)
            budget = budgetAfter (tree[tree.getPropertyName (i)], budget - 1);

        for (int i = 0; i < tree.getNumChildren() && budget >= 0; ++i)
            budget = budgetAfter (tree.getChild (i), budget);

        return budget;
    }

    // Type markers of juce::var's binary stream.
    enum VarMarker : juce::uint8
    {
        varInt       = 1,
        varBoolTrue  = 2,
        varBoolFalse = 3,
        varDouble    = 4,
        varString    = 5,
        varInt64     = 6,
        varArray     = 7,
        varBinary    = 8
    };
}

juce::ValueTree StateReader::read (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    StateReader reader (data, numBytes);
    return reader.readTree (0);
}

bool StateReader::readsBackWhole (const juce::ValueTree& tree)
{
    return budgetAfter (tree, maxElements) >= 0;
}

StateReader::StateReader (const void* data, size_t numBytes) noexcept
    : bytes (static_cast<const juce::uint8*> (data)), size (numBytes)
{
}

bool StateReader::spendElement() noexcept
{
    if (elementsLeft <= 0)
    {
        stopped = true;
        return false;
    }

    --elementsLeft;
    return true;
}

juce::uint8 StateReader::readByte()
{
    return position < size ? bytes[position++] : 0;
}

bool StateReader::readBytes (void* dest, size_t count)
{
    const auto available = juce::jmin (count, remaining());
    std::memcpy (dest, bytes + position, available);
    position += available;
    return available == count;
}

juce::String StateReader::readString()
{
    const auto* start = bytes + position;
    const auto* end = bytes + size;
    const auto* zero = std::find (start, end, juce::uint8 { 0 });

    position = static_cast<size_t> ((zero == end ? end : zero + 1) - bytes);
    return textFrom (start, static_cast<size_t> (zero - start));
}

juce::String StateReader::readName()
{
    const auto* start = bytes + position;
    const auto text = readString();
    const auto length = static_cast<size_t> (bytes + position - start);   // with its zero, if any

    // A name that is not well-formed UTF-8 does not come back the same once
    // written again: a type or property name read from it would not survive the
    // next save. Such a name makes the rest of the block unreadable.
    if (! isWellFormedUtf8 (start, length))
    {
        stopped = true;
        return {};
    }

    return text;
}

int StateReader::readCompressedInt()
{
    const auto sizeByte = readByte();

    if (sizeByte == 0)
        return 0;

    const auto numBytes = static_cast<size_t> (sizeByte & 0x7f);

    if (numBytes > 4)
        return 0;

    juce::uint8 le[4] = {};

    if (! readBytes (le, numBytes))
        return 0;

    const auto magnitude = static_cast<int> (juce::ByteOrder::littleEndianInt (le));
    return (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
}

juce::var StateReader::readVar (int depth)
{
    const auto numBytes = readCompressedInt();

    if (numBytes <= 0)
        return {};

    const auto payloadSize = static_cast<size_t> (numBytes - 1);

    switch (readByte())
    {
        case varInt:
        {
            juce::uint8 le[4];
            return readBytes (le, 4) ? juce::var (static_cast<int> (juce::ByteOrder::littleEndianInt (le))) : juce::var (0);
        }

        case varInt64:
        {
            juce::uint8 le[8];
            return readBytes (le, 8) ? juce::var (static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (le)))
                                     : juce::var (juce::int64 { 0 });
        }

        case varBoolTrue:  return true;
        case varBoolFalse: return false;

        case varDouble:
        {
            juce::uint8 le[8];
            juce::uint64 bits = 0;

            if (readBytes (le, 8))
                bits = juce::ByteOrder::littleEndianInt64 (le);

            double value;
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        case varString:
        {
            const auto count = juce::jmin (payloadSize, remaining());
            const auto* start = bytes + position;
            position += count;

            // The payload carries its own terminating zero; the text ends at the first zero.
            const auto* end = std::find (start, start + count, juce::uint8 { 0 });
            return textFrom (start, static_cast<size_t> (end - start));
        }

        case varBinary:
        {
            const auto count = juce::jmin (payloadSize, remaining());
            juce::MemoryBlock block (bytes + position, count);
            position += count;
            return block;
        }

        case varArray:
        {
            juce::Array<juce::var> items;

            for (auto count = readCompressedInt(); count > 0; --count)
            {
                if (depth >= maxDepth)
                    break;

                // Past the end of the block every item reads as void, as the
                // framework reads it; the element budget bounds how many. They
                // cost no bytes of the block, so add them at once rather than
                // growing the array step by step.
                if (remaining() == 0)
                {
                    const auto voids = juce::jmin (count, elementsLeft);
                    items.resize (items.size() + voids);
                    elementsLeft -= voids;
                    stopped = voids < count;
                    break;
                }

                if (! spendElement())
                    break;

                items.add (readVar (depth + 1));

                if (stopped)
                    break;
            }

            return items;
        }

        default:
            position += juce::jmin (payloadSize, remaining());
            return {};
    }
}

juce::ValueTree StateReader::readTree (int depth)
{
    const auto type = readName();

    if (type.isEmpty() || ! spendElement())
        return {};

    juce::ValueTree tree (type);

    const auto numProperties = readCompressedInt();

    if (numProperties < 0)
        return tree;

    // Each property takes at least one byte, so the loop ends with the block.
    for (int i = 0; i < numProperties && remaining() > 0 && ! stopped; ++i)
    {
        const auto name = readName();

        if (stopped)
            return tree;

        if (name.isEmpty())
            continue;

        if (! spendElement())
            return tree;

        tree.setProperty (name, readVar (depth), nullptr);
    }

    if (stopped)
        return tree;

    const auto numChildren = readCompressedInt();

    for (int i = 0; i < numChildren && ! stopped; ++i)
    {
        if (depth >= maxDepth)
        {
            stopped = true;
            break;
        }

        auto child = readTree (depth + 1);

        if (! child.isValid())
            break;

        tree.appendChild (child, nullptr);
    }

    return tree;
}
