// Parameters, programs and saved state of the built bundle, as a host sees
// them through JUCE's VST3 hosting and the plugin's VST3 wrapper (programs
// through each format: the LV2's presets, the factory presets' values for the CLAP).

#include "host/HostedPlugin.h"
#include "host/PluginHost.h"
#include "host/StateBlock.h"
#include "tests/host/HostTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace knar::test
{

// Decodes the plugin's current state block into a tree. EXPECT is used instead of ASSERT because a
// helper that returns a value cannot use ASSERT. A failed decode therefore leaves an empty tree,
// and every later lookup in it reads stateValue's -999 default.
static juce::ValueTree decodedState (HostedPlugin& plugin)
{
    juce::ValueTree tree;
    const auto result = StateBlock::decode (plugin.getPluginState(), tree);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return tree;
}

static double stateValue (const juce::ValueTree& tree, const char* id)
{
    // Finds the child whose id property matches and reads its value. A missing child or value
    // yields -999, which lies outside every range tested here, so the caller's EXPECT_NEAR fails
    // rather than passing on a zero.
    return static_cast<double> (tree.getChildWithProperty ("id", id).getProperty ("value", -999.0));
}

//==============================================================================
TEST (HostedParameters, TextsAndNormalisedDefaultsAsTheHostSeesThem)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // One row per parameter: the normalised default, the text a host shows for it, the unit label
    // kept apart from the text, and the texts at normalised 0, 0.5 and 1.
    struct Case
    {
        const char* id;
        float normalisedDefault;
        const char* defaultText;
        const char* label;
        const char* atZero;
        const char* atHalf;
        const char* atOne;
    };

    // Linear ranges can be checked by hand. Threshold spans -60 to 0 dB, so -18 dB sits at (-18 +
    // 60) / 60 = 0.7 and 0.5 reads -30 dB. Makeup spans 0 to 24 dB, so 0.5 reads 12 dB. Bypass
    // already reads On at 0.5.
    const Case cases[] {
        { "threshold", 0.7f,    "-18.0 dB", "",   "-60.0 dB", "-30.0 dB", "0.0 dB" },
        { "ratio",     0.3244f, "3.0:1",    "",   "1.0:1",    "5.8:1",    "20.0:1" },
        { "attack",    0.3006f, "10.0",     "ms", "0.1",      "35.4",     "200.0" },
        { "release",   0.4218f, "120",      "ms", "5",        "181",      "1000" },
        { "makeup",    0.0f,    "0.0 dB",   "",   "0.0 dB",   "12.0 dB",  "24.0 dB" },
        { "mix",       1.0f,    "100.0",    "%",  "0.0",      "50.0",     "100.0" },
        { "bypass",    0.0f,    "Off",      "",   "Off",      "On",       "On" },
    };

    for (const auto& c : cases)
    {
        // Every assertion in this iteration reports the parameter ID when it fails.
        SCOPED_TRACE (c.id);
        auto* param = plugin->findParameter (c.id);
        ASSERT_NE (param, nullptr);

        // Both the declared default and the live value are checked, so a freshly loaded instance
        // must already stand at its defaults and not only report them.
        EXPECT_NEAR (param->getDefaultValue(), c.normalisedDefault, 1.0e-4f);
        EXPECT_NEAR (param->getValue(), c.normalisedDefault, 1.0e-4f);
        // 64 is the maximum text length asked of getText. The same limit is used for every text
        // below.
        EXPECT_EQ (param->getText (param->getDefaultValue(), 64), c.defaultText);
        EXPECT_EQ (param->getLabel(), c.label);
        EXPECT_EQ (param->getText (0.0f, 64), c.atZero);
        EXPECT_EQ (param->getText (0.5f, 64), c.atHalf);
        EXPECT_EQ (param->getText (1.0f, 64), c.atOne);
    }

    // Ratio's skew puts 2.2 and 11.7 at a quarter and three quarters.
    EXPECT_EQ (plugin->findParameter ("ratio")->getText (0.25f, 64), "2.2:1");
    EXPECT_EQ (plugin->findParameter ("ratio")->getText (0.75f, 64), "11.7:1");
}

