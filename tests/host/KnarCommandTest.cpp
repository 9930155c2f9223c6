// The knar executable as a user runs it: render, state, curve and demo, and
// every way a run can fail.

#include "host/AudioFileIO.h"
#include "host/PluginHost.h"
#include "host/Vst3Module.h"
#include "tests/host/HostTestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace knar::test
{

namespace
{
    /** Half a second of hits over a tone, written with the given format and bit depth. */
    void writeTestSignal (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int bits,
                          double seconds = 0.5)
    {
        // The sample count is truncated to whole samples, for example 44100 × 0.5 = 22050. The
        // render test expects the output to keep exactly this length.
        const auto n = static_cast<int> (rate * seconds);
        juce::AudioBuffer<float> buffer (channels, n);

        for (int i = 0; i < n; ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            // fmod restarts the envelope every 0.125 s, so half a second holds four hits. Each
            // starts at 0.8 and decays by exp(-40 × 0.125) = exp(-5), about 0.007, before the
            // next. The peak, 0.1 + 0.8 = 0.9, stays under full scale for the integer formats.
            const auto hit = std::exp (-std::fmod (t, 0.125) * 40.0) * 0.8;
            // A 220 Hz sine carries the envelope, and every channel gets the same sample.
            const auto v = static_cast<float> ((0.1 + hit) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));

            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, v);
        }

        // JUCE's FileOutputStream keeps an existing file and writes at its end, so the old file is
        // removed first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        auto writer = AudioFileIO::createWriter (format, stream, rate, channels, bits);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, n));
    }

    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes the released stream. With the second argument true, the stream is also
        // deleted if opening fails.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }
}

//==============================================================================
TEST (KnarRender, ReadsWavAiffAndFlacAndWritesFloatWavOfTheSameShape)
{
    ScratchDir scratch;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct Case { juce::AudioFormat* format; const char* name; double rate; int channels; int bits; };
    // The cases differ in container, rate, channel count and integer bit depth, so the output's
    // shape is checked against each combination.
    const Case cases[] { { &wav, "in.wav", 44100.0, 2, 16 },
                         { &aiff, "in.aiff", 48000.0, 1, 24 },
                         { &flac, "in.flac", 96000.0, 2, 24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeTestSignal (*c.format, scratch.file (c.name), c.rate, c.channels, c.bits);

        // Renders with program 4 and 100-sample blocks, writing the JSON report and the PNG plot
        // beside the audio.
        const auto run = runKnar ({ "render", scratch.path (c.name), scratch.path ("out.wav"), "--program", "4",
                                 "--block", "100", "--report", scratch.path ("report.json"), "--plot", scratch.path ("plot.png") });
        ASSERT_EQ (run.status, 0u) << run.output;
        EXPECT_EQ (run.numLines(), 1) << run.output;  // no progress bar when stderr is not a terminal

        auto reader = openWav (scratch.file ("out.wav"));
        ASSERT_NE (reader, nullptr);
        // Whatever the input depth, the output is 32-bit float WAV with the input's rate, channel
        // count and length.
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels);
        // Length in samples, for example 96000 × 0.5 = 48000 for the FLAC case.
        EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (c.rate * 0.5));

        // The report's peaks are those of the files.
        juce::AudioFormatManager formats;
        // A separate manager reads the input back in whichever of the three formats it was
        // written.
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> source (formats.createReaderFor (scratch.file (c.name)));
        ASSERT_NE (source, nullptr);
        // out copies in's shape. This holds because the output was just checked to have the same
        // channel count and length.
        juce::AudioBuffer<float> in (c.channels, static_cast<int> (source->lengthInSamples)), out (in);
        // Both files are read in full, so their peaks can be compared with the report's values.
        source->read (&in, 0, in.getNumSamples(), 0, true, true);
        reader->read (&out, 0, out.getNumSamples(), 0, true, true);

        const auto report = juce::JSON::parse (scratch.file ("report.json"));
        EXPECT_NEAR (static_cast<double> (report["inputLevels"]["peak"]), in.getMagnitude (0, in.getNumSamples()), 1.0e-6);
        EXPECT_NEAR (static_cast<double> (report["outputLevels"]["peak"]), out.getMagnitude (0, out.getNumSamples()), 1.0e-6);
        // With program 4 the deepest reduction on these hits must exceed 6 dB.
        EXPECT_GT (static_cast<double> (report["gainReduction"]["maxDb"]), 6.0);
        EXPECT_TRUE (report["gainReduction"]["method"].toString().contains ("estimated by the host"));
        EXPECT_EQ (report["gainReduction"]["seriesDb"].size(), 50);  // 10 ms windows over 0.5 s

        const auto plot = juce::ImageFileFormat::loadFrom (scratch.file ("plot.png"));
        // Only the plot's width is checked: 1200 pixels.
        EXPECT_EQ (plot.getWidth(), 1200);
    }
}

