// The built CLAP driven by a small host of the tests' own (CLAP's headers and
// dlopen alone, tests/bare/BareClapHost): what a CLAP host sees (descriptor,
// ports, parameters and their texts both ways), values set while inactive,
// events at their sample times, the state saved and restored into a fresh
// instance, values a host should not send, and the threads CLAP allows for
// the plug-in's calls into the host. Sound is compared with the LV2 through
// lilv, whose renders the other suites hold equal to the processor's.

#include "tests/bare/BareClapHost.h"
#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"
#include "tests/bare/BareVst3Host.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace knar::test
{
namespace
{
    constexpr int blockSize = 512;

    std::unique_ptr<BareClapHost> loadClap (bool activate = true, int numChannels = 2)
    {
        auto host = std::make_unique<BareClapHost> (BareClapHost::Setup { KNAR_CLAP_FILE, {}, numChannels, 48000.0,
                                                                          blockSize, activate });
        EXPECT_TRUE (host->isReady()) << host->error();
        return host;
    }

    clap_id idOf (const BareClapHost& host, const std::string& name)
    {
        const auto info = host.parameterNamed (name);
        EXPECT_TRUE (info.has_value()) << name;
        return info.has_value() ? info->id : CLAP_INVALID_ID;
    }

    /** `numBlocks` blocks of the material through a CLAP, separate buffers; the output, channel after channel per block. */
    std::vector<float> render (BareClapHost& host, BareHostMaterial& material, int numBlocks, int frames = blockSize)
    {
        std::vector<float> output;
        std::vector<float> left (static_cast<size_t> (frames)), right (static_cast<size_t> (frames));

        for (int block = 0; block < numBlocks; ++block)
        {
            float* out[] { left.data(), right.data() };
            EXPECT_EQ (host.process (material.channelsAt (block * frames), out, frames), CLAP_PROCESS_CONTINUE);
            output.insert (output.end(), left.begin(), left.end());
            output.insert (output.end(), right.begin(), right.end());
        }

        return output;
    }

    std::vector<float> render (BareLv2Host& host, BareHostMaterial& material, int numBlocks)
    {
        std::vector<float> output;
        std::vector<float> left (blockSize), right (blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            float* out[] { left.data(), right.data() };
            host.run (material.channelsAt (block * blockSize), out, blockSize);
            output.insert (output.end(), left.begin(), left.end());
            output.insert (output.end(), right.begin(), right.end());
        }

        return output;
    }

    /** Six settings, none at its default, by parameter name and by port symbol. */
    const std::map<std::string, std::pair<std::string, double>> settings {
        { "Threshold", { "threshold", -22.0 } }, { "Ratio", { "ratio", 6.0 } }, { "Attack", { "attack", 5.0 } },
        { "Release", { "release", 90.0 } }, { "Makeup", { "makeup", 9.0 } }, { "Mix", { "mix", 70.0 } }
    };

    /** An LV2 instance with the settings from its first run. */
    std::unique_ptr<BareLv2Host> lv2WithSettings()
    {
        auto lv2 = std::make_unique<BareLv2Host> (BareLv2Host::Setup { KNAR_LV2_URI, KNAR_LV2_BUNDLE, 2, 48000.0, blockSize });
        EXPECT_TRUE (lv2->isReady()) << lv2->error();

        for (const auto& [name, port] : settings)
            EXPECT_TRUE (lv2->setControl (port.first, static_cast<float> (port.second))) << port.first;

        return lv2;
    }

    /** The settings, queued for the next flush() or process(). */
    void queueSettings (BareClapHost& clap)
    {
        for (const auto& [name, port] : settings)
            clap.queueValue (idOf (clap, name), port.second);
    }

    /** The instance holds the settings. */
    void expectSettings (BareClapHost& clap)
    {
        for (const auto& [name, port] : settings)
            EXPECT_NEAR (clap.value (idOf (clap, name)).value_or (-1000.0), port.second, 1.0e-4) << name;
    }

    /** 32 blocks of an LV2 instance with the settings from its first run. */
    std::vector<float> withSettingsFromTheStart (BareHostMaterial& material)
    {
        return render (*lv2WithSettings(), material, 32);
    }
}

TEST (ClapDescriptor, NamesThePluginItsVendorVersionAndFeatures)
{
    auto host = loadClap();
    const auto& d = host->descriptor();

    EXPECT_STREQ (d.id, "com.zuvaudio.knar");
    EXPECT_STREQ (d.name, "ZUV KNAR");
    EXPECT_STREQ (d.vendor, "ZUV Audio");
    EXPECT_STREQ (d.version, "0.1.0");

    std::vector<std::string> features;
    for (auto* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);

    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "compressor", "stereo" }));
}

