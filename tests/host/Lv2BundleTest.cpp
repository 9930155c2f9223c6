// The LV2 bundle: what lilv, the reference LV2 host library, reads from it,
// and the plug-in through JUCE's LV2 hosting (and the CLAP through knar's CLAP
// host) against the same plug-in through the VST3: the same output sample for
// sample, the same saved block.

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/StateBlock.h"
#include "plugin/Presets.h"
#include "tests/TestHelpers.h"
#include "tests/host/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

namespace knar::test
{
namespace
{
    /** knar_lv2_facts' lines for the built bundle, by their first word (several
        "parameter" and "preset" lines under one key). */
    std::multimap<juce::String, juce::String> lilvFacts()
    {
        // The facts tool is run on the built bundle's path. A non-zero status fails the test, but
        // the output is still parsed so the other checks report what lilv did print.
        const auto run = runKnar ({ PluginHost::builtLv2Bundle().getFullPathName() }, juce::File (KNAR_LV2_FACTS));
        EXPECT_EQ (run.status, 0u) << run.output;

        std::multimap<juce::String, juce::String> facts;

        // trimEnd drops the trailing newline so no empty last line becomes a fact under an empty
        // key. A line with no space keeps the whole line as its key and an empty value.
        for (const auto& line : juce::StringArray::fromLines (run.output.trimEnd()))
            facts.emplace (line.upToFirstOccurrenceOf (" ", false, false), line.fromFirstOccurrenceOf (" ", false, false));

        return facts;
    }

    // Every value filed under key, sorted, so a comparison with an expected list does not depend
    // on the order in which the tool printed them. An absent key gives an empty array.
    juce::StringArray all (const std::multimap<juce::String, juce::String>& facts, const juce::String& key)
    {
        juce::StringArray values;
        const auto [from, to] = facts.equal_range (key);

        for (auto i = from; i != to; ++i)
            values.add (i->second);

        // Case-sensitive sort: each expected list that all() is compared with must be sorted the
        // same way.
        values.sort (false);
        return values;
    }

    juce::String one (const std::multimap<juce::String, juce::String>& facts, const juce::String& key)
    {
        const auto values = all (facts, key);
        // Exactly one value is returned as it stands; otherwise the text names the count, for
        // example "(0 values)" or "(2 values)", so a failing EXPECT_EQ shows why instead of an
        // arbitrary value.
        return values.size() == 1 ? values[0] : "(" + juce::String (values.size()) + " values)";
    }

    /** `input` through a built plug-in, in 512-sample blocks. */
    juce::AudioBuffer<float> render (HostedPlugin& plugin, const juce::AudioBuffer<float>& input)
    {
        // The copy is rendered in place, so the caller's input stays untouched and can be fed to
        // each format again.
        auto output = input;

        for (int start = 0; start < output.getNumSamples(); start += plugin.getBlockSize())
        {
            // The last block is shorter when the length is not a multiple of the block size. For
            // example, 48000 samples at 512 give 93 full blocks (47616 samples) and a last block
            // of 384.
            const auto n = juce::jmin (plugin.getBlockSize(), output.getNumSamples() - start);
            // This buffer points into output's own channel memory at offset start, so processing
            // it writes the result straight into output without a copy.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            plugin.process (block);
        }

        return output;
    }

    /** How many samples differ at all (bit for bit) between two buffers. */
    int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        int n = 0;

        // Adds one for each channel whose samples are not bit-identical over the whole length, so
        // zero means the buffers match exactly. b needs at least a's channels and samples.
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            n += std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0;

        return n;
    }
}