TEST (KnarRender, TheReportMeasuresLoudnessAsR128Does)
{
    ScratchDir scratch;

    // EBU Tech 3341, case 1: a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS.
    // Through the plug-in at ratio 1 with 6 dB of make-up, everything reads 6 dB
    // more; the loudness range of a steady tone is 0.
    const auto n = 48000 * 10;
    // Ten seconds at 48 kHz, which is 480000 frames per channel.
    juce::AudioBuffer<float> tone (2, n);
    // -23 dBFS as a linear peak: 10^(-23/20), about 0.0708.
    const auto amplitude = std::pow (10.0f, -23.0f / 20.0f);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0)));

    // Written as float WAV so that no quantising alters the level.
    ASSERT_TRUE (AudioFileIO::writeFloatWav (scratch.file ("tone.wav"), tone, 48000.0).wasOk());
    // One second of digital zero, rendered in the second run.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    ASSERT_TRUE (AudioFileIO::writeFloatWav (scratch.file ("silence.wav"), silence, 48000.0).wasOk());

    // With ratio=1 the compressor leaves the level alone, so only the 6 dB make-up changes it: -23
    // LUFS in, -17 LUFS out.
    auto run = runKnar ({ "render", scratch.path ("tone.wav"), scratch.path ("out.wav"), "--set", "ratio=1", "--set", "makeup=6",
                          "--report", scratch.path ("report.json") });
    ASSERT_EQ (run.status, 0u) << run.output;

    const auto report = juce::JSON::parse (scratch.file ("report.json"));
    const auto& in = report["loudness"]["input"];
    const auto& out = report["loudness"]["output"];
    EXPECT_NEAR (static_cast<double> (in["integratedLufs"]), -23.0, 0.1);
    EXPECT_NEAR (static_cast<double> (out["integratedLufs"]), -17.0, 0.1);
    // The true peak of a steady sine at this level is expected at its sample peak, -23 dBTP, and 6
    // dB higher after make-up.
    EXPECT_NEAR (static_cast<double> (in["truePeakDbtp"]), -23.0, 0.1);
    EXPECT_NEAR (static_cast<double> (out["truePeakDbtp"]), -17.0, 0.1);
    EXPECT_NEAR (static_cast<double> (in["loudnessRangeLu"]), 0.0, 0.1);
    EXPECT_NEAR (static_cast<double> (out["loudnessRangeLu"]), 0.0, 0.1);

    // Silence has no loudness: the report says null, not a number it made up.
    run = runKnar ({ "render", scratch.path ("silence.wav"), scratch.path ("out.wav"), "--report", scratch.path ("silence.json") });
    ASSERT_EQ (run.status, 0u) << run.output;
    const auto silent = juce::JSON::parse (scratch.file ("silence.json"));
    // JSON null parses to a void var, which is what isVoid checks.
    EXPECT_TRUE (silent["loudness"]["output"]["integratedLufs"].isVoid());
    EXPECT_TRUE (silent["loudness"]["output"]["truePeakDbtp"].isVoid());
}

