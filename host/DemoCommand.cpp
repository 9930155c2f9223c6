/*
 * Runs the demo verb: it writes a generated eight-second stereo signal to input.wav, loads the
 * plugin once only to read its program names, then renders that same input through each program in
 * turn. Each program gets its own argument list, built as if typed with --program N, so its
 * settings go through the same parser as the other verbs; the render's plugin instance is then
 * reused to measure that program's transfer curve. Each pass writes a WAV and two PNGs and prints
 * one table row, and the first failure ends the run.
 */
#include "host/DemoCommand.h"

#include "host/AudioFileIO.h"
#include "host/Plot.h"
#include "host/RenderJob.h"

#include <iostream>

namespace
{
    constexpr double demoRate = 48000.0;
    constexpr double demoSeconds = 8.0;

    int fail (const juce::String& message, int status)
    {
        std::cerr << "knar demo: " << message << '\n';
        return status;
    }

    /** Eight seconds of stereo at 48 kHz: a sustained two-note chord that swells
        from quiet to loud, under drum-like hits (a kick on every beat at 120
        bpm, a snare-like noise burst on the off-beats, louder in the second
        half). Deterministic. */
    juce::AudioBuffer<float> makeDemoSignal()
    {
        // 384000 samples: 48000 Hz times 8 s.
        const auto numSamples = static_cast<int> (demoRate * demoSeconds);
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();

        // A fixed seed gives the same noise, and so the same input file, on every run.
        juce::Random random (20240611);
        const auto twoPi = juce::MathConstants<double>::twoPi;
        // Half a second, 24000 samples, is one beat at 120 bpm.
        const auto beat = static_cast<int> (demoRate * 0.5);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<double> (i) / demoRate;

            // The sustained tone: 110 Hz and 165 Hz with a few harmonics, swelling from -30 to -12 dBFS.
            const auto swell = juce::Decibels::decibelsToGain (-30.0 + 18.0 * juce::jlimit (0.0, 1.0, t / (demoSeconds * 0.75)));
            // The swell above rises linearly in dB over the first 6 s (three quarters of 8 s) and
            // then holds: at 3 s it is -30 + 18 × 0.5 = -21 dB.
            double tone = 0.0;

            // Four harmonics of each note, the upper note at 0.7 and phase-shifted per harmonic,
            // each divided by h times 1.7 so higher ones are weaker.
            for (int h = 1; h <= 4; ++h)
                tone += (std::sin (twoPi * 110.0 * h * t) + 0.7 * std::sin (twoPi * 165.0 * h * t + 0.3 * h)) / (h * 1.7);

            tone *= swell * 0.5;

            // Kick: a pitch-dropping sine with a fast decay, on every beat.
            const auto sinceBeat = static_cast<double> (i % beat) / demoRate;
            const auto kickLevel = t < demoSeconds * 0.5 ? 0.5 : 0.8;
            // The phase is the integral of a frequency of 50 + 90·exp(-30t) Hz, so each kick
            // starts near 140 Hz and drops towards 50 Hz.
            const auto kickPhase = twoPi * (50.0 * sinceBeat + 90.0 * (1.0 - std::exp (-sinceBeat * 30.0)) / 30.0);
            const auto kick = kickLevel * std::exp (-sinceBeat * 9.0) * std::sin (kickPhase);

            // Snare: a noise burst with a 200 Hz body, on the off-beats.
            const auto sinceOff = static_cast<double> ((i + beat / 2) % beat) / demoRate;
            // sinceOff above is shifted by half a beat, so each burst starts midway between kicks:
            // at sample 12000, (12000 + 12000) % 24000 is 0.
            const auto snareLevel = t < demoSeconds * 0.5 ? 0.25 : 0.45;
            const auto snareEnvelope = snareLevel * std::exp (-sinceOff * 22.0);
            const auto noise = random.nextDouble() * 2.0 - 1.0;
            const auto snare = snareEnvelope * (0.7 * noise + 0.5 * std::sin (twoPi * 200.0 * sinceOff));

            // The channels differ slightly, with the snare at 0.9 on the left and the tone at 0.95
            // on the right, so the two are not identical.
            const auto left = static_cast<float> (tone + kick + snare * 0.9);
            const auto right = static_cast<float> (tone * 0.95 + kick + snare);
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, right);
        }

        return buffer;
    }

    juce::String slugOf (const juce::String& name)
    {
        // Lower case, spaces to dashes, and any other character dropped: "Slow Glue!" gives
        // "slow-glue".
        return name.toLowerCase().replaceCharacter (' ', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
    }

    juce::String dbText (float gain)
    {
        return juce::String (juce::Decibels::gainToDecibels (gain), 1);
    }

    /** A measurement with one decimal, or "-" where R128 gives none. */
    juce::String valueText (std::optional<double> value)
    {
        return value.has_value() ? juce::String (*value, 1) : juce::String ("-");
    }

    /** "in / out", in a column of the table. */
    juce::String pair (const juce::String& in, const juce::String& out)
    {
        // Input right-aligned in five characters, then " / " and the output, padded to 14 plus a
        // space: "-12.0 / -3.1" becomes a 15-character cell.
        return (in.paddedLeft (' ', 5) + " / " + out).paddedRight (' ', 14) + " ";
    }
}