TEST (ClapPorts, OneMainStereoInputAndOutputNoNotePortsNoLatency)
{
    auto host = loadClap();
    const auto* audio = host->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audio, nullptr);

    for (const auto isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (audio->count (&host->getPlugin(), isInput), 1u);

        clap_audio_port_info_t info {};
        ASSERT_TRUE (audio->get (&host->getPlugin(), 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID) << "in place allowed";
        EXPECT_FALSE (audio->get (&host->getPlugin(), 1, isInput, &info));
    }

    const auto* notes = host->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    EXPECT_TRUE (notes == nullptr || (notes->count (&host->getPlugin(), true) == 0 && notes->count (&host->getPlugin(), false) == 0));

    const auto* latency = host->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (&host->getPlugin()), 0u);
}

TEST (ClapParameters, TheSevenInOrderWithRangesDefaultsFlagsAndTheVst3sIds)
{
    auto host = loadClap();
    BareVst3Host vst3 (KNAR_VST3_BUNDLE, BareVst3Host::Setup { 2, 48000.0, blockSize });
    ASSERT_TRUE (vst3.isReady()) << vst3.error();

    struct Expected { const char* name; double minimum, maximum, defaultValue; const char* defaultText; };
    const Expected expected[] {
        { "Threshold", -60.0, 0.0, -18.0, "-18.0 dB" },
        { "Ratio", 1.0, 20.0, 3.0, "3.0:1" },
        { "Attack", 0.1, 200.0, 10.0, "10.0 ms" },
        { "Release", 5.0, 1000.0, 120.0, "120 ms" },
        { "Makeup", 0.0, 24.0, 0.0, "0.0 dB" },
        { "Mix", 0.0, 100.0, 100.0, "100.0 %" },
        { "Bypass", 0.0, 1.0, 0.0, "Off" },
    };

    const auto parameters = host->parameters();
    ASSERT_EQ (parameters.size(), std::size (expected));

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);

        EXPECT_STREQ (p.name, e.name);
        EXPECT_NEAR (p.min_value, e.minimum, 1.0e-6);
        EXPECT_NEAR (p.max_value, e.maximum, 1.0e-6);
        EXPECT_NEAR (p.default_value, e.defaultValue, 1.0e-6);
        EXPECT_NEAR (host->value (p.id).value_or (-1000.0), e.defaultValue, 1.0e-4) << "a fresh instance at its default";
        EXPECT_EQ (host->textOf (p.id, p.default_value), e.defaultText);
        EXPECT_NE (p.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);

        const auto isBypass = i + 1 == parameters.size();
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_BYPASS) != 0, isBypass);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, isBypass);

        // Stable ids: the VST3's, so that they never change and the formats agree.
        const auto vst3Id = vst3.idOf (e.name);
        ASSERT_TRUE (vst3Id.has_value());
        EXPECT_EQ (p.id, *vst3Id);
    }
}