TEST (KnarRender, ProgramFirstThenEachSetInOrder)
{
    ScratchDir scratch;
    juce::WavAudioFormat wav;
    // A tenth of a second is enough, since only the state and byte equality are checked.
    writeTestSignal (wav, scratch.file ("in.wav"), 48000.0, 2, 16, 0.1);

    // --set threshold comes before --preset on the command line, yet the program is applied first
    // and each --set after it in the order given.
    const auto run = runKnar ({ "render", scratch.path ("in.wav"), scratch.path ("out.wav"), "--set", "threshold=-40",
                             "--preset", "Squash", "--set", "mix=25", "--set", "mix=60", "--save-state", scratch.path ("s.bin") });
    ASSERT_EQ (run.status, 0u) << run.output;

    const auto shown = runKnar ({ "state", "show", scratch.path ("s.bin") });
    ASSERT_EQ (shown.status, 0u) << shown.output;

    // Threshold keeps -40 over Squash's own value, the later mix=60 beats mix=25, and ratio 12 and
    // makeup 6 come from Squash. The strings include the padding that state show prints.
    for (const auto* line : { "PARAM  threshold   -40", "PARAM  mix         60", "PARAM  ratio       12", "PARAM  makeup      6" })
        EXPECT_TRUE (shown.output.contains (line)) << line << "\n" << shown.output;

    // The saved state feeds the next render, and the rendered audio is the same.
    const auto again = runKnar ({ "render", scratch.path ("in.wav"), scratch.path ("out2.wav"), "--state", scratch.path ("s.bin") });
    ASSERT_EQ (again.status, 0u) << again.output;

    juce::MemoryBlock first, second;
    scratch.file ("out.wav").loadFileAsData (first);
    scratch.file ("out2.wav").loadFileAsData (second);
    // Rendering from the saved state reproduces the first render byte for byte.
    EXPECT_EQ (first, second);
}

