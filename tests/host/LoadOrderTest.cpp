// The orders in which hosts restore a project: the program parameter and the
// saved state reach the plugin one after the other, through the VST3 binary.
// A user chose "Bass Control" (makeup 4 dB), then turned makeup to 9 dB.

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/StateBlock.h"
#include "tests/TestHelpers.h"
#include "tests/host/HostTestHelpers.h"


namespace knar::test
{

class LoadOrderTest : public ::testing::Test
{
protected:
    static constexpr int bassControl = 3;

    /** A few blocks of audio with the message loop running in between, as in a
        host that is playing. */
    static void play (HostedPlugin& plugin, int numBlocks = 4)
    {
        juce::AudioBuffer<float> buffer (2, plugin.getBlockSize());

        for (int i = 0; i < numBlocks; ++i)
        {
            buffer.clear();
            plugin.process (buffer);
            runMessageLoop (20);
        }
    }

    /** The makeup value in the plugin's own state, dB. */
    static double makeupInPlugin (HostedPlugin& plugin)
    {
        juce::ValueTree tree;
        const auto result = StateBlock::decode (plugin.getPluginState(), tree);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return static_cast<double> (tree.getChildWithProperty ("id", "makeup").getProperty ("value", -1.0));
    }

    /** The project as the host saved it: program 3 chosen, then makeup at 9 dB. */
    static juce::MemoryBlock savedProject()
    {
        auto plugin = loadBuiltPlugin (2, 48000.0, 256);
        EXPECT_TRUE (plugin->selectProgram (bassControl).wasOk());
        play (*plugin);
        EXPECT_TRUE (plugin->setPlainValue ("makeup", 9.0).wasOk());
        play (*plugin);
        EXPECT_NEAR (makeupInPlugin (*plugin), 9.0, 1.0e-4);
        return plugin->getPluginState();
    }
};

TEST_F (LoadOrderTest, TheRestoredStateWinsUnlessTheProgramIsChosenAfterIt)
{
    const auto project = savedProject();

    struct Case
    {
        const char* order;
        std::function<void (HostedPlugin&)> load;
        double expectedMakeupDb;
    };

    const Case cases[] {
        { "state", [&] (HostedPlugin& p) { ASSERT_TRUE (p.setPluginState (project).wasOk()); }, 9.0 },
        { "program parameter, then state",
          [&] (HostedPlugin& p)
          {
              ASSERT_TRUE (p.selectProgram (bassControl).wasOk());
              play (p);
              ASSERT_TRUE (p.setPluginState (project).wasOk());
          },
          9.0 },
        { "state twice",
          [&] (HostedPlugin& p)
          {
              ASSERT_TRUE (p.setPluginState (project).wasOk());
              play (p);
              ASSERT_TRUE (p.setPluginState (project).wasOk());
          },
          9.0 },
        // Selecting a program applies it, whenever it comes: a host that sets the
        // program parameter after the state gets the program's values.
        { "state, then program parameter at its saved value",
          [&] (HostedPlugin& p)
          {
              ASSERT_TRUE (p.setPluginState (project).wasOk());
              play (p);
              ASSERT_TRUE (p.selectProgram (bassControl).wasOk());
          },
          4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        auto plugin = loadBuiltPlugin (2, 48000.0, 256);
        ASSERT_NE (plugin, nullptr);

        c.load (*plugin);
        play (*plugin, 8);

        EXPECT_NEAR (makeupInPlugin (*plugin), c.expectedMakeupDb, 1.0e-4);
        // What the host shows agrees with what the plugin holds.
        EXPECT_NEAR (plugin->getPlainValue ("makeup"), c.expectedMakeupDb, 0.05);
    }
}

} // namespace knar::test
