/*
 * Checks the factory programs through the processor's program interface: exactly five named
 * programs, empty names outside that range, and renaming ignored. Selecting a program sets the six
 * sound parameters, leaves bypass as it was and notifies the host of each of them once. An index
 * out of range changes nothing, reselecting the current program undoes later edits, and every
 * stored preset value lies in its parameter's range and on its step.
 */
#include "tests/TestHelpers.h"

#include "plugin/Presets.h"

namespace knar::test
{

/** Counts, per parameter index, the host notifications a processor sends. */
struct NotificationCounter : public juce::AudioProcessorListener
{
    // Keyed by parameter index; `std::map::operator[]` makes an index that was never notified read
    // as 0.
    std::map<int, int> changes;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

class PresetsTest : public ProcessorTest {};

TEST_F (PresetsTest, FiveNamedProgramsAndNoOthers)
{
    const char* names[] { "Vocal Level", "Drum Smack", "Bus Glue", "Bass Control", "Squash" };

    ASSERT_EQ (processor->getNumPrograms(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (processor->getProgramName (i), names[i]);

    // Indices past the last program or below zero give an empty name instead of failing.
    EXPECT_EQ (processor->getProgramName (5), "");
    EXPECT_EQ (processor->getProgramName (-1), "");

    // Renaming is ignored: program names come only from the factory list.
    processor->changeProgramName (0, "Mine");
    EXPECT_EQ (processor->getProgramName (0), "Vocal Level");
}

TEST_F (PresetsTest, ANewInstanceReportsProgramZeroWithDefaultValues)
{
    // A new instance reports program 0 but holds the parameter defaults, not program 0's values
    // (threshold -20, makeup 4), so construction does not apply the program.
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (get ("threshold"), -18.0f);
    EXPECT_EQ (get ("makeup"), 0.0f);
}

TEST_F (PresetsTest, SelectingAProgramSetsItsValuesAndNotifiesEachParameterOnce)
{
    struct Expected { float threshold, ratio, attack, release, makeup, mix; };

    const Expected presets[] { { -20.0f,  3.0f,  8.0f, 120.0f, 4.0f, 100.0f },
                               { -16.0f,  4.0f, 25.0f, 140.0f, 3.0f,  70.0f },
                               { -12.0f,  2.0f, 30.0f, 200.0f, 1.5f, 100.0f },
                               { -22.0f,  6.0f,  5.0f,  90.0f, 4.0f, 100.0f },
                               { -28.0f, 12.0f,  3.0f, 250.0f, 6.0f, 100.0f } };

    // Bypass is switched on first, so each selection can be seen to leave it alone.
    set ("bypass", 1.0f);

    for (int program = 0; program < 5; ++program)
    {
        SCOPED_TRACE (program);
        // A fresh counter for each selection, attached only around `setCurrentProgram`, so the
        // counts belong to that one call.
        NotificationCounter counter;
        processor->addListener (&counter);
        processor->setCurrentProgram (program);
        processor->removeListener (&counter);

        const auto& e = presets[program];
        EXPECT_EQ (processor->getCurrentProgram(), program);
        EXPECT_NEAR (get ("threshold"), e.threshold, 1.0e-4f);
        EXPECT_NEAR (get ("ratio"), e.ratio, 1.0e-4f);
        EXPECT_NEAR (get ("attack"), e.attack, 1.0e-4f);
        EXPECT_NEAR (get ("release"), e.release, 1.0e-4f);
        EXPECT_NEAR (get ("makeup"), e.makeup, 1.0e-4f);
        EXPECT_NEAR (get ("mix"), e.mix, 1.0e-4f);
        EXPECT_EQ (get ("bypass"), 1.0f);

        // The six parameters, indices 0 to 5, each exactly once; bypass never.
        EXPECT_EQ (counter.changes.size(), 6u);
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ (counter.changes[index], 1) << "parameter " << index;
    }
}

TEST_F (PresetsTest, OutOfRangeProgramsChangeNothing)
{
    // Program 2 is selected and then edited, so an out-of-range selection would show either by a
    // changed program number or by threshold leaving -40.
    processor->setCurrentProgram (2);
    set ("threshold", -40.0f);

    // One past the last program, a negative index, and one far out of range.
    for (const auto index : { 5, -1, 1000 })
    {
        processor->setCurrentProgram (index);
        EXPECT_EQ (processor->getCurrentProgram(), 2) << index;
        EXPECT_EQ (get ("threshold"), -40.0f) << index;
    }
}

TEST_F (PresetsTest, SelectingTheCurrentProgramAgainDiscardsEdits)
{
    processor->setCurrentProgram (3);
    set ("ratio", 15.0f);
    // Program 3 stores ratio 6, so selecting it again must replace the edited 15.
    processor->setCurrentProgram (3);
    EXPECT_NEAR (get ("ratio"), 6.0f, 1.0e-4f);
}

TEST (PresetList, EveryValueIsInRangeAndOnItsStep)
{
    // The processor only supplies the parameter ranges the preset values are checked against.
    KnarProcessor processor;

    for (const auto& preset : Presets::getFactoryPresets())
    {
        for (const auto& [id, value] : preset.values)
        {
            auto* param = processor.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            const auto range = param->getNormalisableRange();
            // `snapToLegalValue` clamps to the range and rounds to the step, so a value that comes
            // back unchanged (within 1e-4) is both in range and on a step.
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-4f) << preset.name << " " << id;
        }
    }
}

} // namespace knar::test
