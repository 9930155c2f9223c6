/*
 * Drives an AudioProcessor over host channel pointers: prepare() clamps the counts and sizes
 * scratch. processPiece() copies each input to its output, or to scratch when crossed, then
 * processes in place and copies back from scratch.
 */
#include "plugin/BlockRunner.h"

void BlockRunner::prepare (int channels, int length)
{
    // The count is clamped to 1..maxChannels, and the piece length is at least 1.
    numChannels = juce::jlimit (1, maxChannels, channels);
    pieceLength = juce::jmax (1, length);
    scratch.setSize (numChannels, pieceLength);
    midi.ensureSize (1);
}

void BlockRunner::settle (juce::AudioProcessor& processor, double sampleRate) noexcept
{
    // A zero-length buffer over scratch's pointers, so that the empty block touches no samples.
    juce::AudioBuffer<float> empty (scratch.getArrayOfWritePointers(), numChannels, 0);
    processor.processBlock (empty, midi);
    processor.prepareToPlay (sampleRate, pieceLength);
}

void BlockRunner::processPiece (juce::AudioProcessor& processor, const float* const* inputs, float* const* outputs,
                                int offset, int numFrames) noexcept
{
    const float* in[maxChannels] {};
    float* out[maxChannels] {};
    auto crossed = false;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        in[ch] = inputs[ch] + offset;
        out[ch] = outputs[ch] + offset;
    }

    // When an output is another channel's input, copying one channel would
    // overwrite what the other still has to read: work in the scratch buffer then.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int other = 0; other < numChannels; ++other)
            crossed = crossed || (other != ch && outputs[ch] == inputs[other]);

    float* channels[maxChannels] {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        channels[ch] = crossed ? scratch.getWritePointer (ch) : out[ch];

        // In place, the input already sits in the output, so no copy is made.
        if (channels[ch] != in[ch])
            std::memcpy (channels[ch], in[ch], sizeof (float) * static_cast<size_t> (numFrames));
    }

    buffer.setDataToReferTo (channels, numChannels, numFrames);
    processor.processBlock (buffer, midi);

    if (crossed)
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (out[ch], channels[ch], sizeof (float) * static_cast<size_t> (numFrames));
}