TEST (HostedParameters, HostIdentityIsTheHashOfTheParameterID)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // Saved host automation refers to these numbers, so they must not drift.
    for (const auto& id : HostedPlugin::parameterIDs())
    {
        // Only JUCE's hosted parameter type exposes the host-side ID and index, so each parameter
        // is cast to it. A null result fails for that ID and stops the test.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->findParameter (id));
        ASSERT_NE (hosted, nullptr) << id;
        // The expected ID is the ID string's hash taken as unsigned with its top bit cleared. It
        // therefore always lies between 0 and 2^31 - 1 and is compared as its decimal text.
        EXPECT_EQ (hosted->getParameterID(), juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu)) << id;
        // The host index is the ID's position in parameterIDs(), so reordering that list changes
        // what saved automation points at.
        EXPECT_EQ (hosted->getParameterIndex(), HostedPlugin::parameterIDs().indexOf (id)) << id;
    }
}

TEST (HostedParameters, PlainValuesAreSetInTheirUnitAndValidatedAgainstTheRange)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    struct Case { const char* id; double value; bool accepted; };
    // Each range is probed at its ends and just outside them. Threshold accepts -60 and 0 and
    // refuses 0.5 and -61. Attack 0 falls below its 0.1 floor. Bypass takes only 0 or 1. 'volume'
    // is no parameter at all.
    const Case cases[] { { "threshold", -24.0, true }, { "threshold", -60.0, true }, { "threshold", 0.0, true },
                         { "threshold", 0.5, false },  { "threshold", -61.0, false },
                         { "ratio", 4.0, true },       { "ratio", 0.5, false },      { "ratio", 20.5, false },
                         { "attack", 0.1, true },      { "attack", 0.0, false },     { "release", 1000.0, true },
                         { "release", 1001.0, false }, { "makeup", 24.0, true },     { "makeup", -1.0, false },
                         { "mix", 0.0, true },         { "mix", 100.1, false },
                         { "bypass", 1.0, true },      { "bypass", 0.5, false },     { "bypass", 2.0, false },
                         { "volume", 1.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + juce::String (c.value));
        // setPlainValue takes the value in the parameter's own unit (dB, ms, %, ratio), not
        // normalised.
        const auto result = plugin->setPlainValue (c.id, c.value);
        EXPECT_EQ (result.wasOk(), c.accepted) << result.getErrorMessage();

        if (! c.accepted)
        {
            // A refusal must name the offending ID, so a caller can tell which of several settings
            // was wrong.
            EXPECT_TRUE (result.getErrorMessage().contains (c.id)) << result.getErrorMessage();
        }
    }

    // describe() gives the range wording that knar's usage errors show, as in "'attack' takes 0.1
    // to 200", and the on/off wording for the switch.
    EXPECT_EQ (plugin->getRange ("attack").describe(), "0.1 to 200");
    EXPECT_EQ (plugin->getRange ("bypass").describe(), "0 (off) or 1 (on)");

    // What was accepted last for each ID is what the plugin holds after a block.
    plugin->settle();
    const auto tree = decodedState (*plugin);
    // Refused values leave nothing behind. Threshold was last accepted at 0, after -24 and -60,
    // and the refused 0.5 and -61 did not move it. Likewise release stays at 1000 after 1001 was
    // refused, and ratio at 4 after 0.5 and 20.5.
    const std::pair<const char*, double> held[] { { "threshold", 0.0 }, { "ratio", 4.0 }, { "attack", 0.1 },
                                                  { "release", 1000.0 }, { "makeup", 24.0 }, { "mix", 0.0 },
                                                  { "bypass", 1.0 } };

    for (const auto& [id, value] : held)
    {
        // Each value is checked twice: in the state block the plugin saves, and in plain units
        // through the host's parameter.
        EXPECT_NEAR (stateValue (tree, id), value, 1.0e-4) << id;
        EXPECT_NEAR (plugin->getPlainValue (id), value, 1.0e-4) << id;
    }
}

