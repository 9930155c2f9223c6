#include "fuzz/StateFuzzing.h"

#include "plugin/PluginProcessor.h"
#include "plugin/StateReader.h"

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    const char* const parameterIds[] { "threshold", "ratio", "attack", "release", "makeup", "mix", "bypass" };

    std::unique_ptr<KnarProcessor> preparedProcessor()
    {
        auto p = std::make_unique<KnarProcessor>();
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }

    /** The child that the parameter tree connects to a parameter: with several
        children of the same ID, the last one. */
    juce::ValueTree childFor (const juce::ValueTree& tree, const char* id)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i)["id"].toString() == id)
                return tree.getChild (i);

        return {};
    }

    juce::MemoryBlock save (KnarProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

juce::String checkStateBlock (const std::uint8_t* data, std::size_t size, AllocationMeter* meter)
{
    auto processor = preparedProcessor();

    // Restore: bounded in memory by the block's size.
    if (meter != nullptr)
    {
        // Names become identifiers in the process-wide string pool, which
        // holds every name the process has seen until it prunes itself (every
        // 30 s); growing it costs in proportion to all of them. Prune it now,
        // so that what is counted is this block's share, and no pruning falls
        // into the count.
        juce::StringPool::getGlobalPool().garbageCollect();
        meter->start();
    }

    processor->setStateInformation (data, static_cast<int> (juce::jmin (size, static_cast<std::size_t> (std::numeric_limits<int>::max()))));

    if (meter != nullptr)
    {
        const auto allocated = meter->stop();

        if (allocated > stateRestoreAllocationLimit (size))
            return "restoring " + juce::String (static_cast<juce::int64> (size)) + " bytes allocated "
                 + juce::String (static_cast<juce::int64> (allocated)) + " bytes";
    }

    // Parameters: finite, in range, and what the saved block says.
    const auto block = save (*processor);
    const auto tree = StateReader::read (block.getData(), block.getSize());

    if (! tree.isValid())
        return "the saved block does not read back";

    for (const auto* id : parameterIds)
    {
        auto* param = processor->apvts.getParameter (id);
        const auto raw = processor->apvts.getRawParameterValue (id)->load();
        const auto range = param->getNormalisableRange();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            return juce::String (id) + " is " + juce::String (raw);

        const auto child = childFor (tree, id);

        if (! child.isValid())
            return juce::String ("the saved block has no child for ") + id;

        // A child without a value stands for the default (the framework writes
        // a value only for a parameter that changed since the tree was set).
        const auto saved = child.hasProperty ("value") ? static_cast<float> (child["value"])
                                                       : param->convertFrom0to1 (param->getDefaultValue());

        // The tree may keep a value that the parameter snapped to its step: what
        // counts is that it restores to the value the parameter holds.
        const auto restoresTo = param->convertFrom0to1 (param->convertTo0to1 (saved));

        if (std::abs (restoresTo - raw) > 1.0e-5f * range.getRange().getLength())
            return juce::String ("the saved block holds ") + juce::String (saved, 7) + " for " + id + ", which is " + juce::String (raw, 7);
    }

    // The saved block restores elsewhere to the same values. (Not always to
    // the same bytes: text that is not valid UTF-8 in a foreign tree is
    // rewritten by the framework's reader on each pass.)
    {
        auto other = preparedProcessor();
        other->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (const auto* id : parameterIds)
        {
            const auto here = processor->apvts.getRawParameterValue (id)->load();
            const auto there = other->apvts.getRawParameterValue (id)->load();

            if (std::abs (here - there) > 1.0e-5f * processor->apvts.getParameter (id)->getNormalisableRange().getRange().getLength())
                return juce::String ("the saved block restores ") + id + " as " + juce::String (there, 7) + ", not " + juce::String (here, 7);
        }
    }

    // One block of audio with whatever the state set.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (static_cast<juce::int64> (size));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return "non-finite output at sample " + juce::String (i);

    return {};
}
