#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reads a juce::ValueTree from JUCE's binary stream format, safely.

    The result is what juce::ValueTree::readFromStream gives for the same bytes
    whenever that reader finishes: a valid tree, an invalid one for an empty
    block or an empty type name, and the part that could be read for a block that
    is cut short or damaged after a valid type name.

    Unlike the framework's reader it never trusts the counts written in the
    block: a count larger than the bytes that remain cannot make it loop or
    allocate beyond the block's size, nesting is bounded so that recursion cannot
    exhaust the stack, and the total number of nodes, properties and array items
    is bounded so that reading is linear in the block's size. A block that breaks
    one of these bounds is treated like a damaged one: reading stops there and
    what was read so far is kept. So is a type or property name that is not
    well-formed UTF-8, which could not be written back unchanged; a block whose root
    type is such a name gives an invalid tree.

    Any thread; no shared state.
*/
class StateReader
{
public:
    /** Nested trees or arrays deeper than this end the read. */
    static constexpr int maxDepth = 32;

    /** More nodes, properties and array items than this in one block end the read. */
    static constexpr int maxElements = 4096;

    static juce::ValueTree read (const void* data, size_t numBytes);

    /** True if the block that `tree` writes reads back whole: its nodes,
        properties and array items stay within maxElements. (A tree read from a
        block stays within it, but one that grew since may not.)
    */
    static bool readsBackWhole (const juce::ValueTree& tree);

private:
    StateReader (const void* data, size_t numBytes) noexcept;

    juce::ValueTree readTree (int depth);
    juce::var readVar (int depth);

    juce::String readString();
    juce::String readName();
    int readCompressedInt();
    bool readBytes (void* dest, size_t count);
    juce::uint8 readByte();
    size_t remaining() const noexcept { return size - position; }
    bool spendElement() noexcept;

    const juce::uint8* bytes;
    size_t size;
    size_t position = 0;
    int elementsLeft = maxElements;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateReader)
};