//==============================================================================
class HostedPrograms : public ::testing::TestWithParam<Format> {};

// Runs the program test once per format. Each instantiation is named after its format, so a
// failure shows which wrapper broke.
INSTANTIATE_TEST_SUITE_P (Formats, HostedPrograms, ::testing::Values (Format::vst3, Format::lv2, Format::clap),
                          [] (const auto& p) { return std::string (nameOf (p.param)); });

TEST_P (HostedPrograms, EachProgramAppliesItsPresetAfterAnotherAndOnAFreshInstance)
{
    // Plain values each factory program should produce, in program-index order. Bypass is not part
    // of any preset.
    struct Preset { const char* name; double threshold, ratio, attack, release, makeup, mix; };
    const Preset presets[] { { "Vocal Level",  -20,  3,  8, 120, 4,   100 },
                             { "Drum Smack",   -16,  4, 25, 140, 3,    70 },
                             { "Bus Glue",     -12,  2, 30, 200, 1.5, 100 },
                             { "Bass Control", -22,  6,  5,  90, 4,   100 },
                             { "Squash",       -28, 12,  3, 250, 6,   100 } };

    // Skips before loading anything when this format's bundle was not built.
    KNAR_SKIP_UNLESS_BUILT (GetParam());

    // One instance through every program in turn, and a fresh one per program
    // (a fresh instance already stands at program 0 with its defaults).
    auto plugin = loadBuiltPlugin (2, 48000.0, 512, GetParam());
    ASSERT_NE (plugin, nullptr);
    // Bypass is switched on before any program is chosen, so the checks below show that programs
    // leave it alone.
    ASSERT_TRUE (plugin->setPlainValue ("bypass", 1.0).wasOk());
    // Program names must come back in this order, which is also the index order of the presets
    // table.
    EXPECT_EQ (plugin->getProgramNames(), juce::StringArray ({ "Vocal Level", "Drum Smack", "Bus Glue", "Bass Control", "Squash" }));

    for (int round = 0; round < 10; ++round)
    {
        // Rounds 0 to 4 walk the programs backwards on one instance (4, 3, 2, 1, 0), so each
        // program is applied over a different one. Rounds 5 to 9 go 0 to 4, each on a new
        // instance.
        const auto index = round < 5 ? 4 - round : round - 5;
        const auto fresh = round >= 5;
        const auto& p = presets[index];
        SCOPED_TRACE (juce::String (p.name) + (fresh ? ", fresh instance" : ""));

        if (fresh)
        {
            // The new instance replaces the old one. Bypass is set again because a fresh instance
            // starts at its default.
            plugin = loadBuiltPlugin (2, 48000.0, 512, GetParam());
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (plugin->setPlainValue ("bypass", 1.0).wasOk());
        }

        ASSERT_TRUE (plugin->selectProgram (index).wasOk());
        // Lets a block run so the program's values reach the plugin before its state and values
        // are read.
        plugin->settle();

        if (GetParam() == Format::vst3)
        {
            // Through VST3 the hosting side also exposes the program list as one extra parameter,
            // which is expected last and named Program.
            auto* programParam = plugin->getInstance().getParameters().getLast();
            ASSERT_EQ (programParam->getName (64), "Program");
            // Five programs map onto 0 to 1 in quarter steps. For example, Bus Glue at index 2
            // sits at 0.5, and Squash at index 4 sits at 1.0.
            EXPECT_NEAR (programParam->getValue(), static_cast<float> (index) / 4.0f, 1.0e-6f);
            EXPECT_EQ (programParam->getText (programParam->getValue(), 64), p.name);
            EXPECT_EQ (plugin->getInstance().getCurrentProgram(), index);
        }

        // The plugin's own state and the host's view of each parameter agree.
        const auto tree = decodedState (*plugin);
        // Bypass stays 1 under every program, because it was set before any program was chosen.
        const std::pair<const char*, double> expected[] { { "threshold", p.threshold }, { "ratio", p.ratio },
                                                          { "attack", p.attack },       { "release", p.release },
                                                          { "makeup", p.makeup },       { "mix", p.mix },
                                                          { "bypass", 1.0 } };

        for (const auto& [id, value] : expected)
        {
            EXPECT_NEAR (stateValue (tree, id), value, 1.0e-4) << id;
            EXPECT_NEAR (plugin->getPlainValue (id), value, 1.0e-4) << id;
        }
    }

    // Names match regardless of case. Index 5, one past the last program, and -1 are refused, and
    // so is an unknown name.
    EXPECT_TRUE (plugin->selectProgram ("bus glue").wasOk());
    EXPECT_FALSE (plugin->selectProgram (5).wasOk());
    EXPECT_FALSE (plugin->selectProgram (-1).wasOk());
    EXPECT_FALSE (plugin->selectProgram ("Loud").wasOk());
}

