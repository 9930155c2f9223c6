#include "host/PluginHost.h"

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;

juce::File PluginHost::builtBundle()
{
    return juce::File (KNAR_BUILT_BUNDLE);
}

bool PluginHost::describe (const juce::File& bundle, juce::PluginDescription& result, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such file: " + bundle.getFullPathName();
        return false;
    }

    if (! bundle.hasFileExtension (".vst3"))
    {
        error = "not a VST3 bundle (expected a .vst3 path): " + bundle.getFullPathName();
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "could not load a VST3 plugin from " + bundle.getFullPathName();
        return false;
    }

    result = *found.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    juce::PluginDescription description;

    if (! describe (bundle, description, error))
        return nullptr;

    juce::String message;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, message);

    if (instance == nullptr)
        error = "could not instantiate " + description.name + ": " + (message.isEmpty() ? "unknown error" : message);

    return instance;
}
