/*
 * Streams a file through the plugin one chunk at a time. run() reads a chunk, processes it in
 * blocks of the plugin's size that point into the chunk's memory, feeds the analysis a copy of the
 * input taken before processing along with the processed chunk, and writes the chunk before
 * reading the next one. process() slices a single buffer into blocks the same way and processes it
 * in place.
 */
#include "host/Renderer.h"

namespace
{
    // About 1.4 s of stereo audio at 48 kHz per chunk: few, large reads and writes.
    constexpr int targetChunkFrames = 1 << 16;
}

Renderer::Result Renderer::run (juce::AudioFormatReader& reader, HostedPlugin& plugin,
                                juce::AudioFormatWriter& writer, SignalAnalysis* analysis)
{
    Result result;

    const auto numChannels = plugin.getNumChannels();
    const auto blockSize = plugin.getBlockSize();
    // The chunk is a whole number of blocks: a block of 512 gives 128 blocks of 65536 frames, 1000
    // gives 65 blocks of 65000, and a block above 65536 gives a chunk of one block.
    const auto chunkFrames = blockSize * juce::jmax (1, targetChunkFrames / blockSize);
    const auto totalFrames = reader.lengthInSamples;

    juce::AudioBuffer<float> chunk (numChannels, chunkFrames);
    // The copy of the input is allocated only when analysing; otherwise it is an empty buffer that
    // is never used.
    juce::AudioBuffer<float> input (analysis != nullptr ? numChannels : 0, analysis != nullptr ? chunkFrames : 0);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto lastReport = started;

    for (juce::int64 position = 0; position < totalFrames;)
    {
        // Every chunk is full except the last, which holds what is left.
        const auto numFrames = static_cast<int> (juce::jmin<juce::int64> (chunkFrames, totalFrames - position));

        if (! reader.read (&chunk, 0, numFrames, position, true, true))
        {
            result.status = juce::Result::fail ("reading the input failed at frame " + juce::String (position));
            return result;
        }

        // The input is copied first because the plugin overwrites the chunk in place.
        if (analysis != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
                input.copyFrom (ch, 0, chunk, ch, 0, numFrames);

        for (int offset = 0; offset < numFrames; offset += blockSize)
        {
            // The block refers to the chunk's samples at the offset without copying them; the last
            // block of a short chunk may be shorter than the block size.
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), numChannels, offset,
                                            juce::jmin (blockSize, numFrames - offset));
            plugin.process (block);
        }

        if (analysis != nullptr)
            analysis->add (input, chunk, numFrames);

        if (! writer.writeFromAudioSampleBuffer (chunk, 0, numFrames))
        {
            result.status = juce::Result::fail ("writing the output failed at frame " + juce::String (position));
            return result;
        }

        position += numFrames;
        result.frames = position;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Reports come at most every 100 ms, but the final chunk always reports, so a progress bar
        // reaches 100%.
        if (onProgress != nullptr && (now - lastReport >= 100.0 || position == totalFrames))
        {
            lastReport = now;
            const auto seconds = static_cast<double> (position) / reader.sampleRate;
            // Speed is seconds of audio done per second of wall time, and 0 if no time has been
            // measured yet.
            onProgress (static_cast<double> (position) / static_cast<double> (totalFrames),
                        now > started ? seconds / ((now - started) * 0.001) : 0.0);
        }
    }

    if (analysis != nullptr)
        analysis->finish();

    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    result.audioSeconds = static_cast<double> (result.frames) / reader.sampleRate;
    return result;
}

void Renderer::process (HostedPlugin& plugin, juce::AudioBuffer<float>& buffer)
{
    const auto blockSize = plugin.getBlockSize();

    // The last block is shorter when the buffer is not a whole number of blocks.
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                        juce::jmin (blockSize, buffer.getNumSamples() - offset));
        plugin.process (block);
    }
}
