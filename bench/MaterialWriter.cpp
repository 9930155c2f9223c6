// Writes the processing benchmarks' material (BenchMaterial.h) as 32-bit
// float WAV files, one per material, for the programs that run without JUCE:
//
//   knar_bench_material DIR
//
// Exit status 1 when a file cannot be written.

#include "bench/BenchMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    juce::WavAudioFormat wav;

    for (const auto& material : knar::bench::materials())
    {
        const auto file = folder.getChildFile (material.name + ".wav");
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), knar::bench::sampleRate,
                                               static_cast<unsigned int> (material.audio.getNumChannels()), 32, {}, 0));

        if (writer == nullptr)
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        stream.release();   // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (material.audio, 0, material.audio.getNumSamples()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
