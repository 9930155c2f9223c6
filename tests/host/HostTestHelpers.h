#pragma once

// Shared fixtures of the tests that drive the built VST3 bundle.

#include "host/HostedPlugin.h"

#include <memory>

namespace knar::test
{

enum class Format { vst3, lv2, clap };

#ifndef KNAR_HAS_LV2
 #define KNAR_HAS_LV2 1
#endif

#ifndef KNAR_HAS_CLAP
 #define KNAR_HAS_CLAP 0
#endif

/** Whether this build makes the LV2 (sanitizer builds make the VST3 only). */
constexpr bool lv2Built() { return KNAR_HAS_LV2 != 0; }

/** Whether this build makes the CLAP (not in sanitizer builds, nor without
    the CLAP headers) and knar hosts it. */
constexpr bool clapBuilt() { return KNAR_HAS_CLAP != 0; }

constexpr bool isBuilt (Format f) { return f == Format::lv2 ? lv2Built() : f == Format::clap ? clapBuilt() : true; }

/** Skips the current test in a build without the LV2. */
#define KNAR_SKIP_WITHOUT_LV2() \
    do { if (! lv2Built()) { GTEST_SKIP() << "this build makes no LV2 (a sanitizer build)"; } } while (false)

/** Skips the current test in a build without the CLAP. */
#define KNAR_SKIP_WITHOUT_CLAP() \
    do { if (! clapBuilt()) { GTEST_SKIP() << "this build makes no CLAP (a sanitizer build, or no CLAP headers)"; } } while (false)

/** Skips the current test in a build without the format. */
#define KNAR_SKIP_UNLESS_BUILT(format) \
    do { if (! isBuilt (format)) { GTEST_SKIP() << "this build makes no " << nameOf (format); } } while (false)

inline const char* nameOf (Format f) { return f == Format::lv2 ? "LV2" : f == Format::clap ? "CLAP" : "VST3"; }

/** The bundle of a format that this build made. */
juce::File builtBundleOf (Format);

/** A bundle this build made (the VST3 unless asked for another), loaded and
    prepared for `numChannels` (1 or 2) in and out; fails the current test and
    returns nullptr if it does not load. Message thread. */
std::unique_ptr<HostedPlugin> loadBuiltPlugin (int numChannels = 2, double sampleRate = 48000.0, int blockSize = 512,
                                               Format format = Format::vst3);

/** What one run of a knar executable printed and its exit status. */
struct KnarRun
{
    juce::String output;  // standard output and standard error together
    juce::uint32 status = 0;

    int numLines() const { return juce::StringArray::fromLines (output.trimEnd()).size(); }
};

/** Runs the knar this build made to its end. */
KnarRun runKnar (const juce::StringArray& args);

/** Runs another program (an installed knar, a tool) to its end. */
KnarRun runKnar (const juce::StringArray& args, const juce::File& executable);

/** A scratch directory for one test, removed afterwards. */
struct ScratchDir
{
    juce::File dir = juce::File::createTempFile ("knar-test");

    ScratchDir() { dir.createDirectory(); }
    ~ScratchDir() { dir.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return dir.getChildFile (name).getFullPathName(); }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    JUCE_DECLARE_NON_COPYABLE (ScratchDir)
};

} // namespace knar::test
