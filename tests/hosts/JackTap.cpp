// Plays a sound file into a JACK client's audio inputs and records its audio
// outputs, sample-aligned, for the jalv test:
//
//   knar_jack_tap CLIENT IN.wav OUT.wav [--realtime]
//
// Two JACK clients of its own: "knar-tap-play" feeds CLIENT's audio inputs
// (in the order of their names) with IN after a second of silence, so that the
// plug-in meets the signal at rest; "knar-tap-record" takes CLIENT's audio
// outputs. JACK runs player, plug-in and recorder in that order within one
// cycle, so the recording starts in the cycle in which the signal starts: OUT
// holds what the plug-in made of IN, sample for sample, as long as IN, as a
// 32-bit float WAV.
//
// The server freewheels while the tap runs (as fast as it can and never late),
// so no cycle is lost; the recorder checks that no cycle went missing all the
// same. With --realtime it plays in real time instead (to feed a plug-in's
// meters while its editor is looked at), and a missing cycle is no failure.
// Exit status 1 with a one-line message on failure.

#include "host/AudioFileIO.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
    constexpr int maxChannels = 2;

    int fail (const juce::String& message)
    {
        std::cerr << "knar_jack_tap: " << message << '\n';
        return 1;
    }

    /** What the two process callbacks share. Written by the audio thread while
        the tap runs; read by the main thread once `finished` is set. */
    struct Tap
    {
        juce::AudioBuffer<float> input;   // the signal, after `leadIn` samples of silence
        juce::AudioBuffer<float> output;  // as long as `input`
        int numChannels = 0;

        jack_port_t* playPorts[maxChannels] {};
        jack_port_t* recordPorts[maxChannels] {};
        jack_client_t* player = nullptr;
        jack_client_t* recorder = nullptr;

        std::atomic<bool> armed { false };
        std::atomic<bool> started { false };
        std::atomic<bool> finished { false };
        std::atomic<bool> gap { false };
        jack_nframes_t startFrame = 0;     // the cycle in which the player's first sample went out
        int64_t played = 0;                // audio thread only
        int64_t recorded = 0;              // audio thread only
    };

    int play (jack_nframes_t n, void* arg)
    {
        auto& tap = *static_cast<Tap*> (arg);
        const auto total = static_cast<int64_t> (tap.input.getNumSamples());

        if (tap.armed.load() && ! tap.started.load())
        {
            tap.startFrame = jack_last_frame_time (tap.player);
            tap.started.store (true);
        }

        for (int ch = 0; ch < tap.numChannels; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (tap.playPorts[ch], n));

            for (jack_nframes_t i = 0; i < n; ++i)
            {
                const auto at = tap.played + static_cast<int64_t> (i);
                out[i] = tap.started.load() && at < total ? tap.input.getSample (ch, static_cast<int> (at)) : 0.0f;
            }
        }

        if (tap.started.load())
            tap.played += n;

        return 0;
    }

    int record (jack_nframes_t n, void* arg)
    {
        auto& tap = *static_cast<Tap*> (arg);

        if (! tap.started.load() || tap.finished.load())
            return 0;

        // This cycle's place in the signal: cycles follow each other without gaps.
        const auto offset = static_cast<int64_t> (jack_last_frame_time (tap.recorder) - tap.startFrame);

        if (offset != tap.recorded)
            tap.gap.store (true);

        const auto total = static_cast<int64_t> (tap.output.getNumSamples());

        for (int ch = 0; ch < tap.numChannels; ++ch)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (tap.recordPorts[ch], n));

            for (jack_nframes_t i = 0; i < n && tap.recorded + i < total; ++i)
                tap.output.setSample (ch, static_cast<int> (tap.recorded + i), in[i]);
        }

        tap.recorded += n;

        if (tap.recorded >= total)
            tap.finished.store (true);

        return 0;
    }

    /** CLIENT's audio ports of one direction, in the order of their names. */
    juce::StringArray portsOf (jack_client_t* client, const juce::String& name, unsigned long flags)
    {
        juce::StringArray result;
        const auto pattern = "^" + name.replace (".", "\\.") + ":";

        if (const char** ports = jack_get_ports (client, pattern.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                result.add (*p);

            jack_free (ports);
        }

        result.sort (false);
        return result;
    }
}

