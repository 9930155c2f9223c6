/*
 * Reads mono or stereo WAV, AIFF and FLAC files and writes 32-bit float WAV files. The constructor
 * fills the format manager that openForReading tries, one format after another, on a single file
 * stream until one of them gives a reader. Writing runs createFloatWavWriter into createWriter,
 * which covers both JUCE's stream-owning writer options and the older raw-pointer call.
 * writeFloatWav wraps the two for a whole buffer. Each failure puts a one-line reason in the
 * caller's error string and returns nullptr or a failed Result.
 */
#include "host/AudioFileIO.h"

AudioFileIO::AudioFileIO()
{
    // WAV is registered as the default format; the order of registration is the order
    // openForReading tries the formats in.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileIO::openForReading (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read " + file.getFullPathName() + ": no such file";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
    {
        error = "cannot read " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;

    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        // A format that rejected the file may have read from the stream, so each try starts again
        // at the beginning; passing false keeps the stream alive for the next format.
        stream->setPosition (0);
        reader.reset (formats.getKnownFormat (i)->createReaderFor (stream.get(), false));
    }

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file";
        return nullptr;
    }

    // From here any early return destroys the reader and, with it, the stream.
    stream.release();  // the reader owns it now

    if (reader->numChannels != 1 && reader->numChannels != 2)
    {
        error = "cannot use " + file.getFullPathName() + ": it has " + juce::String (reader->numChannels)
                + " channels; knar takes mono or stereo";
        return nullptr;
    }

    if (reader->sampleRate <= 0.0)
    {
        error = "cannot use " + file.getFullPathName() + ": it gives no sample rate";
        return nullptr;
    }

    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> AudioFileIO::createFloatWavWriter (const juce::File& file, double sampleRate,
                                                                           int numChannels, juce::String& error,
                                                                           size_t bufferBytes)
{
    auto fileStream = std::make_unique<juce::FileOutputStream> (file, bufferBytes);

    // Rewinding and truncating keeps an existing, longer file from keeping its old trailing bytes
    // after the new data.
    if (fileStream->failedToOpen() || ! fileStream->setPosition (0) || fileStream->truncate().failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage();
        return nullptr;
    }

    std::unique_ptr<juce::OutputStream> stream (fileStream.release());
    juce::WavAudioFormat wav;
    auto writer = createWriter (wav, stream, sampleRate, numChannels, 32);

    // On failure `stream` still owns the file stream, and it is freed when this function returns.
    if (writer == nullptr)
        error = "cannot write " + file.getFullPathName() + ": no WAV writer for " + juce::String (numChannels)
                + " channels at " + juce::String (sampleRate) + " Hz";

    return writer;
}

std::unique_ptr<juce::AudioFormatWriter> AudioFileIO::createWriter (juce::AudioFormat& format,
                                                                   std::unique_ptr<juce::OutputStream>& stream,
                                                                   double sampleRate, int numChannels, int bitsPerSample)
{
   #if JUCE_MAJOR_VERSION >= 8
    // This overload takes the stream by reference and leaves it in `stream` when it fails, which
    // matches the older branch below.
    return format.createWriterFor (stream, juce::AudioFormatWriterOptions{}
                                               .withSampleRate (sampleRate)
                                               .withNumChannels (numChannels)
                                               .withBitsPerSample (bitsPerSample));
   #else
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                            static_cast<unsigned int> (numChannels),
                                                                            bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release();  // the writer owns it now

    return writer;
   #endif
}

juce::Result AudioFileIO::writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::String error;
    auto writer = createFloatWavWriter (file, sampleRate, buffer.getNumChannels(), error);

    if (writer == nullptr)
        return juce::Result::fail (error);

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": write failed");

    // Destroying the writer here finishes the file before success is reported.
    writer.reset();
    return juce::Result::ok();
}
