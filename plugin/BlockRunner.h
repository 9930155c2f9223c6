#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

/** Runs the processor over a host's channel buffers, as the format entries of
    the project's own call it (the LV2's run(), the CLAP's process()): the
    host's inputs and outputs may be separate, the same (in place) or crossed
    (an output that is another channel's input); longer runs than the
    processor is prepared for go in pieces. The processor works in place on
    the outputs.

    prepare() on the host's activating thread; run() and settle() on its audio
    thread, allocating nothing.
*/
class BlockRunner
{
public:
    /** Readies the buffers for runs of `numChannels` channels in pieces of at
        most `pieceLength` frames (allocates). */
    void prepare (int numChannels, int pieceLength);

    int getPieceLength() const noexcept { return pieceLength; }

    /** Processes `numFrames` frames from `inputs` into `outputs`, one pointer
        per channel; calls `afterEachPiece()` after each piece. */
    template <typename AfterEachPiece>
    void run (juce::AudioProcessor& processor, const float* const* inputs, float* const* outputs, int numFrames,
              AfterEachPiece&& afterEachPiece) noexcept
    {
        for (int done = 0; done < numFrames;)
        {
            const auto n = juce::jmin (numFrames - done, pieceLength);
            processPiece (processor, inputs, outputs, done, n);
            afterEachPiece();
            done += n;
        }
    }

    void run (juce::AudioProcessor& processor, const float* const* inputs, float* const* outputs, int numFrames) noexcept
    {
        run (processor, inputs, outputs, numFrames, [] {});
    }

    /** Makes the parameter values the processor holds now its values from the
        next sample on, without a ramp from the ones it had: for the first
        block after the host activates it, when the values the host set before
        should hold from the first sample. An empty block gives the processor
        its targets, and preparing it again (for the same length, which claims
        no memory) makes them its values. */
    void settle (juce::AudioProcessor& processor, double sampleRate) noexcept;

private:
    void processPiece (juce::AudioProcessor&, const float* const* inputs, float* const* outputs,
                       int offset, int numFrames) noexcept;

    static constexpr int maxChannels = 2;

    int numChannels = 0, pieceLength = 1;
    juce::AudioBuffer<float> buffer;    // refers to the host's outputs, or to `scratch`
    juce::AudioBuffer<float> scratch;   // for outputs that overlap another channel's input
    juce::MidiBuffer midi;
};