TEST (KnarRender, FailuresAreOneLineAndLeaveOutAlone)
{
    ScratchDir scratch;
    juce::WavAudioFormat wav;
    writeTestSignal (wav, scratch.file ("in.wav"), 48000.0, 2, 16, 0.1);
    writeTestSignal (wav, scratch.file ("surround.wav"), 48000.0, 3, 16, 0.1);
    // Inputs that must fail: text under a .wav name, and a state file that starts like a block but
    // holds nothing valid.
    scratch.file ("text.wav").replaceWithText ("this is not audio");
    scratch.file ("garbage.state").replaceWithText ("PARAMETERS but then nothing useful");
    // OUT already holds text, so any failed run that wrote to it would show.
    scratch.file ("out.wav").replaceWithText ("the previous render");

    const auto in = scratch.path ("in.wav");
    const auto out = scratch.path ("out.wav");

    // Files named as CLAPs that are none: text, and a shared library without clap_entry.
    const auto bundles = scratch.file ("bundles");
    // A subdirectory for files that only pretend to be CLAPs.
    ASSERT_TRUE (bundles.createDirectory().wasOk());
    ASSERT_TRUE (bundles.getChildFile ("text.clap").replaceWithText ("not a CLAP"));
    // The VST3's own shared library under a .clap name. It loads as a library but has no
    // clap_entry.
    ASSERT_TRUE (Vst3Module::binaryInBundle (builtBundleOf (Format::vst3))
                     .copyFileTo (bundles.getChildFile ("vst3.clap")));
    const auto textClap = bundles.getChildFile ("text.clap").getFullPathName();
    const auto vst3Clap = bundles.getChildFile ("vst3.clap").getFullPathName();
    const auto clap = builtBundleOf (Format::clap).getFullPathName();

    struct Case { juce::StringArray args; juce::uint32 status; juce::String message; };
    // Exit status 2 marks usage errors: a bad option, ID, value, program or command. Status 1
    // marks failures met while running: missing or unreadable files, directories, bundles or
    // state.
    std::vector<Case> cases {
        { { "render", scratch.path ("missing.wav"), out }, 1, "no such file" },
        { { "render", scratch.path ("text.wav"), out }, 1, "not a WAV, AIFF or FLAC file" },
        { { "render", scratch.path ("surround.wav"), out }, 1, "3 channels" },
        { { "render", in, out, "--set", "volume=3" }, 2, "unknown parameter 'volume'" },
        { { "render", in, out, "--set", "ratio=abc" }, 2, "ratio: 'abc' is not a number" },
        { { "render", in, out, "--set", "threshold=5" }, 2, "'threshold' takes -60 to 0, not 5" },
        { { "render", in, out, "--set", "release=2" }, 2, "'release' takes 5 to 1000, not 2" },
        { { "render", in, out, "--set", "bypass=0.5" }, 2, "'bypass' takes 0 (off) or 1 (on)" },
        { { "render", in, out, "--set", "threshold" }, 2, "--set takes ID=VALUE" },
        { { "render", in, out, "--program", "9" }, 2, "program 9 does not exist (0 to 4)" },
        { { "render", in, out, "--preset", "Loud" }, 2, "no preset named 'Loud'" },
        { { "render", in, out, "--block", "0" }, 2, "--block takes a whole number" },
        { { "render", in, out, "--rate", "fast" }, 2, "--rate takes a sample rate" },
        { { "render", in, out, "--volume", "3" }, 2, "unknown option --volume" },
        { { "render", in }, 2, "expected IN and OUT" },
        { { "render", in, scratch.path ("no/such/dir/out.wav") }, 1, "no such directory" },
        { { "render", in, scratch.dir.getFullPathName() }, 1, "it is a directory" },
        { { "render", in, out, "--bundle", scratch.path ("none.vst3") }, 1, "no such file" },
        { { "render", in, out, "--bundle", in }, 1, "not a VST3, LV2 or CLAP bundle" },
        { { "render", in, out, "--bundle", scratch.path ("none.clap") }, 1, "no such file" },
        { { "render", in, out, "--bundle", textClap }, 1, "could not load " + textClap + ": " },
        { { "render", in, out, "--bundle", vst3Clap }, 1, "exports no clap_entry: it is not a CLAP" },
        { { "render", in, out, "--state", scratch.path ("garbage.state") }, 1, "corrupt state" },
        { { "render", in, out, "--state", scratch.path ("none.state") }, 1, "no such file" },
        { { "render", in, out, "--report", scratch.path ("no/dir/r.json") }, 1, "no such directory" },
        { { "state", "show", scratch.path ("garbage.state") }, 1, "corrupt state" },
        { { "state", "show", in }, 1, "corrupt state" },
        { { "state", "save", scratch.path ("s.bin"), "--set", "mix=101" }, 2, "'mix' takes 0 to 100, not 101" },
        { { "state", "load", "x" }, 2, "expected 'knar state show FILE'" },
        { { "curve", scratch.path ("c.png"), "--set", "attack=0" }, 2, "'attack' takes 0.1 to 200, not 0" },
        { { "curve", scratch.path ("no/dir/c.png") }, 1, "no such directory" },
        { { "launch" }, 2, "unknown command 'launch'" },
    };

    // The same usage errors through the CLAP, whose values knar checks against its parameters' ranges.
    if (clapBuilt())
    {
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--set", "threshold=5" }, 2, "'threshold' takes -60 to 0, not 5" });
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--set", "bypass=0.5" }, 2, "'bypass' takes 0 (off) or 1 (on)" });
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--set", "volume=3" }, 2, "unknown parameter 'volume'" });
        // The CLAP offers five presets too, so 5 is the first index out of range.
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--program", "5" }, 2, "program 5 does not exist (0 to 4)" });
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--preset", "Loud" }, 2, "no preset named 'Loud'" });
        cases.push_back ({ { "render", in, out, "--bundle", clap, "--state", scratch.path ("garbage.state") }, 1, "corrupt state" });
        cases.push_back ({ { "curve", scratch.path ("c.png"), "--bundle", clap, "--set", "mix=101" }, 2, "'mix' takes 0 to 100, not 101" });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runKnar (c.args);

        EXPECT_EQ (run.status, c.status) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // Every message begins with the program's name.
        EXPECT_TRUE (run.output.startsWith ("knar")) << run.output;

        if (c.args[0] != "launch")  // an unknown verb also prints the usage
        {
            EXPECT_EQ (run.numLines(), 1) << run.output;
        }

        // OUT keeps what it had, and nothing else is left in the directory.
        EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "the previous render");
        // Six entries: in.wav, surround.wav, text.wav, garbage.state, out.wav and the bundles
        // directory. Any file a failed run left behind, such as s.bin or c.png, would make seven.
        EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
    }
}

