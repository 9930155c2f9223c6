#pragma once

// Shared fixtures of the tests that drive the built VST3 bundle.

#include "host/HostedPlugin.h"

#include <memory>

namespace knar::test
{

/** The bundle this build made, loaded and prepared for `numChannels` (1 or 2)
    in and out; fails the current test and returns nullptr if it does not load.
    Message thread. */
std::unique_ptr<HostedPlugin> loadBuiltPlugin (int numChannels = 2, double sampleRate = 48000.0, int blockSize = 512);

} // namespace knar::test
