// A session saved with the plug-in's first LV2 (built by JUCE's LV2 wrapper,
// whose parameters were patch properties) restores into today's LV2 to the
// same settings and sound: the state it saved, with the host's own port
// values beside it, restored as lilv-based hosts restore a session (the
// state first, then the port values). Heard through the built binary and
// compared with an instance given the same settings through its ports.

#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace knar::test
{
namespace
{
    std::string fixture (const char* name)
    {
        std::ifstream file (std::string (KNAR_LV2_FIXTURES) + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::unique_ptr<BareLv2Host> load()
    {
        auto host = std::make_unique<BareLv2Host> (BareLv2Host::Setup { KNAR_LV2_URI, KNAR_LV2_BUNDLE, 2, 48000.0, 512 });
        EXPECT_TRUE (host->isReady()) << host->error();
        return host;
    }

    /** `numBlocks` blocks of 512 frames of the material through the host, in place; the output. */
    std::vector<float> render (BareLv2Host& host, BareHostMaterial& material, int numBlocks)
    {
        std::vector<float> output;

        for (int block = 0; block < numBlocks; ++block)
        {
            auto* const* channels = material.channelsAt (block * 512);
            std::vector<float> left (channels[0], channels[0] + 512), right (channels[1], channels[1] + 512);
            float* io[] { left.data(), right.data() };
            host.run (io, io, 512);
            output.insert (output.end(), left.begin(), left.end());
            output.insert (output.end(), right.begin(), right.end());
        }

        return output;
    }

    bool sameSamples (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
}

TEST (Lv2SessionState, ASessionSavedWithTheFirstLv2RestoresToTheSameSettingsAndSound)
{
    if (! KNAR_HAS_LV2)
        GTEST_SKIP() << "this build makes no LV2";

    const auto saved = fixture ("state-saved-by-0.1.0.ttl");
    ASSERT_FALSE (saved.empty());

    // "Bass Control", makeup 9 dB, the plug-in's bypass on; the host's switch on.
    const std::map<std::string, float> settings { { "threshold", -22.0f }, { "ratio", 6.0f }, { "attack", 5.0f },
                                                   { "release", 90.0f }, { "makeup", 9.0f }, { "mix", 100.0f } };

    auto restored = load();
    auto reference = load();
    auto defaults = load();
    ASSERT_TRUE (restored->restoreState (saved));

    for (const auto& [symbol, value] : settings)
        ASSERT_TRUE (reference->setControl (symbol, value)) << symbol;

    // The saved bypass wins over the host's switch that the session saved on.
    ASSERT_TRUE (reference->setControl ("enabled", 0.0f));
    EXPECT_EQ (restored->control ("enabled"), 1.0f);

    BareHostMaterial material (2, 512 * 64, 48000.0);
    EXPECT_TRUE (sameSamples (render (*restored, material, 16), render (*reference, material, 16)));

    // The switch a host shows on does not undo the saved bypass; switched off
    // and on again, it brings the effect in, and both compress alike, and not
    // as an instance at its defaults does.
    for (auto* host : { restored.get(), reference.get() })
        ASSERT_TRUE (host->setControl ("enabled", 0.0f));

    EXPECT_TRUE (sameSamples (render (*restored, material, 1), render (*reference, material, 1)));

    for (auto* host : { restored.get(), reference.get() })
        ASSERT_TRUE (host->setControl ("enabled", 1.0f));

    const auto fromRestored = render (*restored, material, 32);
    EXPECT_TRUE (sameSamples (fromRestored, render (*reference, material, 32)));

    render (*defaults, material, 16);
    EXPECT_FALSE (sameSamples (fromRestored, render (*defaults, material, 32)));
}

} // namespace knar::test
