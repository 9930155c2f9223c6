#include "plugin/PluginProcessor.h"

// The plugin wrappers' entry: one new processor per plugin instance, owned by
// the caller (message thread).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KnarProcessor();
}