TEST (ClapParameters, TextsBothWays)
{
    auto host = loadClap();
    const auto* params = host->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);

    struct Case { const char* name; double value; const char* text; const char* typed; double read; };
    const Case cases[] {
        { "Threshold", -30.0, "-30.0 dB", "-12 dB", -12.0 },
        { "Threshold", 0.0, "0.0 dB", "-100", -60.0 },        // typed out of range: held to it
        { "Ratio", 20.0, "20.0:1", "4:1", 4.0 },
        { "Ratio", 1.0, "1.0:1", "abc", 1.0 },                 // no number: 0, held to the minimum
        { "Attack", 35.4, "35.4 ms", "0.1 ms", 0.1 },
        { "Release", 181.0, "181 ms", "1000", 1000.0 },
        { "Makeup", 12.0, "12.0 dB", "3.5 dB", 3.5 },
        { "Mix", 50.0, "50.0 %", "25 %", 25.0 },
        { "Bypass", 1.0, "On", "Off", 0.0 },
        { "Bypass", 0.0, "Off", "On", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + c.typed);
        const auto id = idOf (*host, c.name);
        EXPECT_EQ (host->textOf (id, c.value), c.text);

        double read = std::numeric_limits<double>::quiet_NaN();
        ASSERT_TRUE (params->text_to_value (&host->getPlugin(), id, c.typed, &read));
        EXPECT_NEAR (read, c.read, 1.0e-4);
    }

    double ignored = 0.0;
    char text[64] {};
    EXPECT_FALSE (params->text_to_value (&host->getPlugin(), 12345, "1", &ignored)) << "no such parameter";
    EXPECT_FALSE (params->value_to_text (&host->getPlugin(), 12345, 1.0, text, sizeof (text)));
    EXPECT_FALSE (params->value_to_text (&host->getPlugin(), idOf (*host, "Ratio"), std::nan (""), text, sizeof (text)));
}

TEST (ClapParameters, ValuesFlushedWhileInactiveHoldFromTheFirstSample)
{
    BareHostMaterial material (2, blockSize * 32, 48000.0);
    auto clap = loadClap (false);

    queueSettings (*clap);
    clap->flush();
    expectSettings (*clap);

    ASSERT_TRUE (clap->activate());
    EXPECT_TRUE (sameSamples (render (*clap, material, 32), withSettingsFromTheStart (material)))
        << "the first block ramps from the defaults, or the settings differ";
}

TEST (ClapParameters, ValuesAtTheFirstBlocksStartHoldFromItsFirstSample)
{
    BareHostMaterial material (2, blockSize * 32, 48000.0);
    auto clap = loadClap();

    queueSettings (*clap);
    EXPECT_TRUE (sameSamples (render (*clap, material, 32), withSettingsFromTheStart (material)));
}

TEST (ClapParameters, AnEventAppliesAtItsSampleTime)
{
    // A block with makeup going to 12 dB at frame 100 sounds as two blocks
    // split there, the change at the second's start.
    BareHostMaterial material (2, blockSize * 8, 48000.0);
    auto whole = loadClap();
    auto split = loadClap();
    const auto makeup = idOf (*whole, "Makeup");

    render (*whole, material, 2);
    render (*split, material, 2);

    std::vector<float> left (blockSize), right (blockSize), splitLeft (blockSize), splitRight (blockSize);
    auto* const* in = material.channelsAt (2 * blockSize);

    whole->queueValue (makeup, 12.0, 100);
    float* out[] { left.data(), right.data() };
    whole->process (in, out, blockSize);

    float* first[] { splitLeft.data(), splitRight.data() };
    split->process (in, first, 100);
    split->queueValue (makeup, 12.0, 0);
    float* const secondIn[] { in[0] + 100, in[1] + 100 };
    float* second[] { splitLeft.data() + 100, splitRight.data() + 100 };
    split->process (secondIn, second, blockSize - 100);

    EXPECT_TRUE (sameSamples (left, splitLeft) && sameSamples (right, splitRight));

    // And not as a block with the change at its start.
    auto atStart = loadClap();
    render (*atStart, material, 2);
    atStart->queueValue (makeup, 12.0, 0);
    std::vector<float> startLeft (blockSize), startRight (blockSize);
    float* startOut[] { startLeft.data(), startRight.data() };
    atStart->process (in, startOut, blockSize);
    EXPECT_FALSE (sameSamples (left, startLeft));
}

TEST (ClapParameters, AValueOutOfRangeIsHeldToItOneThatIsNoNumberIgnored)
{
    auto host = loadClap();
    BareHostMaterial material (2, blockSize * 4, 48000.0);

    struct Case { const char* name; double sent; double held; };
    const Case cases[] {
        { "Threshold", 10.0, 0.0 }, { "Threshold", -1000.0, -60.0 }, { "Ratio", 0.0, 1.0 }, { "Ratio", 1.0e9, 20.0 },
        { "Mix", -5.0, 0.0 }, { "Bypass", 7.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.sent));
        const auto id = idOf (*host, c.name);
        host->queueValue (id, c.sent);
        render (*host, material, 1);
        EXPECT_NEAR (host->value (id).value_or (-12345.0), c.held, 1.0e-4);

        for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity() })
        {
            host->queueValue (id, bad);
            render (*host, material, 1);
            EXPECT_NEAR (host->value (id).value_or (-12345.0), c.held, 1.0e-4) << "after " << bad;
        }
    }

    // Values for no parameter of the plug-in's change nothing.
    host->queueValue (12345, 1.0);
    render (*host, material, 1);
}

