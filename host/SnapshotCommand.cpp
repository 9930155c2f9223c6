/*
 * Implements the snapshot command: it parses options, sets up the plugin's processor at a fixed 48
 * kHz and 512-frame blocks, then applies the program and parameter values. It can then play a sine
 * through the processor, build the editor, give its meters one tick, draw it at the requested
 * scale and write a PNG. The order matters: options apply before the sine plays, and the sine
 * plays before the editor exists, so the picture shows both the settings and the metered signal.
 */
#include "host/SnapshotCommand.h"

#include "plugin/PluginProcessor.h"
#include "ui/MeterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr float minimumScale = 1.0f, maximumScale = 3.0f;   // as hosts' interface scales go

    // Every failure, whether a usage error or a failed write, exits with status 2.
    int fail (const juce::String& message)
    {
        std::cerr << "knar snapshot: " << message << '\n';
        return 2;
    }

    /** Half a second of a 220 Hz stereo sine with the given peak, in blocks. */
    void playSine (KnarProcessor& processor, float peakDb)
    {
        const auto amplitude = juce::Decibels::decibelsToGain (peakDb);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto increment = juce::MathConstants<double>::twoPi * 220.0 / sampleRate;

        // This runs 47 blocks (24064 frames) for 24000 requested, because the last block is not
        // shortened. The phase carries over between blocks, so the sine has no seams.
        for (int done = 0; done < (int) sampleRate / 2; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i, phase += increment)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, amplitude * (float) std::sin (phase));

            processor.processBlock (buffer, midi);
        }
    }
}

int runSnapshotCommand (const juce::StringArray& args)
{
    // The output path must come first; an option in its place is taken as a missing path.
    if (args.isEmpty() || args[0].startsWith ("--"))
        return fail ("missing output file (knar snapshot OUT.png [--program N] [--set id=value ...] [--signal DBFS] [--scale S])");

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    KnarProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    bool playSignal = false;
    float signalDb = 0.0f;
    float scale = 1.0f;   // the picture's pixels per editor pixel, as a host's interface scale

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& option = args[i];

        // Every option takes a value, so an option in last place fails here.
        if (i + 1 >= args.size())
            return fail ("missing value after " + option);

        const auto value = args[++i];

        if (option == "--program")
        {
            const auto program = value.getIntValue();

            // The digit check rejects signs and decimals before the int value is trusted.
            if (! value.containsOnly ("0123456789") || program >= processor.getNumPrograms())
                return fail ("no program " + value + " (0 to " + juce::String (processor.getNumPrograms() - 1) + ")");

            processor.setCurrentProgram (program);
        }
        else if (option == "--set")
        {
            const auto id = value.upToFirstOccurrenceOf ("=", false, false);
            // Without an '=', the ID is the whole value, and the contains check below rejects it.
            auto* parameter = processor.apvts.getParameter (id);

            if (parameter == nullptr || ! value.contains ("="))
                return fail ("expected --set id=value with a parameter ID, got " + value);

            // The plain value in the parameter's unit is mapped through its range to 0..1.
            const auto plain = value.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }
        else if (option == "--signal")
        {
            playSignal = true;
            signalDb = value.getFloatValue();
        }
        else if (option == "--scale")
        {
            scale = value.getFloatValue();

            // Only digits and dots pass, so forms such as "1e0" are rejected even when they are in
            // range.
            if (! value.containsOnly ("0123456789.") || ! (scale >= minimumScale && scale <= maximumScale))
                return fail ("the scale is a number from 1 to 3, got " + value);
        }
        else
        {
            return fail ("unknown option " + option);
        }
    }

    if (playSignal)
        playSine (processor, signalDb);

    // The editor is built after the sine has played, so it reads the processor's current state.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // One meter tick, as the first timer callback after opening would do.
    for (auto* child : editor->getChildren())
        if (auto* meter = dynamic_cast<zuv::ui::MeterComponent*> (child))
            meter->timerCallback();

    // Drawn at the scale, as a host at that interface scale shows it: the text
    // and the knobs are drawn at that size, not stretched.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    // The editor is freed before the file is written, while the processor it was built from still
    // exists.
    editor.reset();

    // FileOutputStream appends to an existing file, so the old picture is deleted first.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return fail ("could not write " + output.getFullPathName());

    // The size reported is the image's, meaning the editor's bounds times the scale.
    std::cout << "Wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
