// knar_test_signal OUT.wav|OUT.flac RATE CHANNELS [SINE_DBFS]
//
// Writes two seconds of the tests' dynamic material (a wandering level with a
// decaying hit every quarter second, 24-bit) for comparing renders of two
// builds of knar: the Windows one under Wine against the Linux one. With
// SINE_DBFS, eight seconds of a 220 Hz sine of that peak instead, the signal
// `knar snapshot --signal` shows the editor's meters with.

#include "host/AudioFileIO.h"
#include "tests/TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 4 && argc != 5)
    {
        std::cerr << "usage: knar_test_signal OUT.wav|OUT.flac RATE CHANNELS [SINE_DBFS]\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    const auto sampleRate = juce::String (argv[2]).getDoubleValue();
    const auto channels = juce::String (argv[3]).getIntValue();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr || sampleRate <= 0.0 || channels < 1 || channels > 2)
    {
        std::cerr << "knar_test_signal: expected a .wav or .flac file, a rate and 1 or 2 channels\n";
        return 2;
    }

    auto material = knar::test::dynamicMaterial (channels, (int) (2.0 * sampleRate), sampleRate,
                                                 (juce::int64) sampleRate + channels);

    if (argc == 5)
    {
        const auto peak = juce::Decibels::decibelsToGain (juce::String (argv[4]).getFloatValue());
        material.setSize (channels, (int) (8.0 * sampleRate));

        for (int i = 0; i < material.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                material.setSample (ch, i, peak * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate));
    }
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    const auto writer = AudioFileIO::createWriter (*format, stream, sampleRate, channels, 24);

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (material, 0, material.getNumSamples()))
    {
        std::cerr << "knar_test_signal: could not write " << file.getFullPathName() << '\n';
        return 1;
    }

    return 0;
}