TEST (Lv2Bundle, LilvReadsTheParametersPresetsPortsAndStateWithoutAWarning)
{
    // Skips the whole test when this build does not make the LV2 bundle.
    KNAR_SKIP_WITHOUT_LV2();

    const auto facts = lilvFacts();

    // Every line is a fact: lilv said nothing of its own (no warning, no error).
    const juce::StringArray keys { "plugin", "name", "type", "audio-in", "audio-out", "latency", "enabled", "control",
                                   "patch-property", "preset", "preset-comment", "preset-values", "state-interface" };

    // Any line whose first word is not in keys fails here, with the full line printed so it can be
    // found in the tool's output.
    for (const auto& [key, value] : facts)
        EXPECT_TRUE (keys.contains (key)) << key << " " << value;

    EXPECT_EQ (one (facts, "plugin"), "urn:zuv:knar");
    EXPECT_EQ (one (facts, "name"), "ZUV KNAR");
    EXPECT_EQ (one (facts, "audio-in"), "2");
    EXPECT_EQ (one (facts, "audio-out"), "2");
    EXPECT_EQ (one (facts, "latency"), "latency");        // reported through a port (0 samples: knar info)
    EXPECT_EQ (one (facts, "enabled"), "enabled");        // the host's bypass, which is the plug-in's own
    EXPECT_EQ (one (facts, "state-interface"), "yes");

    // Filed with the compressors.
    EXPECT_EQ (all (facts, "type"), juce::StringArray ({ "http://lv2plug.in/ns/lv2core#CompressorPlugin",
                                                         "http://lv2plug.in/ns/lv2core#Plugin" }));

    // Every parameter is a control port, in plain units, with its range,
    // default, unit and what it is; the meters and the latency are outputs.
    // None is left to patch properties, which most hosts cannot show.
    const juce::String units = "http://lv2plug.in/ns/extensions/units#", param = "http://lv2plug.in/ns/ext/parameters#";
    // One expected line per port, in the tool's layout: symbol, direction, then name, range,
    // default, unit and designation. Outputs have no default.
    const juce::String controls[] {
        "threshold in name=Threshold minimum=-60.0 maximum=0.0 default=-18.0 unit=" + units + "db designation=" + param + "threshold",
        "ratio in name=Ratio minimum=1.0 maximum=20.0 default=3.0 unit=none designation=" + param + "ratio",
        "attack in name=Attack minimum=0.1 maximum=200.0 default=10.0 unit=" + units + "ms designation=" + param + "attack",
        "release in name=Release minimum=5.0 maximum=1000.0 default=120.0 unit=" + units + "ms designation=" + param + "release",
        "makeup in name=Makeup minimum=0.0 maximum=24.0 default=0.0 unit=" + units + "db designation=" + param + "gain",
        "mix in name=Mix minimum=0.0 maximum=100.0 default=100.0 unit=" + units + "pc designation=none",
        "enabled in name=Enabled minimum=0.0 maximum=1.0 default=1.0 unit=none designation=http://lv2plug.in/ns/lv2core#enabled",
        "inputPeak out name=Input Peak minimum=0.0 maximum=1.0 default=none unit=" + units + "coef designation=none",
        "gainReduction out name=Gain Reduction minimum=0.0 maximum=40.0 default=none unit=" + units + "db designation=none",
        "outputPeak out name=Output Peak minimum=0.0 maximum=1.0 default=none unit=" + units + "coef designation=none",
        "latency out name=Latency minimum=0.0 maximum=0.0 default=none unit=" + units + "frame designation=http://lv2plug.in/ns/lv2core#latency" };
    // The count must match the array's length, or ports are silently left out of the expectation.
    juce::StringArray expectedControls (controls, 11);
    // Sorted the same way all() sorts, so the two lists compare element by element.
    expectedControls.sort (false);
    EXPECT_EQ (all (facts, "control"), expectedControls);
    // An empty list: no parameter may appear only as a patch property.
    EXPECT_EQ (all (facts, "patch-property"), juce::StringArray());

    // Already in sorted order, as all() returns it.
    EXPECT_EQ (all (facts, "preset"), juce::StringArray ({ "Bass Control", "Bus Glue", "Drum Smack", "Squash", "Vocal Level" }));

    // Each preset carries the program's values as port values (which every
    // host applies) and a comment with them (what makes hosts take it for a
    // factory preset).
    juce::StringArray comments, values;

    // The expected comment and values line for each factory preset are built from the plug-in's
    // own preset table, so the bundle must agree with it.
    for (const auto& preset : Presets::getFactoryPresets())
    {
        // The map orders the values by parameter id. Each v[...] below on an id the preset lacks
        // inserts 0, which then also shows in that preset's values line.
        std::map<juce::String, float> v (preset.values.begin(), preset.values.end());
        // One decimal place: for example -18 gives "-18.0" and 0.1 gives "0.1". Release alone is
        // rounded to a whole number of milliseconds.
        const auto n = [] (float x) { return juce::String (x, 1); };
        comments.add (preset.name + " = ZUV KNAR factory preset: threshold " + n (v["threshold"]) + " dB, ratio "
                      + n (v["ratio"]) + ":1, attack " + n (v["attack"]) + " ms, release " + juce::String (juce::roundToInt (v["release"]))
                      + " ms, makeup " + n (v["makeup"]) + " dB, mix " + n (v["mix"]) + " %");

        juce::String line = preset.name + " =";

        for (const auto& [id, value] : v)   // by symbol, as lilv lists them
        {
            char number[32];
            // %g on the float widened to double gives at most six significant digits, so 120
            // prints as "120" and 0.1f as "0.1".
            std::snprintf (number, sizeof (number), "%g", static_cast<double> (value));
            line << " " << id << "=" << number;
        }

        values.add (line);
    }

    // Both lists are sorted as all() sorts, since the presets' table order need not be
    // alphabetical.
    comments.sort (false);
    values.sort (false);
    EXPECT_EQ (all (facts, "preset-comment"), comments);
    EXPECT_EQ (all (facts, "preset-values"), values);
}

