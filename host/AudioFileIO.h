#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Opens audio files for knar: WAV, AIFF and FLAC in, 32-bit float WAV out.

    Any thread, one object per thread.
*/
class AudioFileIO
{
public:
    AudioFileIO();

    /** A reader for a mono or stereo file, or nullptr with a one-line reason. */
    std::unique_ptr<juce::AudioFormatReader> openForReading (const juce::File& file, juce::String& error);

    /** A 32-bit float WAV writer on `file` (created or truncated), or nullptr
        with a one-line reason. `bufferBytes` is the size of the file stream's buffer. */
    static std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (const juce::File& file, double sampleRate,
                                                                         int numChannels, juce::String& error,
                                                                         size_t bufferBytes = 1 << 20);

    /** A writer of `format` on `stream`, or nullptr. On success the writer owns
        the stream and `stream` is left empty; on failure `stream` keeps it. */
    static std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format,
                                                                 std::unique_ptr<juce::OutputStream>& stream,
                                                                 double sampleRate, int numChannels, int bitsPerSample);

    /** Writes a whole buffer as a 32-bit float WAV. */
    static juce::Result writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    juce::AudioFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileIO)
};