TEST (KnarState, SaveThenShowThroughEachFormatAndTheStateMovesBetweenThem)
{
    ScratchDir scratch;
    juce::MemoryBlock vst3State;

    for (const auto format : { Format::vst3, Format::lv2, Format::clap })
    {
        // Formats whose bundle was not built are skipped, along with their place in the byte
        // comparison.
        if (! isBuilt (format))
            continue;

        SCOPED_TRACE (nameOf (format));
        // Each format writes its own file, named after it, for example VST3.state. The renders
        // below read these files.
        const auto file = scratch.path (juce::String (nameOf (format)) + ".state");

        const auto saved = runKnar ({ "state", "save", file, "--bundle", builtBundleOf (format).getFullPathName(),
                                      "--program", "1", "--set", "mix=55" });
        ASSERT_EQ (saved.status, 0u) << saved.output;
        // The same 287 bytes as a fresh instance's block, since a block holds the same seven
        // entries whatever their values.
        EXPECT_EQ (juce::File (file).getSize(), 287);

        const auto shown = runKnar ({ "state", "show", file });
        ASSERT_EQ (shown.status, 0u) << shown.output;
        // The first line names the file and the kind of block, and the same wording is expected
        // for every format.
        EXPECT_TRUE (shown.output.startsWith (juce::File (file).getFileName() + ": plugin state block (as the CLAP saves it), 287 bytes"))
            << shown.output;

        // Drum Smack's values with mix 55, in the alphabetical ID order in which the block stores
        // them.
        const juce::StringArray expected { "PARAMETERS (7 entries)", "  PARAM  attack      25", "  PARAM  bypass      0",
                                           "  PARAM  makeup      3", "  PARAM  mix         55", "  PARAM  ratio       4",
                                           "  PARAM  release     140", "  PARAM  threshold   -16" };
        auto lines = juce::StringArray::fromLines (shown.output.trimEnd());
        lines.remove (0);  // the file line
        EXPECT_EQ (lines, expected) << shown.output;

        // One state for every format: the same bytes.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (file).loadFileAsData (bytes));

        if (format == Format::vst3)
            vst3State = bytes;
        else
            EXPECT_EQ (bytes, vst3State);
    }

    // A state saved through the CLAP renders through the VST3 as the CLAP
    // renders those settings, and the VST3's through the CLAP.
    if (clapBuilt())
    {
        // A 0.3-second input is written only when the cross-format renders below will run.
        juce::WavAudioFormat wav;
        writeTestSignal (wav, scratch.file ("in.wav"), 48000.0, 2, 16, 0.3);
        const auto vst3 = builtBundleOf (Format::vst3).getFullPathName(), clap = builtBundleOf (Format::clap).getFullPathName();

        // The first two renders load each format's saved state into the other format. The third
        // applies the same settings to the CLAP directly. All three must render the same bytes.
        const juce::StringArray renders[] {
            { "--bundle", vst3, "--state", scratch.path ("CLAP.state") },
            { "--bundle", clap, "--state", scratch.path ("VST3.state") },
            { "--bundle", clap, "--program", "1", "--set", "mix=55" },
        };

        juce::MemoryBlock first;

        for (const auto& options : renders)
        {
            SCOPED_TRACE (options.joinIntoString (" "));
            juce::StringArray args { "render", scratch.path ("in.wav"), scratch.path ("out.wav") };
            args.addArray (options);
            const auto run = runKnar (args);
            ASSERT_EQ (run.status, 0u) << run.output;

            juce::MemoryBlock rendered;
            ASSERT_TRUE (scratch.file ("out.wav").loadFileAsData (rendered));

            // The first render becomes the reference for the other two.
            if (first.isEmpty())
                first = rendered;
            else
                EXPECT_EQ (rendered, first);
        }
    }
}