//==============================================================================
TEST (HostedState, TheWrapperStreamCarriesThePluginBlockAndATrailer)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock hosting;
    // A state read through JUCE's hosting instance comes back in the hosting wrapping, not as the
    // plugin's own block.
    plugin->getInstance().getStateInformation (hosting);
    ASSERT_EQ (StateBlock::detect (hosting), StateBlock::Wrapping::hostingStream);

    // The component state inside, as a VST3 host would store it.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hosting.getData(), static_cast<int> (hosting.getSize()));
    // The hosting stream is JUCE's binary-wrapped XML. Its IComponent child carries the component
    // state as base64.
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    EXPECT_EQ (StateBlock::detect (component), StateBlock::Wrapping::componentState);
    // At least 15 bytes are needed to hold the trailer checked next. A shorter block would make
    // the offset below run before the start.
    ASSERT_GT (component.getSize(), 15u);
    // The component state ends in the JUCEPrivateData trailer that the wrapper appends after the
    // plugin's block.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - 15, "JUCEPrivateData", 15), 0);

    juce::MemoryBlock block;
    // extractPluginBlock strips both wrappings, leaving the plugin's own block.
    ASSERT_TRUE (StateBlock::extractPluginBlock (hosting, block).wasOk());

    // A fresh instance's block: "PARAMETERS", no properties, seven children, attack first.
    ASSERT_EQ (block.getSize(), 287u);
    // Bytes are read unsigned, so the single-byte counts compare as small numbers.
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (std::memcmp (bytes, "PARAMETERS\0", 11), 0);
    EXPECT_EQ (bytes[11], 0);
    EXPECT_EQ (bytes[12], 1);
    EXPECT_EQ (bytes[13], 7);
    EXPECT_EQ (std::memcmp (bytes + 14, "PARAM\0", 6), 0);
    // The component state begins with the plugin block byte for byte, so the wrapper only adds
    // data after it.
    EXPECT_EQ (std::memcmp (component.getData(), block.getData(), block.getSize()), 0);

    juce::ValueTree tree;
    ASSERT_TRUE (StateBlock::decode (block, tree).wasOk());
    // Children are stored in alphabetical ID order, not in parameterIDs() order. The defaults are
    // listed in the same order and agree with the default texts of the first test, for example
    // release 120 ms and threshold -18 dB.
    const char* order[] { "attack", "bypass", "makeup", "mix", "ratio", "release", "threshold" };
    const double defaults[] { 10, 0, 0, 100, 3, 120, -18 };

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getProperty ("id").toString(), order[i]);
        EXPECT_NEAR (static_cast<double> (tree.getChild (i).getProperty ("value")), defaults[i], 1.0e-5) << order[i];
    }
}