TEST (ClapState, SavedAndRestoredIntoAFreshInstanceSoundsTheSame)
{
    BareHostMaterial material (2, blockSize * 32, 48000.0);
    auto saved = loadClap();

    queueSettings (*saved);
    render (*saved, material, 1);
    const auto state = saved->saveState();
    ASSERT_TRUE (state.has_value());

    // The plug-in's own block, as the VST3 and the LV2 carry it.
    ASSERT_EQ (state->size(), 287u);
    EXPECT_EQ (std::memcmp (state->data(), "PARAMETERS", 11), 0);

    auto restored = loadClap (false);
    ASSERT_TRUE (restored->loadState (*state));

    expectSettings (*restored);

    EXPECT_GE (restored->hostCalls().rescan, 1) << "the host is told to read the values again";
    EXPECT_EQ (restored->saveState(), state) << "saved again, the same bytes";

    ASSERT_TRUE (restored->activate());
    EXPECT_TRUE (sameSamples (render (*restored, material, 32), withSettingsFromTheStart (material)));
}

TEST (ClapState, ADamagedOrForeignStateChangesNoValue)
{
    // The processor's own rules for a block (as the VST3 and the LV2 apply
    // them): a block that reads as no tree at all is refused, and the load
    // fails; a damaged or foreign one whose first bytes read as a tree's type
    // is taken as a tree that holds none of the parameters, which keep their
    // values. Either way the sound stays the same.
    BareHostMaterial material (2, blockSize * 8, 48000.0);
    auto host = loadClap();
    auto reference = loadClap();
    const auto ratio = idOf (*host, "Ratio");

    for (auto* instance : { host.get(), reference.get() })
    {
        instance->queueValue (ratio, 8.0);
        render (*instance, material, 1);
    }

    const auto before = host->saveState();
    ASSERT_TRUE (before.has_value());

    struct Case { const char* what; std::vector<std::uint8_t> bytes; bool loads; };
    const Case cases[] {
        { "nothing", {}, false },
        { "a block that begins with a zero byte", std::vector<std::uint8_t> (300, 0), false },
        { "more than a megabyte", std::vector<std::uint8_t> ((1 << 20) + 1, 1), false },
        { "the first five bytes of a block", std::vector<std::uint8_t> (before->begin(), before->begin() + 5), true },
        { "bytes that are no tree", std::vector<std::uint8_t> (600, 0x5a), true },
        { "another plug-in's JSON", { '{', '"', 'a', '"', ':', '1', '}' }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (host->loadState (c.bytes), c.loads);

        for (const auto& info : host->parameters())
            EXPECT_EQ (host->value (info.id), reference->value (info.id)) << info.name;
    }

    EXPECT_TRUE (sameSamples (render (*host, material, 4), render (*reference, material, 4)));
}

TEST (ClapThreads, ThePluginsCallsIntoTheHostComeFromTheThreadsClapAllows)
{
    // Every call above went through hosts like this one; here, one of each
    // kind that makes the plug-in call back: a state load (rescan on the main
    // thread), processing with events, a flush.
    auto host = loadClap();
    BareHostMaterial material (2, blockSize * 4, 48000.0);
    const auto state = host->saveState();
    ASSERT_TRUE (state.has_value());
    ASSERT_TRUE (host->loadState (*state));

    host->queueValue (idOf (*host, "Makeup"), 6.0, 10);
    render (*host, material, 2);
    host->flush();

    const auto calls = host->hostCalls();
    EXPECT_TRUE (calls.wrongThread.empty()) << calls.wrongThread.front();
    EXPECT_TRUE (host->takeOutputEvents().empty()) << "values the host set are not sent back to it";
}

} // namespace knar::test