TEST (KnarCurve, MeasuredLevelsFollowTheIdealCurveTheSameThroughEachFormat)
{
    ScratchDir scratch;
    juce::StringArray vst3Table;

    for (const auto format : { Format::vst3, Format::clap })
    {
        if (! isBuilt (format))
            continue;

        SCOPED_TRACE (nameOf (format));
        // Threshold -24, ratio 4 and make-up 3. Mix stays at its default of 100 %, as the header
        // line checked below shows.
        const auto run = runKnar ({ "curve", scratch.path ("curve.png"), "--set", "threshold=-24", "--set", "ratio=4",
                                    "--set", "makeup=3", "--bundle", builtBundleOf (format).getFullPathName() });
        ASSERT_EQ (run.status, 0u) << run.output;
        EXPECT_TRUE (run.output.contains ("threshold -24.0 dB, ratio 4.0:1, make-up 3.0 dB, mix 100.0 %")) << run.output;
        // The curve image is checked only by its width: 720 pixels.
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (scratch.file ("curve.png")).getWidth(), 720);

        int rows = 0;
        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());

        for (const auto& line : lines)
        {
            juce::StringArray fields;
            fields.addTokens (line, " ", {});
            fields.removeEmptyStrings();

            // Only table rows count: exactly three fields with a numeric first one. The header and
            // settings lines are skipped.
            if (fields.size() != 3 || ! fields[0].containsOnly ("-.0123456789"))
                continue;

            ++rows;
            // The two level columns of each row must agree to within 0.15 dB.
            EXPECT_NEAR (fields[1].getDoubleValue(), fields[2].getDoubleValue(), 0.15) << line;
        }

        EXPECT_EQ (rows, 11);  // -60 to 0 in 6 dB steps

        // The CLAP measures what the VST3 measures, to the last digit printed.
        if (format == Format::vst3)
            vst3Table = lines;
        else
            EXPECT_EQ (lines, vst3Table);
    }
}

TEST (KnarDemo, RendersEveryProgramAndPrintsTheTable)
{
    ScratchDir scratch;
    // demo writes all its files into the given directory.
    const auto run = runKnar ({ "demo", scratch.path ("demo") });
    ASSERT_EQ (run.status, 0u) << run.output;

    for (const auto* name : { "Vocal Level", "Drum Smack", "Bus Glue", "Bass Control", "Squash" })
        EXPECT_TRUE (run.output.contains (juce::String ("\n") + name)) << name;

    // Sixteen files; subdirectories are not counted.
    EXPECT_EQ (scratch.file ("demo").getNumberOfChildFiles (juce::File::findFiles), 16);

    for (const auto* file : { "input.wav", "0-vocal-level.wav", "4-squash.png", "2-bus-glue-curve.png" })
        EXPECT_TRUE (scratch.file ("demo").getChildFile (file).existsAsFile()) << file;
}

TEST (KnarDemo, TheClapRendersEachProgramAsTheVst3Does)
{
    // A CLAP has no programs (CLAP 1.1): knar applies the factory presets'
    // values as parameter changes, and the sound is the programs' all the same.
    KNAR_SKIP_WITHOUT_CLAP();
    ScratchDir scratch;

    for (const auto format : { Format::vst3, Format::clap })
    {
        // Each format renders into its own directory, named after the format, such as VST3 or
        // CLAP.
        const auto run = runKnar ({ "demo", scratch.path (nameOf (format)), "--bundle", builtBundleOf (format).getFullPathName() });
        ASSERT_EQ (run.status, 0u) << run.output;
    }

    // The input and one WAV per program are compared. The plots are not.
    const auto names = { "input.wav", "0-vocal-level.wav", "1-drum-smack.wav", "2-bus-glue.wav", "3-bass-control.wav", "4-squash.wav" };

    for (const auto* name : names)
    {
        juce::MemoryBlock vst3, clap;
        ASSERT_TRUE (scratch.file ("VST3").getChildFile (name).loadFileAsData (vst3)) << name;
        ASSERT_TRUE (scratch.file ("CLAP").getChildFile (name).loadFileAsData (clap)) << name;
        // Presets applied to the CLAP as parameter changes must give audio identical byte for byte
        // to the VST3's programs.
        EXPECT_EQ (clap, vst3) << name;
    }
}

} // namespace knar::test
