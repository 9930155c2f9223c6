/*
 * Recognises and unwraps the plugin's saved state in its various host wrappings, checks the inner
 * block, and builds two of the wrappings back. detect() tries the forms in a fixed order: a JUCE
 * binary-XML hosting stream, a block with the wrapper's trailer, a VST3 preset, LV2 Turtle text,
 * and finally a plain plugin block. extractPluginBlock() follows the same detection to get the
 * inner block, and decode() then validates it as a PARAMETERS tree. Every function works only on
 * its arguments.
 */
#include "host/StateBlock.h"

#include "plugin/StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr const char* trailerMagic = "JUCEPrivateData";
    constexpr size_t magicLength = 15;  // strlen (trailerMagic)
    constexpr size_t int64Size = sizeof (juce::int64);

    // JUCE's binary XML starts with the tag "VC2!".
    bool isBinaryXml (const juce::MemoryBlock& bytes)
    {
        // Eight bytes at least, past the four-byte tag.
        return bytes.getSize() >= 8 && std::memcmp (bytes.getData(), "VC2!", 4) == 0;
    }

    // The expected layout is: block, 8 zero bytes, private data, its size as an int64, then the
    // magic. With a 100-byte block and 40 bytes of private data, the size is 171; zerosAt is then
    // 171 - 31 - 40 = 100, which is the block's own size.
    bool hasTrailer (const juce::MemoryBlock& bytes, size_t& pluginBlockSize)
    {
        const auto size = bytes.getSize();

        if (size < magicLength + 2 * int64Size)
            return false;

        const auto* data = static_cast<const char*> (bytes.getData());

        if (std::memcmp (data + size - magicLength, trailerMagic, magicLength) != 0)
            return false;

        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, data + size - magicLength - int64Size, int64Size);
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

        const auto overhead = magicLength + 2 * int64Size;

        // Rejecting a size larger than what is left keeps the subtraction below from wrapping
        // around.
        if (privateSize > size - overhead)
            return false;

        const auto zerosAt = size - overhead - static_cast<size_t> (privateSize);

        for (size_t i = 0; i < int64Size; ++i)
            if (data[zerosAt + i] != 0)
                return false;

        pluginBlockSize = zerosAt;
        return true;
    }

    // The LV2 wrapper stores the plugin's block under this property, as JUCE's
    // base64 text in a Turtle string literal.
    constexpr const char* lv2StateProperty = ":StateString> \"";

    /** Where the LV2 state's base64 literal lies in `text`: [start, end); false if it has none. */
    bool findLv2Literal (const juce::String& text, int& start, int& end)
    {
        const auto at = text.indexOf (lv2StateProperty);

        if (at < 0)
            return false;

        start = at + static_cast<int> (std::strlen (lv2StateProperty));
        end = text.indexOfChar (start, '"');
        // An empty literal counts as none.
        return end > start;
    }

    /** The component state inside a VST3 preset (.vstpreset: "VST3", version,
        class ID, then a chunk list whose "Comp" entry holds it); false if the
        bytes are not one or it has no such entry. */
    bool componentStateOfPreset (const juce::MemoryBlock& bytes, juce::MemoryBlock& componentState)
    {
        // The header is the tag, the version, a 32-byte class ID and the list's offset as an
        // int64, which is read at byte 40.
        constexpr size_t headerSize = 4 + 4 + 32 + 8;
        const auto size = bytes.getSize();
        const auto* data = static_cast<const char*> (bytes.getData());

        if (size < headerSize || std::memcmp (data, "VST3", 4) != 0)
            return false;

        auto readInt64 = [data] (size_t at)
        {
            juce::int64 v = 0;
            std::memcpy (&v, data + at, sizeof (v));
            return juce::ByteOrder::swapIfBigEndian (v);
        };

        const auto listAt = readInt64 (40);

        // The list must start after the header and hold its tag and entry count inside the bytes;
        // this also rejects a negative offset.
        if (listAt < static_cast<juce::int64> (headerSize) || static_cast<juce::uint64> (listAt) + 8 > size
            || std::memcmp (data + listAt, "List", 4) != 0)
            return false;

        juce::int32 count = 0;
        std::memcpy (&count, data + listAt + 4, sizeof (count));
        count = juce::ByteOrder::swapIfBigEndian (count);

        for (juce::int64 i = 0; i < count; ++i)
        {
            // Each entry is 20 bytes: a 4-byte ID, an int64 offset and an int64 length. A negative
            // count skips the loop and returns false.
            const auto entry = static_cast<size_t> (listAt) + 8 + static_cast<size_t> (i) * 20;

            if (entry + 20 > size)
                return false;

            const auto offset = readInt64 (entry + 4);
            const auto length = readInt64 (entry + 12);

            // Only a "Comp" entry whose bytes lie wholly inside the file is taken; the first such
            // entry wins.
            if (std::memcmp (data + entry, "Comp", 4) == 0 && offset >= 0 && length > 0
                && static_cast<juce::uint64> (offset) + static_cast<juce::uint64> (length) <= size)
            {
                componentState = juce::MemoryBlock (data + offset, static_cast<size_t> (length));
                return true;
            }
        }

        return false;
    }

    juce::String asText (const juce::MemoryBlock& bytes)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
    }
}