int runDemoCommand (const juce::StringArray& args)
{
    CommandLine commandLine;

    // This verb knows only --bundle, which is passed on to each program's arguments below.
    if (auto parsed = commandLine.parse (args, { "bundle" }); parsed.failed())
        return fail (parsed.getErrorMessage(), 2);

    if (commandLine.getPositionals().size() > 1)
        return fail ("expected at most one DIR (knar demo [DIR])", 2);

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (
        commandLine.getPositionals().isEmpty() ? juce::String ("knar-demo") : commandLine.getPositionals()[0]);

    // An existing directory is used as it is.
    if (! dir.isDirectory() && dir.createDirectory().failed())
        return fail ("cannot create " + dir.getFullPathName(), 1);

    const auto inputFile = dir.getChildFile ("input.wav");

    // The input is written once, and every program renders from this one file.
    if (auto written = AudioFileIO::writeFloatWav (inputFile, makeDemoSignal(), demoRate); written.failed())
        return fail (written.getErrorMessage(), 1);

    // The program names come from the plugin itself.
    juce::StringArray programNames;
    {
        // The probe instance lives only in this block, so it is released before the renders load
        // their own.
        PluginSettings probeSettings;

        if (auto read = probeSettings.read (commandLine); read.failed())
            return fail (read.getErrorMessage(), 2);

        juce::String error;
        auto probe = HostedPlugin::load (probeSettings.getBundle(), demoRate, 512, 2, error);

        if (probe == nullptr)
            return fail (error, 1);

        programNames = probe->getProgramNames();
    }

    std::cout << "ZUV KNAR demo: " << juce::String (demoSeconds, 0) << " s of drums and a sustained tone, stereo, "
              << juce::String (demoRate, 0) << " Hz, block 512, into " << dir.getFullPathName() << "\n\n";

    const juce::String header = juce::String ("program").paddedRight (' ', 16)
                                + "peak dBFS      true peak dBTP loudness LUFS  LRA LU         max GR   speed";
    std::cout << header << '\n'
              << juce::String().paddedRight (' ', 16) + "   in / out       in / out       in / out       in / out\n"
              << juce::String::repeatedString ("-", header.length()) << '\n';

    for (int program = 0; program < programNames.size(); ++program)
    {
        const auto base = juce::String (program) + "-" + slugOf (programNames[program]);

        CommandLine line;
        juce::StringArray lineArgs { "--program", juce::String (program) };

        // The same --bundle, if given, so every program renders the plugin the names were read
        // from.
        if (commandLine.has ("bundle"))
            lineArgs.addArray ({ "--bundle", commandLine.get ("bundle") });

        if (auto parsed = line.parse (lineArgs, PluginSettings::optionNames()); parsed.failed())
            return fail (parsed.getErrorMessage(), 2);

        RenderJob job;
        job.input = inputFile;
        job.output = dir.getChildFile (base + ".wav");
        job.analyse = true;

        if (auto read = job.settings.read (line); read.failed())
            return fail (read.getErrorMessage(), 2);

        juce::String error;

        // A nonzero status from the render becomes the process's exit status.
        if (const auto status = job.run (error); status != 0)
            return fail (error, status);

        const auto title = programNames[program] + " (program " + juce::String (program) + ")";

        if (auto written = Plot::writePng (Plot::drawRender (*job.analysis, "Demo through " + title),
                                           dir.getChildFile (base + ".png"));
            written.failed())
            return fail (written.getErrorMessage(), 1);

        // The transfer curve of the same program, measured on the render's instance.
        job.plugin->settle();
        // The settle call above runs a short block of silence and prepares the plugin again, so
        // changes still queued reach it before the curve is measured.
        const auto curveSettings = TransferCurve::readSettings (*job.plugin);
        const auto points = TransferCurve::measure (*job.plugin);

        if (auto written = Plot::writePng (Plot::drawTransferCurve (points, curveSettings, "Transfer curve: " + title),
                                           dir.getChildFile (base + "-curve.png"));
            written.failed())
            return fail (written.getErrorMessage(), 1);

        const auto& in = *job.analysis->getInputLoudness();
        const auto& out = *job.analysis->getOutputLoudness();

        // Speed is rounded to a whole multiple of real time.
        std::cout << programNames[program].paddedRight (' ', 16)
                  << pair (dbText (job.analysis->getInputPeak()), dbText (job.analysis->getOutputPeak()))
                  << pair (valueText (in.getTruePeakDbtp()), valueText (out.getTruePeakDbtp()))
                  << pair (valueText (in.getIntegratedLufs()), valueText (out.getIntegratedLufs()))
                  << pair (valueText (in.getLoudnessRangeLu()), valueText (out.getLoudnessRangeLu()))
                  << (juce::String (job.analysis->getMaxGainReductionDb(), 1) + " dB").paddedLeft (' ', 7)
                  << (juce::String (juce::roundToInt (job.result.speed())) + "x").paddedLeft (' ', 8) << '\n';
    }

    std::cout << "\ntrue peak, loudness (integrated) and loudness range: EBU R128, measured with libebur128;\n"
                 "max GR: the host's estimate from output against input in 10 ms windows (make-up removed);\n"
                 "speed: seconds of audio rendered per second, reading and writing included.\n"
                 "wrote input.wav and, per program, N-name.wav, N-name.png and N-name-curve.png\n";
    return 0;
}
