/*
 * Builds the benchmark material once, as 48 kHz stereo buffers of materialLength frames: two
 * recordings rendered from installed sources (a hydrogen drum kit's samples, espeak-ng speech) and
 * five generated signals. Recorded sources pass through readMono48k, which mixes a file to mono
 * and resamples it, and are then laid into a stereo buffer and normalised to a peak. build runs
 * every source through one length check, so the empty buffer a source returns when its files
 * cannot be read drops that material with a line on stderr. materials keeps the result in a
 * function-local static: the first call builds it, and later calls return the same vector.
 */
#include "bench/BenchMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace knar::bench
{
namespace
{
    // An absolute path: where the kit is not installed, every file read fails and drums returns an
    // empty buffer.
    const juce::File drumKit { "/usr/share/hydrogen/data/drumkits/Millo_MultiLayered3" };

    // JUCE leaves a new AudioBuffer's contents undefined, so the clear is what makes this zero.
    // build uses it unchanged as the silence material.
    juce::AudioBuffer<float> stereoOfLength()
    {
        juce::AudioBuffer<float> b (2, materialLength);
        b.clear();
        return b;
    }

    /** Scales the buffer so that its largest sample is `peakDb` dBFS. */
    void normalise (juce::AudioBuffer<float>& b, float peakDb)
    {
        // Example: a peak of 0.5 with peakDb -1 gives a gain of 0.891 / 0.5 ≈ 1.78.
        const auto peak = b.getMagnitude (0, b.getNumSamples());

        // An all-zero buffer is left as it is rather than divided by zero.
        if (peak > 0.0f)
            b.applyGain (juce::Decibels::decibelsToGain (peakDb) / peak);
    }

    /** A file's audio, mixed to mono and resampled to 48 kHz; empty if unreadable. */
    juce::AudioBuffer<float> readMono48k (juce::AudioFormatManager& formats, const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // A missing file, an unknown format or a file reporting no samples or no rate all come
        // back as an empty buffer, which callers take as "unreadable".
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
            return {};

        const auto length = static_cast<int> (reader->lengthInSamples);
        juce::AudioBuffer<float> raw (static_cast<int> (reader->numChannels), length);
        reader->read (&raw, 0, length, 0, true, true);

        juce::AudioBuffer<float> mono (1, length);
        mono.clear();

        // Each channel is weighted 1/N, so a stereo file is averaged rather than summed and cannot
        // clip from the mix down.
        for (int ch = 0; ch < raw.getNumChannels(); ++ch)
            mono.addFrom (0, 0, raw, ch, 0, length, 1.0f / static_cast<float> (raw.getNumChannels()));

        const auto ratio = reader->sampleRate / sampleRate;
        // Example: 44100 frames at 44.1 kHz give ratio 0.91875 and 48000 - 4 = 47996 output
        // samples. The four-sample margin keeps the interpolator, which reads neighbouring input
        // samples, inside the input.
        const auto outLength = static_cast<int> (std::floor (length / ratio)) - 4;

        if (outLength <= 0)
            return {};

        juce::AudioBuffer<float> result (1, outLength);
        juce::LagrangeInterpolator interpolator;
        // The speed ratio is input samples per output sample, so a 96 kHz file (ratio 2) is read
        // two samples per output sample.
        interpolator.process (ratio, mono.getReadPointer (0), result.getWritePointer (0), outLength);
        return result;
    }

    //==============================================================================
    /** A rock groove at 112 bpm, 16th-note grid, from the kit's velocity layers. */
    juce::AudioBuffer<float> drums()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        struct Voice { const char* prefix; int layers; float pan; };   // pan -1 left .. 1 right
        const Voice voices[] { { "bd", 4, 0.0f }, { "sd", 6, -0.15f }, { "hh", 4, 0.35f },
                               { "ho", 3, 0.35f }, { "cc", 3, -0.45f }, { "t1", 3, 0.2f } };
        std::map<juce::String, std::vector<juce::AudioBuffer<float>>> samples;

        for (const auto& voice : voices)
        {
            for (int layer = 1; layer <= voice.layers; ++layer)
            {
                // Layers are numbered from 1 with one digit after a 0, e.g. sd_03.flac for the
                // snare's third layer.
                const auto file = drumKit.getChildFile (juce::String (voice.prefix) + "_0" + juce::String (layer) + ".flac");
                auto audio = readMono48k (formats, file);

                if (audio.getNumSamples() > 0)
                    samples[voice.prefix].push_back (std::move (audio));
            }

            // One voice without any readable layer makes the whole groove empty, so build leaves
            // drums out.
            if (samples[voice.prefix].empty())
                return {};
        }

        auto out = stereoOfLength();
        juce::Random random (3);
        // 48000 · 60 / 112 / 4 ≈ 6428.57 samples. It is kept as a double so that step positions do
        // not drift by rounding.
        const auto sixteenth = sampleRate * 60.0 / 112.0 / 4.0;

        auto hit = [&] (const Voice& voice, double at, float velocity)
        {
            const auto& layers = samples[voice.prefix];
            // The velocity picks a layer by its share of the layers actually read. Example: 0.8
            // with 6 snare layers gives 4, the fifth layer; 1.0 gives 6, which is clamped to 5.
            const auto layer = juce::jlimit (0, static_cast<int> (layers.size()) - 1,
                                             static_cast<int> (velocity * static_cast<float> (layers.size())));
            const auto& s = layers[static_cast<size_t> (layer)];
            const auto start = static_cast<int> (at) + random.nextInt (48);   // up to 1 ms late, as played
            // A hit near the end is cut at materialLength.
            const auto n = juce::jmin (s.getNumSamples(), materialLength - start);

            if (n <= 0)
                return;

            const auto gain = 0.25f + 0.75f * velocity;
            // Constant-power pan: pan 0 gives both sides 0.707; pan 0.35 gives left √0.325 ≈ 0.570
            // and right √0.675 ≈ 0.822.
            out.addFrom (0, start, s, 0, 0, n, gain * std::sqrt (0.5f * (1.0f - voice.pan)));
            out.addFrom (1, start, s, 0, 0, n, gain * std::sqrt (0.5f * (1.0f + voice.pan)));
        };

        // The names bind by position, so their order must match voices.
        const auto& [kick, snare, closedHat, openHat, crash, tom] = voices;

        // 20 s holds about 149.3 sixteenths, so steps 0 to 149 play, about 9.4 bars.
        for (int step = 0; step * sixteenth < materialLength; ++step)
        {
            const auto at = step * sixteenth;
            const auto inBar = step % 16;
            const auto bar = step / 16;
            // The last four sixteenths of every eighth bar are a tom fill, which replaces the hats
            // and ghost notes.
            const auto fill = bar % 8 == 7 && inBar >= 12;

            // A crash opens bars 0, 4 and 8.
            if (inBar == 0 && bar % 4 == 0)
                hit (crash, at, 0.7f + 0.3f * random.nextFloat());

            if (inBar == 0 || inBar == 8 || inBar == 10 || (inBar == 7 && random.nextInt (3) == 0))
                hit (kick, at, 0.75f + 0.25f * random.nextFloat());

            if (inBar == 4 || inBar == 12)
                hit (snare, at, 0.8f + 0.2f * random.nextFloat());
            else if (! fill && random.nextInt (6) == 0)
                hit (snare, at, 0.1f + 0.2f * random.nextFloat());   // ghost notes

            if (fill)
                hit (tom, at, 0.5f + 0.5f * random.nextFloat());
            else if (inBar % 2 == 0)
                hit (inBar == 14 && bar % 2 == 1 ? openHat : closedHat, at, 0.35f + 0.4f * random.nextFloat());
        }

        normalise (out, -1.0f);
        return out;
    }

    /** espeak-ng reading a text, looped to fill the material. */
    juce::AudioBuffer<float> speech()
    {
        const auto wav = juce::File::createTempFile (".wav");
        const juce::String text =
            "The compressor listens to the peaks of both channels together and lowers the gain as soon as "
            "the level rises above the threshold. Attack and release set how quickly it reacts and how "
            "quickly it lets go. A soft knee of six decibels makes the onset gentle, so that a voice stays "
            "natural while its loudest syllables are held in place. Make up gain restores the level, "
            "and the mix control blends the untouched signal back in.";

        juce::ChildProcess espeak;
        juce::AudioBuffer<float> voice;

        if (espeak.start (juce::StringArray { "espeak-ng", "-s", "165", "-w", wav.getFullPathName(), text }))
        {
            // If espeak-ng has not finished within 60 s, the file may be incomplete or unreadable,
            // and then speech comes back empty.
            espeak.waitForProcessToFinish (60000);

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            voice = readMono48k (formats, wav);
        }

        // The temporary file is removed whether or not reading succeeded.
        wav.deleteFile();

        if (voice.getNumSamples() == 0)
            return {};

        auto out = stereoOfLength();

        // The voice repeats whole, and only its last copy is cut at materialLength.
        for (int at = 0; at < materialLength; at += voice.getNumSamples())
        {
            const auto n = juce::jmin (voice.getNumSamples(), materialLength - at);
            out.copyFrom (0, at, voice, 0, 0, n);
            out.copyFrom (1, at, voice, 0, 0, n);
        }

        normalise (out, -3.0f);
        return out;
    }

    /** White noise whose level glides, in dB, to a new random level in
        -40..-3 dBFS every 30 to 400 ms. */
    juce::AudioBuffer<float> noiseUnderContour()
    {
        auto out = stereoOfLength();
        juce::Random random (5);
        auto levelDb = -20.0;
        int i = 0;

        while (i < materialLength)
        {
            // Segments last 1440 to 19200 samples (30 to 400 ms).
            const auto length = static_cast<int> (sampleRate * (0.03 + 0.37 * random.nextDouble()));
            const auto targetDb = -40.0 + 37.0 * random.nextDouble();

            for (int k = 0; k < length && i < materialLength; ++k, ++i)
            {
                // The level moves linearly in dB. Example: halfway from -20 to -30 dB gives -25
                // dB, an amplitude of about 0.056.
                const auto db = levelDb + (targetDb - levelDb) * static_cast<double> (k) / length;
                const auto amplitude = static_cast<float> (std::pow (10.0, db / 20.0));

                for (int ch = 0; ch < 2; ++ch)
                    out.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
            }

            // The next segment starts from the level this one reached, so the contour has no
            // jumps.
            levelDb = targetDb;
        }

        return out;
    }

    /** Pink noise (Paul Kellet's filter on white noise) at a steady level. */
    juce::AudioBuffer<float> pinkNoise()
    {
        auto out = stereoOfLength();
        juce::Random random (7);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Each channel's filter starts from zero and gets its own run of the shared random
            // sequence, so the channels differ.
            double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
            auto* x = out.getWritePointer (ch);

            for (int i = 0; i < materialLength; ++i)
            {
                const auto white = 2.0 * random.nextDouble() - 1.0;
                b0 = 0.99886 * b0 + white * 0.0555179;
                b1 = 0.99332 * b1 + white * 0.0750759;
                b2 = 0.96900 * b2 + white * 0.1538520;
                b3 = 0.86650 * b3 + white * 0.3104856;
                b4 = 0.55000 * b4 + white * 0.5329522;
                b5 = -0.7616 * b5 - white * 0.0168980;
                x[i] = static_cast<float> (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362);
                // b6 is set after the sum, so it adds the previous sample's white value, one
                // sample late.
                b6 = white * 0.115926;
            }
        }

        // About -15 dBFS RMS.
        const auto rms = std::sqrt ((out.getRMSLevel (0, 0, materialLength) * out.getRMSLevel (0, 0, materialLength)
                                     + out.getRMSLevel (1, 0, materialLength) * out.getRMSLevel (1, 0, materialLength)) / 2.0f);
        // rms is the power mean of both channels, and the gain maps it to 10^(-15/20) ≈ 0.178.
        out.applyGain (juce::Decibels::decibelsToGain (-15.0f) / rms);
        return out;
    }

    /** An exponential sine sweep from 20 Hz to 20 kHz at -6 dBFS. */
    juce::AudioBuffer<float> sineSweep()
    {
        auto out = stereoOfLength();
        const auto duration = static_cast<double> (materialSeconds);
        // k = ln(1000) ≈ 6.91: the sweep rises by that many e-folds over the duration.
        const auto k = std::log (20000.0 / 20.0);

        for (int i = 0; i < materialLength; ++i)
        {
            const auto t = i / sampleRate;
            // This phase gives an instantaneous frequency of 20 · exp(k t / duration): 20 Hz at 0
            // s, about 632 Hz at 10 s and 20 kHz at 20 s.
            const auto phase = juce::MathConstants<double>::twoPi * 20.0 * duration / k * (std::exp (k * t / duration) - 1.0);
            // An amplitude of 0.5 is -6 dBFS.
            const auto v = 0.5f * static_cast<float> (std::sin (phase));
            out.setSample (0, i, v);
            out.setSample (1, i, v);
        }

        return out;
    }

    juce::AudioBuffer<float> squareWave()
    {
        auto out = stereoOfLength();
        // 480 samples per period: 240 at +1, then 240 at -1, exactly 100 Hz.
        const auto period = static_cast<int> (sampleRate / 100.0);

        for (int i = 0; i < materialLength; ++i)
        {
            const auto v = (i % period) < period / 2 ? 1.0f : -1.0f;
            out.setSample (0, i, v);
            out.setSample (1, i, v);
        }

        return out;
    }

    std::vector<Material> build()
    {
        std::vector<Material> result;

        // Only a buffer of exactly materialLength frames is kept. An empty one from a missing
        // source prints its install hint.
        auto add = [&result] (const char* name, juce::AudioBuffer<float> audio, const char* missing)
        {
            if (audio.getNumSamples() == materialLength)
                result.push_back ({ name, std::move (audio) });
            else
                std::fprintf (stderr, "bench material '%s' left out: %s\n", name, missing);
        };

        add ("drums", drums(), "install hydrogen-drumkits");
        add ("speech", speech(), "install espeak-ng");
        add ("noise-contour", noiseUnderContour(), "");
        add ("pink-noise", pinkNoise(), "");
        add ("sine-sweep", sineSweep(), "");
        add ("silence", stereoOfLength(), "");
        add ("square", squareWave(), "");
        return result;
    }
}

// Built on the first call and shared after that. The header asks for that first call on the
// message thread.
const std::vector<Material>& materials()
{
    static const auto all = build();
    return all;
}

} // namespace knar::bench