StateBlock::Wrapping StateBlock::detect (const juce::MemoryBlock& bytes)
{
    // Only this form is tested by parsing, so binary XML with any other root falls through to the
    // checks below.
    if (isBinaryXml (bytes))
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize())))
            if (xml->hasTagName ("VST3PluginState"))
                return Wrapping::hostingStream;

    size_t unused = 0;

    if (hasTrailer (bytes, unused))
        return Wrapping::componentState;

    juce::MemoryBlock componentState;

    if (componentStateOfPreset (bytes, componentState))
        return Wrapping::vst3Preset;

    int start = 0, end = 0;

    // Turtle begins with a subject or a prefix declaration.
    const auto first = bytes.getSize() > 0 ? static_cast<const char*> (bytes.getData())[0] : '\0';

    // The costly text search runs only when the first byte could start Turtle.
    if ((first == '<' || first == '@') && findLv2Literal (asText (bytes), start, end))
        return Wrapping::lv2State;

    // Anything unrecognised is treated as a plain block; decode() judges it afterwards.
    return Wrapping::pluginBlock;
}

juce::MemoryBlock StateBlock::stripWrapperTrailer (const juce::MemoryBlock& componentState)
{
    size_t pluginBlockSize = 0;

    // The result copies the leading pluginBlockSize bytes.
    if (hasTrailer (componentState, pluginBlockSize))
        return { componentState.getData(), pluginBlockSize };

    return componentState;
}

juce::Result StateBlock::extractPluginBlock (const juce::MemoryBlock& bytes, juce::MemoryBlock& pluginBlock)
{
    if (bytes.isEmpty())
        return juce::Result::fail ("the state is empty");

    switch (detect (bytes))
    {
        case Wrapping::hostingStream:
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
            auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
            juce::MemoryBlock componentState;

            // The base64 text is trimmed because surrounding whitespace would break the decoding.
            if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText().trim()))
                return juce::Result::fail ("the host's state stream holds no component state");

            // The component state is stripped only if it actually carries the trailer.
            pluginBlock = stripWrapperTrailer (componentState);
            break;
        }

        case Wrapping::vst3Preset:
        {
            juce::MemoryBlock componentState;

            if (! componentStateOfPreset (bytes, componentState))
                return juce::Result::fail ("the VST3 preset holds no component state");

            pluginBlock = stripWrapperTrailer (componentState);
            break;
        }

        case Wrapping::lv2State:
        {
            const auto text = asText (bytes);
            int start = 0, end = 0;

            // The LV2 literal holds the plugin block itself, so nothing is stripped from it.
            if (! findLv2Literal (text, start, end) || ! pluginBlock.fromBase64Encoding (text.substring (start, end)))
                return juce::Result::fail ("the LV2 state holds no readable plugin block");

            break;
        }

        case Wrapping::componentState:
        case Wrapping::pluginBlock:
            // For a plain block, detect() found no trailer, so stripping leaves it unchanged.
            pluginBlock = stripWrapperTrailer (bytes);
            break;
    }

    // This catches a component state that was only a trailer (zerosAt of 0), and base64 that
    // decodes to nothing.
    if (pluginBlock.isEmpty())
        return juce::Result::fail ("the state holds no plugin block");

    return juce::Result::ok();
}

juce::MemoryBlock StateBlock::withLv2PluginBlock (const juce::MemoryBlock& lv2State, const juce::MemoryBlock& pluginBlock)
{
    const auto text = asText (lv2State);
    int start = 0, end = 0;

    if (! findLv2Literal (text, start, end))
        return {};

    // Only the first literal is replaced; the rest of the text goes back out as UTF-8.
    const auto replaced = text.replaceSection (start, end - start, pluginBlock.toBase64Encoding());
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}

juce::MemoryBlock StateBlock::makeHostingStream (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    // Only the component state is carried; no IEditController child is written.
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::Result StateBlock::decode (const juce::MemoryBlock& pluginBlock, juce::ValueTree& tree)
{
    // The file may be anything: read it with the reader that bounds what a
    // block can make it allocate, loop over or nest, as the plugin does.
    auto result = StateReader::read (pluginBlock.getData(), pluginBlock.getSize());

    if (! result.isValid())
        return juce::Result::fail ("not a state block (no value tree at its start)");

    if (! result.hasType ("PARAMETERS"))
        return juce::Result::fail ("not a ZUV KNAR state block (root is '" + result.getType().toString()
                                   + "', expected 'PARAMETERS')");

    // JUCE writes every tree one way only: a block that does not come out the
    // same when written again was cut short, padded or beyond what the reader
    // reads.
    juce::MemoryOutputStream rewritten;
    result.writeToStream (rewritten);

    // A tree that rewrites to a different length is rejected.
    if (rewritten.getDataSize() != pluginBlock.getSize())
        return juce::Result::fail ("the state block is damaged (" + juce::String (pluginBlock.getSize())
                                   + " bytes for a tree of " + juce::String (rewritten.getDataSize()) + ")");

    // A PARAMETERS root with no children is rejected as well.
    if (result.getNumChildren() == 0)
        return juce::Result::fail ("the state block is damaged (no PARAM entries)");

    for (const auto& child : result)
    {
        const auto& id = child.getProperty ("id");
        const auto& value = child.getProperty ("value");

        // Each child must be of type PARAM, with a non-empty string id and an int, int64 or double
        // value.
        if (! child.hasType ("PARAM") || ! id.isString() || id.toString().isEmpty()
            || ! (value.isDouble() || value.isInt() || value.isInt64()))
            return juce::Result::fail ("the state block is damaged (a '" + child.getType().toString()
                                       + "' entry without an id and a numeric value)");
    }

    // The output tree is changed only on success.
    tree = result;
    return juce::Result::ok();
}

juce::StringArray StateBlock::describe (const juce::ValueTree& tree)
{
    juce::StringArray lines;
    lines.add (tree.getType().toString() + " (" + juce::String (tree.getNumChildren()) + " entries)");

    for (const auto& child : tree)
        lines.add ("  " + child.getType().toString() + "  " + child.getProperty ("id").toString().paddedRight (' ', 10)
                   + "  " + juce::String (static_cast<double> (child.getProperty ("value"))));

    return lines;
}