/** The number of channels and the block size. */
class FormatsAgree : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Two channel counts times four block sizes give eight runs, named like "MonoBlock1" or
// "StereoBlock4096".
INSTANTIATE_TEST_SUITE_P (ChannelsAndBlocks, FormatsAgree,
                          ::testing::Combine (::testing::Values (1, 2), ::testing::Values (1, 100, 512, 4096)),
                          [] (const auto& p)
                          {
                              return std::string (std::get<0> (p.param) == 1 ? "Mono" : "Stereo") + "Block"
                                     + std::to_string (std::get<1> (p.param));
                          });

TEST_P (FormatsAgree, TheLv2AndTheClapRenderTheVst3sSamples)
{
    // Skipped only when neither format is built; a single missing format is skipped per case
    // further down.
    if (! lv2Built() && ! clapBuilt())
        GTEST_SKIP() << "this build makes neither the LV2 nor the CLAP";

    const auto [channels, blockSize] = GetParam();
    // With one-sample blocks the material is 12000 samples long instead of 48000.
    const auto input = dynamicMaterial (channels, blockSize == 1 ? 12000 : 48000, 48000.0, 3);

    struct Case
    {
        const char* what;
        std::function<void (HostedPlugin&)> set;
    };

    // Programs are chosen by index 0 to 4, in the order of the case names; the last case chooses
    // "Squash" by name instead.
    const Case cases[] {
        { "defaults", [] (HostedPlugin&) {} },
        { "Vocal Level", [] (HostedPlugin& p) { EXPECT_TRUE (p.selectProgram (0).wasOk()); } },
        { "Drum Smack", [] (HostedPlugin& p) { EXPECT_TRUE (p.selectProgram (1).wasOk()); } },
        { "Bus Glue", [] (HostedPlugin& p) { EXPECT_TRUE (p.selectProgram (2).wasOk()); } },
        { "Bass Control", [] (HostedPlugin& p) { EXPECT_TRUE (p.selectProgram (3).wasOk()); } },
        { "Squash", [] (HostedPlugin& p) { EXPECT_TRUE (p.selectProgram (4).wasOk()); } },
        { "fast, mix 40 %, makeup 9 dB", [] (HostedPlugin& p)
          {
              // Each parameter is set in plain units, and a failure names the id that was refused.
              for (const auto& [id, value] : { std::pair { "attack", 0.1 }, std::pair { "release", 5.0 }, std::pair { "ratio", 20.0 },
                                               std::pair { "mix", 40.0 }, std::pair { "makeup", 9.0 } })
                  EXPECT_TRUE (p.setPlainValue (id, value).wasOk()) << id;
          } },
        { "Squash, then threshold -33.3 and bypassed", [] (HostedPlugin& p)
          {
              EXPECT_TRUE (p.selectProgram ("Squash").wasOk());
              EXPECT_TRUE (p.setPlainValue ("threshold", -33.3).wasOk());
              EXPECT_TRUE (p.setPlainValue ("bypass", 1.0).wasOk());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The VST3 is the reference that each other format must reproduce.
        auto vst3 = loadBuiltPlugin (channels, 48000.0, blockSize, Format::vst3);
        ASSERT_NE (vst3, nullptr);
        c.set (*vst3);
        // Settled before the state is read, so both formats are compared after their parameter
        // changes have been taken in.
        vst3->settle();

        // The state is taken before any audio runs, the same point at which the other format's
        // state is read.
        const auto vst3State = vst3->getPluginState();
        const auto fromVst3 = render (*vst3, input);
        // The reference output must not be silent; two silent outputs would match without proving
        // anything.
        EXPECT_GT (fromVst3.getMagnitude (0, fromVst3.getNumSamples()), 0.0f);

        for (const auto format : { Format::lv2, Format::clap })
        {
            // A format this build does not make is left out, and the other one is still compared.
            if (! isBuilt (format))
                continue;

            SCOPED_TRACE (nameOf (format));
            auto other = loadBuiltPlugin (channels, 48000.0, blockSize, format);
            ASSERT_NE (other, nullptr);
            c.set (*other);
            other->settle();

            // The saved blocks must be identical byte for byte after the same settings.
            EXPECT_EQ (other->getPluginState(), vst3State);
            // Zero means every channel of the other format's output is bit-identical to the
            // VST3's.
            EXPECT_EQ (differingSamples (fromVst3, render (*other, input)), 0);
        }
    }
}

TEST (Lv2State, CarriesThePluginsOwnBlockBothWays)
{
    KNAR_SKIP_WITHOUT_LV2();

    // Both formats are loaded with the same layout and rate, so their blocks can be compared
    // directly.
    auto lv2 = loadBuiltPlugin (2, 48000.0, 512, Format::lv2);
    auto vst3 = loadBuiltPlugin (2, 48000.0, 512, Format::vst3);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // The LV2 state is Turtle text around the 287-byte block.
    ASSERT_TRUE (lv2->selectProgram (3).wasOk());
    // Makeup is changed after the program, so the saved block holds a value that differs from the
    // program's own.
    ASSERT_TRUE (lv2->setPlainValue ("makeup", 9.0).wasOk());
    lv2->settle();

    // The instance's raw state is the LV2 wrapping, unlike getPluginState(), which yields the
    // plug-in's own block.
    juce::MemoryBlock lv2State;
    lv2->getInstance().getStateInformation (lv2State);
    ASSERT_EQ (StateBlock::detect (lv2State), StateBlock::Wrapping::lv2State);

    juce::MemoryBlock block;
    // The plug-in's block is taken out of the Turtle text, so the later states can be compared
    // with it.
    ASSERT_TRUE (StateBlock::extractPluginBlock (lv2State, block).wasOk());
    EXPECT_EQ (block.getSize(), 287u);

    // Into the VST3 and back into a fresh LV2: every value, and the same block.
    ASSERT_TRUE (vst3->setPluginState (lv2State).wasOk());
    vst3->settle();
    EXPECT_EQ (vst3->getPluginState(), block);
    EXPECT_NEAR (vst3->getPlainValue ("makeup"), 9.0, 1.0e-6);
    // The threshold is expected at the value program 3 set, since only makeup was changed after
    // it.
    EXPECT_NEAR (vst3->getPlainValue ("threshold"), -22.0, 1.0e-6);

    auto again = loadBuiltPlugin (2, 48000.0, 512, Format::lv2);
    ASSERT_NE (again, nullptr);
    // A fresh LV2 is given the VST3's plain block, closing the round trip; its block must come
    // back unchanged.
    ASSERT_TRUE (again->setPluginState (vst3->getPluginState()).wasOk());
    again->settle();
    EXPECT_EQ (again->getPluginState(), block);
}

TEST (Lv2State, AHostileBlockInsideChangesNothingAndTheAudioGoesOn)
{
    KNAR_SKIP_WITHOUT_LV2();

    auto lv2 = loadBuiltPlugin (2, 48000.0, 512, Format::lv2);
    ASSERT_NE (lv2, nullptr);
    // Ratio at 8 marks the state that each hostile load must leave in place.
    ASSERT_TRUE (lv2->setPlainValue ("ratio", 8.0).wasOk());
    lv2->settle();
    // The plug-in's own block, whose first 40 bytes make the cut-short case below.
    const auto before = lv2->getPluginState();

    // The current LV2 state is the wrapping into which each hostile block is put.
    juce::MemoryBlock current;
    lv2->getInstance().getStateInformation (current);

    // Blocks that claim 2^31 children or properties, one that is cut short, and one that is empty.
    const juce::MemoryBlock hostile[] {
        juce::MemoryBlock ("PARAMETERS\0\x04\xff\xff\xff\x7f", 16),
        juce::MemoryBlock ("PARAMETERS\0\0\x04\xff\xff\xff\x7f", 17),
        juce::MemoryBlock (before.getData(), 40),
        juce::MemoryBlock(),
    };

    for (const auto& block : hostile)
    {
        SCOPED_TRACE ("block of " + juce::String (block.getSize()) + " bytes");
        // The outer Turtle state stays well-formed; only the plug-in's block inside it is hostile.
        const auto state = StateBlock::withLv2PluginBlock (current, block);
        ASSERT_FALSE (state.isEmpty());
        // Sent straight to the instance, with no result to check. The test looks only at the
        // effects: the parameter keeps its value and processing goes on.
        lv2->getInstance().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        lv2->settle();

        // A rejected block must leave ratio at 8.
        EXPECT_NEAR (lv2->getPlainValue ("ratio"), 8.0, 1.0e-6);

        // Non-silent output after each load shows the plug-in still processes.
        auto audio = noise (2, 4096, 0.5f);
        const auto out = render (*lv2, audio);
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    }
}

} // namespace knar::test
