#include "tests/host/HostTestHelpers.h"

#include "host/PluginHost.h"

#include <gtest/gtest.h>

namespace knar::test
{

std::unique_ptr<HostedPlugin> loadBuiltPlugin (int numChannels, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = HostedPlugin::load (PluginHost::builtBundle(), sampleRate, blockSize, numChannels, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

} // namespace knar::test