int main (int argc, char** argv)
{
    const auto realtime = argc == 5 && juce::String (argv[4]) == "--realtime";

    if (argc != 4 && ! realtime)
    {
        std::cerr << "usage: knar_jack_tap CLIENT IN.wav OUT.wav [--realtime]\n";
        return 2;
    }

    const juce::String target (argv[1]);
    const juce::File inFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File outFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));

    AudioFileIO io;
    juce::String error;
    auto reader = io.openForReading (inFile, error);

    if (reader == nullptr)
        return fail (error);

    Tap tap;
    tap.player = jack_client_open ("knar-tap-play", JackNoStartServer, nullptr);
    tap.recorder = jack_client_open ("knar-tap-record", JackNoStartServer, nullptr);

    if (tap.player == nullptr || tap.recorder == nullptr)
        return fail ("no JACK server to connect to");

    const auto rate = static_cast<double> (jack_get_sample_rate (tap.player));

    if (std::abs (rate - reader->sampleRate) > 0.5)
        return fail ("the server runs at " + juce::String (rate) + " Hz, " + inFile.getFileName() + " is at "
                     + juce::String (reader->sampleRate) + " Hz");

    const auto inputs = portsOf (tap.player, target, JackPortIsInput);
    const auto outputs = portsOf (tap.player, target, JackPortIsOutput);
    tap.numChannels = static_cast<int> (reader->numChannels);

    if (inputs.size() != tap.numChannels || outputs.size() != tap.numChannels)
        return fail (target + " has " + juce::String (inputs.size()) + " audio inputs and " + juce::String (outputs.size())
                     + " audio outputs; " + inFile.getFileName() + " has " + juce::String (tap.numChannels) + " channels");

    // A second of silence, then the signal.
    const auto leadIn = static_cast<int> (rate);
    const auto length = static_cast<int> (reader->lengthInSamples);
    tap.input.setSize (tap.numChannels, leadIn + length);
    tap.input.clear();
    reader->read (&tap.input, leadIn, length, 0, true, true);
    tap.output.setSize (tap.numChannels, leadIn + length);
    tap.output.clear();

    for (int ch = 0; ch < tap.numChannels; ++ch)
    {
        const auto n = juce::String (ch + 1);
        tap.playPorts[ch] = jack_port_register (tap.player, ("out_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        tap.recordPorts[ch] = jack_port_register (tap.recorder, ("in_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (tap.playPorts[ch] == nullptr || tap.recordPorts[ch] == nullptr)
            return fail ("cannot register the tap's ports");
    }

    jack_set_process_callback (tap.player, play, &tap);
    jack_set_process_callback (tap.recorder, record, &tap);

    if (jack_activate (tap.player) != 0 || jack_activate (tap.recorder) != 0)
        return fail ("cannot activate the tap's clients");

    for (int ch = 0; ch < tap.numChannels; ++ch)
    {
        if (jack_connect (tap.player, jack_port_name (tap.playPorts[ch]), inputs[ch].toRawUTF8()) != 0
            || jack_connect (tap.recorder, outputs[ch].toRawUTF8(), jack_port_name (tap.recordPorts[ch])) != 0)
            return fail ("cannot connect to " + target);
    }

    // Let the server order the new graph, then freewheel through the signal.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    if (! realtime)
        jack_set_freewheel (tap.player, 1);

    tap.armed.store (true);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);

    while (! tap.finished.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (! realtime)
        jack_set_freewheel (tap.player, 0);

    jack_client_close (tap.recorder);
    jack_client_close (tap.player);

    if (! tap.finished.load())
        return fail ("the recording did not end within two minutes");

    if (tap.gap.load() && ! realtime)
        return fail ("a cycle went missing during the recording");

    juce::AudioBuffer<float> signalPart (tap.numChannels, length);

    for (int ch = 0; ch < tap.numChannels; ++ch)
        signalPart.copyFrom (ch, 0, tap.output, ch, leadIn, length);

    if (auto written = AudioFileIO::writeFloatWav (outFile, signalPart, rate); written.failed())
        return fail (written.getErrorMessage());

    return 0;
}
