/*
 * Checks what a host asks a processor before it runs any audio: which bus layouts it accepts, its
 * name, tail, MIDI, editor, latency and precision answers, its default buses, and the raw-value
 * handles with their defaults. It also builds and deletes instances in quick succession, then
 * checks that a later instance still starts with program 0 and seven parameter children in its
 * state.
 */
#include "tests/TestHelpers.h"

namespace knar::test
{

using Set = juce::AudioChannelSet;

TEST (ProcessorShell, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    struct Case { const char* name; std::vector<Set> inputs; std::vector<Set> outputs; bool accepted; };

    // Only matching mono or stereo on a single input and a single output bus are accepted; a
    // missing or disabled bus on either side, or any other channel set, is refused.
    const Case cases[] { { "mono -> mono",              { Set::mono() },            { Set::mono() },            true },
                         { "stereo -> stereo",          { Set::stereo() },          { Set::stereo() },          true },
                         { "mono -> stereo",            { Set::mono() },            { Set::stereo() },          false },
                         { "stereo -> mono",            { Set::stereo() },          { Set::mono() },            false },
                         { "disabled -> stereo",        { Set::disabled() },        { Set::stereo() },          false },
                         { "no input bus -> mono",      {},                         { Set::mono() },            false },
                         { "5.1 -> 5.1",                { Set::create5point1() },   { Set::create5point1() },   false },
                         { "stereo -> disabled",        { Set::stereo() },          { Set::disabled() },        false } };

    KnarProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // An empty vector adds no bus, which gives the layout with no input bus at all.
        layout.inputBuses.addArray (c.inputs.data(), static_cast<int> (c.inputs.size()));
        layout.outputBuses.addArray (c.outputs.data(), static_cast<int> (c.outputs.size()));
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorShell, AFreshInstanceAnswersTheHostsSimpleQuestions)
{
    KnarProcessor processor;

    EXPECT_EQ (processor.getName(), "ZUV KNAR");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());

    // The raw-value handles the engine reads, each of which must exist and hold its parameter's
    // plain default.
    const std::pair<std::atomic<float>*, float> handles[] { { processor.thresholdParam, -18.0f },
                                                            { processor.ratioParam, 3.0f },
                                                            { processor.attackParam, 10.0f },
                                                            { processor.releaseParam, 120.0f },
                                                            { processor.makeupParam, 0.0f },
                                                            { processor.mixParam, 100.0f },
                                                            { processor.bypassParam, 0.0f } };

    for (const auto& [handle, value] : handles)
    {
        ASSERT_NE (handle, nullptr);
        EXPECT_NEAR (handle->load(), value, 1.0e-4f);
    }
}

TEST (ProcessorShell, ConstructionAndImmediateDeletionLeaveNothingBehind)
{
    // What the host's compatibility query does: build, ask, delete. Nothing may
    // keep running or hold on to the instance afterwards.
    for (int i = 0; i < 20; ++i)
    {
        // The `unique_ptr` deletes each instance at the end of its iteration, just after the one
        // query.
        auto processor = std::make_unique<KnarProcessor>();
        EXPECT_EQ (processor->getName(), "ZUV KNAR");
    }

    KnarProcessor survivor;
    EXPECT_EQ (survivor.getCurrentProgram(), 0);
    // One child per parameter in the tree state, unaffected by the instances deleted before it.
    EXPECT_EQ (survivor.apvts.state.getNumChildren(), 7);
}

} // namespace knar::test