TEST (HostedState, RestoringAfterRandomisingBringsEveryValueBack)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    // Program 3 is Bass Control. Mix is then moved off that program's value, so the saved state
    // differs from every preset.
    ASSERT_TRUE (plugin->selectProgram (3).wasOk());
    ASSERT_TRUE (plugin->setPlainValue ("mix", 42.5).wasOk());
    plugin->settle();

    juce::MemoryBlock hosting;
    plugin->getInstance().getStateInformation (hosting);
    // saved is the bare plugin block. hosting holds the same state in the hosting wrapping.
    const auto saved = plugin->getPluginState();
    // Listed in parameterIDs() order, as indexed in the loop below: Bass Control's threshold,
    // ratio, attack, release and makeup, then the changed mix, and bypass left at 0.
    const std::vector<double> savedValues { -22.0, 6.0, 5.0, 90.0, 4.0, 42.5, 0.0 };  // Bass Control, mix 42.5

    // A fixed seed gives the same random values on every run.
    juce::Random random (7);

    for (const auto& id : HostedPlugin::parameterIDs())
        plugin->findParameter (id)->setValueNotifyingHost (random.nextFloat());

    plugin->settle();
    // The randomised state must differ from the saved one, or restoring it would prove nothing.
    ASSERT_NE (plugin->getPluginState(), saved);

    // Each of the three wrappings restores the same values.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hosting.getData(), static_cast<int> (hosting.getSize()));
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    // The component state is taken out of the hosting stream so it can be restored on its own.
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));

    // Restores the bare block, the component state and the whole hosting stream in turn, so
    // setPluginState must accept all three wrappings.
    for (const juce::MemoryBlock* form : std::initializer_list<const juce::MemoryBlock*> { &saved, &component, &hosting })
    {
        for (const auto& id : HostedPlugin::parameterIDs())
            plugin->findParameter (id)->setValueNotifyingHost (random.nextFloat());

        plugin->settle();
        // Values were randomised again just before, so each wrapping is restored over a different
        // state. The settle after the restore lets the restored values reach the plugin.
        ASSERT_TRUE (plugin->setPluginState (*form).wasOk());
        plugin->settle();

        // Tells the wrappings apart in failure messages. The hosting stream is detected by its
        // wrapping, and of the other two the bare block is the one with the saved size.
        SCOPED_TRACE (StateBlock::detect (*form) == StateBlock::Wrapping::hostingStream ? "hosting stream"
                      : form->getSize() == saved.getSize() ? "plugin block" : "component state");

        for (size_t i = 0; i < savedValues.size(); ++i)
            EXPECT_NEAR (plugin->getPlainValue (HostedPlugin::parameterIDs()[static_cast<int> (i)]),
                         savedValues[i], 1.0e-4) << HostedPlugin::parameterIDs()[static_cast<int> (i)];

        // Saving again without changes gives the same bytes.
        EXPECT_EQ (plugin->getPluginState(), saved);
    }
}

TEST (HostedState, RestoreSaveRestoreGivesEveryValueBackBitForBit)
{
    // What a host sees of each parameter (normalised, as bits) and the block itself.
    auto valuesOf = [] (HostedPlugin& plugin)
    {
        // Normalised values are copied into integers so the comparison is of exact bits. This
        // separates -0 from 0 and lets identical NaNs compare equal.
        std::vector<juce::uint32> bits;

        for (const auto& id : HostedPlugin::parameterIDs())
        {
            const auto value = plugin.findParameter (id)->getValue();
            juce::uint32 b = 0;
            std::memcpy (&b, &value, sizeof (b));
            bits.push_back (b);
        }

        return bits;
    };

    // The original instance carries over from round to round. Each round's first block is restored
    // into two new instances.
    auto original = loadBuiltPlugin();
    ASSERT_NE (original, nullptr);
    juce::Random random (11);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));

        // Round 0: the defaults; 1 to 5: each program; then values a host might send.
        if (round >= 1 && round <= 5)
        {
            // Rounds 1 to 5 select programs 0 to 4.
            ASSERT_TRUE (original->selectProgram (round - 1).wasOk());
        }

        if (round > 5)
        {
            for (const auto& id : HostedPlugin::parameterIDs())
                original->findParameter (id)->setValueNotifyingHost (random.nextFloat());
        }

        original->settle();
        // first is the reference block, and it must survive two hops through fresh instances
        // unchanged.
        const auto first = original->getPluginState();

        // restored loads first into a new instance and saves again. Saving must reproduce the
        // bytes it was restored from.
        auto restored = loadBuiltPlugin();
        ASSERT_NE (restored, nullptr);
        ASSERT_TRUE (restored->setPluginState (first).wasOk());
        restored->settle();
        const auto second = restored->getPluginState();
        EXPECT_EQ (second, first);

        // again repeats the hop from the re-saved block, so drift that only shows on a second pass
        // is caught too.
        auto again = loadBuiltPlugin();
        ASSERT_NE (again, nullptr);
        ASSERT_TRUE (again->setPluginState (second).wasOk());
        again->settle();
        EXPECT_EQ (again->getPluginState(), first);
        // Besides the bytes, the host-facing normalised values of both restored instances must
        // match bit for bit.
        EXPECT_EQ (valuesOf (*again), valuesOf (*restored));

        for (const auto& id : HostedPlugin::parameterIDs())
            EXPECT_EQ (again->findParameter (id)->getCurrentValueAsText(), original->findParameter (id)->getCurrentValueAsText()) << id;
    }
}

