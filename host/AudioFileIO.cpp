#include "host/AudioFileIO.h"

AudioFileIO::AudioFileIO()
{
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
        stream->setPosition (0);
        reader.reset (formats.getKnownFormat (i)->createReaderFor (stream.get(), false));
    }

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file";
        return nullptr;
    }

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
    auto stream = std::make_unique<juce::FileOutputStream> (file, bufferBytes);

    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                         static_cast<unsigned int> (numChannels),
                                                                         32, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write " + file.getFullPathName() + ": no WAV writer for " + juce::String (numChannels)
                + " channels at " + juce::String (sampleRate) + " Hz";
        return nullptr;
    }

    stream.release();  // the writer owns it now
    return writer;
}

juce::Result AudioFileIO::writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::String error;
    auto writer = createFloatWavWriter (file, sampleRate, buffer.getNumChannels(), error);

    if (writer == nullptr)
        return juce::Result::fail (error);

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": write failed");

    writer.reset();
    return juce::Result::ok();
}
