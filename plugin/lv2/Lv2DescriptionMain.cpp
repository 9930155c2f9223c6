// Writes the LV2 bundle's Turtle files at build time:
//   knar_lv2_description BUNDLE_FOLDER BINARY_FILE_NAME

#include "plugin/lv2/Lv2Description.h"

#include <iostream>
#include <memory>

// The bundle folder is resolved against the working directory, and the binary's file name is
// passed on to be named inside the Turtle files.
int main (int argc, char* argv[])
{
    // Misuse exits with status 2, and a folder or file that cannot be written exits with 1.
    if (argc != 3)
    {
        std::cerr << "usage: knar_lv2_description BUNDLE_FOLDER BINARY_FILE_NAME\n";
        return 2;
    }

    // Declared before the processor, the initialiser is destroyed after it, so JUCE stays
    // initialised for the processor's whole life.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    // JUCE's createDirectory also succeeds when the folder already exists, so running this again
    // over a bundle only rewrites its files.
    if (! bundle.createDirectory())
    {
        std::cerr << "knar_lv2_description: cannot make " << bundle.getFullPathName() << '\n';
        return 1;
    }

    for (const auto& file : Lv2Description::describe (*processor, juce::String::fromUTF8 (argv[2])))
    {
        // Writing with no Unicode marker and "\n" line endings gives the same bytes on every
        // platform; the first failure stops the loop, leaving the files already written in place.
        if (! bundle.getChildFile (file.name).replaceWithText (file.text, false, false, "\n"))
        {
            std::cerr << "knar_lv2_description: cannot write " << file.name << " in " << bundle.getFullPathName() << '\n';
            return 1;
        }
    }

    return 0;
}
