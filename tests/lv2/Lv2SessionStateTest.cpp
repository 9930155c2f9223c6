// A session saved with the plug-in's first LV2 (built by JUCE's LV2 wrapper,
// whose parameters were patch properties) restores into today's LV2 to the
// same settings and sound: the state it saved, with the host's own port
// values beside it, restored as lilv-based hosts restore a session (the
// state first, then the port values). Heard through the built binary and
// compared with an instance given the same settings through its ports.

#include "tests/bare/BareHostMaterial.h"
#include "tests/bare/BareLv2Host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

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

// LV2 gives the plug-in its ports' buffers for run() only: a host may free or
// reuse them between runs, and saves the ports' values itself. A host whose
// port buffers are unreadable after the last run() saves: the save must not
// read them (it would fault), must hold the settings the last run() took, and
// a fresh instance restored from it must play as the saved one does.
TEST (Lv2SessionState, ASaveAfterTheHostRevokedItsPortBuffersHoldsWhatTheLastRunTook)
{
    if (! KNAR_HAS_LV2)
        GTEST_SKIP() << "this build makes no LV2";

    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 8.0f }, { "attack", 2.0f },
                                                   { "release", 300.0f }, { "makeup", 6.0f }, { "mix", 80.0f } };

    BareLv2Host saved (BareLv2Host::Setup { KNAR_LV2_URI, KNAR_LV2_BUNDLE, 2, 48000.0, 512, true });
    ASSERT_TRUE (saved.isReady()) << saved.error();

    for (const auto& [symbol, value] : settings)
        ASSERT_TRUE (saved.setControl (symbol, value)) << symbol;

    BareHostMaterial material (2, 512 * 64, 48000.0);
    render (saved, material, 4);

    ASSERT_TRUE (saved.hideControlPorts());
    const auto turtle = saved.saveState();
    ASSERT_NE (turtle.find ("StateString"), std::string::npos) << turtle;

    // The state alone, without the port values the host saved beside it: the
    // plug-in's own block holds the settings.
    auto stateOnly = turtle;
    for (auto at = stateOnly.find ("lv2:port"); at != std::string::npos; at = stateOnly.find ("lv2:port"))
        stateOnly.erase (at, stateOnly.find ("] ;", at) + 3 - at);

    for (const auto* text : std::initializer_list<const std::string*> { &turtle, &stateOnly })
    {
        SCOPED_TRACE (text == &turtle ? "state and port values" : "state alone");
        auto restored = load();
        auto reference = load();
        ASSERT_TRUE (restored->restoreState (*text));

        for (const auto& [symbol, value] : settings)
            ASSERT_TRUE (reference->setControl (symbol, value)) << symbol;

        EXPECT_TRUE (sameSamples (render (*restored, material, 16), render (*reference, material, 16)));
    }
}

} // namespace knar::test