TEST (StateBlockDecoding, DamagedOrForeignBlocksAreRefused)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    // A fresh instance's block is the well-formed case, the same 287 bytes as in the wrapper test.
    const auto good = plugin->getPluginState();
    ASSERT_EQ (good.getSize(), 287u);

    // A well-formed tree with the wrong root type.
    juce::ValueTree foreignTree ("SETTINGS");
    juce::MemoryOutputStream foreign;
    foreignTree.writeToStream (foreign);

    // The right root, but with a child of another type than PARAM.
    juce::ValueTree alienChildTree ("PARAMETERS");
    alienChildTree.appendChild (juce::ValueTree ("KNOB"), nullptr);
    juce::MemoryOutputStream alienChild;
    alienChildTree.writeToStream (alienChild);

    juce::ValueTree numberIdTree ("PARAMETERS");
    // A PARAM whose id holds a number (NaN) instead of a string.
    numberIdTree.appendChild (juce::ValueTree ("PARAM", { { "id", std::numeric_limits<double>::quiet_NaN() }, { "value", 1.0 } }), nullptr);
    juce::MemoryOutputStream numberId;
    numberIdTree.writeToStream (numberId);

    // A file claiming an array of 2^31 items: the framework's own reader would
    // try to build it.
    juce::MemoryOutputStream hugeArray;
    // Written byte by byte, since this claim cannot come from serialising a real tree. The case
    // passes only if decoding refuses it.
    hugeArray.write ("PARAMETERS\0\1\1v\0\1\x09\7\4\xff\xff\xff\x7f", 23);

    struct Case { const char* name; juce::MemoryBlock bytes; bool valid; };
    // Truncating to half and to one byte short checks that decoding needs every byte. Zero-filled
    // and text input check the header.
    const Case cases[] {
        { "complete", good, true },
        { "empty", {}, false },
        { "zero first byte", juce::MemoryBlock (16, true), false },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2), false },
        { "one byte short", juce::MemoryBlock (good.getData(), good.getSize() - 1), false },
        { "another root", foreign.getMemoryBlock(), false },
        { "a child that is not PARAM", alienChild.getMemoryBlock(), false },
        { "text", juce::MemoryBlock ("hello world", 11), false },
        { "an ID that is a number", numberId.getMemoryBlock(), false },
        { "an array claiming 2^31 items", hugeArray.getMemoryBlock(), false },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        juce::ValueTree tree;
        // The complete case is a bare block, so extractPluginBlock must pass a bare block through.
        // A refusal at either step counts as invalid, and && skips decoding once extraction has
        // failed.
        const auto result = StateBlock::extractPluginBlock (c.bytes, block).wasOk() && StateBlock::decode (block, tree).wasOk();
        EXPECT_EQ (result, c.valid) << c.name;
    }
}

} // namespace knar::test
