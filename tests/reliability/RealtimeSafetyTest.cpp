// processBlock in the steady state: no allocation, no lock, no system call,
// for both accepted layouts and every block size up to the announced one. The
// only exception is the dry copy growing for a block larger than announced.

#include "tests/RealtimeGuard.h"

#include <deque>
#include <thread>

namespace knar::test
{
namespace
{
    class RealtimeSafetyTest : public ProcessorTest
    {
    protected:
        void useLayout (int numChannels)
        {
            const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = set;
            layout.outputBuses.getReference (0) = set;
            ASSERT_TRUE (processor->setBusesLayout (layout));
        }

        /** Processes one block of `material` from `start` under a guard. */
        void guardedBlock (juce::AudioBuffer<float>& material, int start, int numSamples, RealtimeGuard*& result)
        {
            juce::AudioBuffer<float> block (material.getArrayOfWritePointers(), material.getNumChannels(), start, numSamples);
            result = &guards.emplace_back();
            process (block);
            result->stop();
        }

        std::deque<RealtimeGuard> guards;
    };
}

TEST_F (RealtimeSafetyTest, ProcessBlockIsRealtimeSafeForEveryLayoutAndBlockSize)
{
    struct Case { int channels; int announced; };
    const Case cases[] { { 1, 64 }, { 2, 64 }, { 1, 512 }, { 2, 512 }, { 2, 2048 } };

    for (const auto& c : cases)
    {
        processor = std::make_unique<KnarProcessor>();
        useLayout (c.channels);
        prepare (44100.0, c.announced);

        auto material = dynamicMaterial (c.channels, c.announced * 40, 44100.0);
        material.applyGain (0, material.getNumSamples() / 2, 8.0f);   // overload, past full scale

        // Ramps and fades in flight: make-up, mix and bypass all move in the
        // first blocks, and bypass turns off again halfway.
        set ("makeup", 12.0f);
        set ("mix", 30.0f);
        set ("bypass", 1.0f);

        std::vector<int> sizes { 1, 2, 3, c.announced / 3, c.announced - 1, c.announced, 0 };
        int start = 0;

        for (int round = 0; start + c.announced <= material.getNumSamples(); ++round)
        {
            if (round == 20)
                set ("bypass", 0.0f);

            const auto n = sizes[static_cast<size_t> (round) % sizes.size()];
            RealtimeGuard* guard = nullptr;
            guardedBlock (material, start, n, guard);
            start += n;

            ASSERT_TRUE (guard->isClean()) << c.channels << " channels, announced " << c.announced << ", block of "
                                           << n << " (round " << round << "): " << describe (*guard);
        }
    }
}

TEST_F (RealtimeSafetyTest, TheDryCopyGrowsOnceForALargerBlockAndNeverAgain)
{
    prepare (48000.0, 256);
    auto material = noise (2, 48000, 0.7f);

    struct Step { int numSamples; bool mayAllocate; };
    const Step steps[] {
        { 256, false },
        { 1024, true },   // larger than announced: the dry copy grows...
        { 1024, false },  // ...once
        { 700, false },
        { 1024, false },
        { 1, false },
        { 256, false },
        { 1024, false },
    };

    int start = 0;
    size_t growths = 0;

    for (const auto& step : steps)
    {
        RealtimeGuard* guard = nullptr;
        guardedBlock (material, start, step.numSamples, guard);
        start += step.numSamples;

        // The growth may only allocate, and free the smaller copy's memory.
        EXPECT_EQ (guard->locks + guard->syscalls, 0u) << step.numSamples << ": " << describe (*guard);

        if (guard->allocations > 0)
        {
            EXPECT_TRUE (step.mayAllocate) << step.numSamples << ": " << describe (*guard);
            ++growths;
        }
        else
        {
            EXPECT_EQ (guard->releases, 0u) << step.numSamples;
        }
    }

    EXPECT_EQ (growths, 1u);
    EXPECT_GE (processor->dryBuffer.getNumSamples(), 1024);

    // More channels than the layout's (a host may hand them): also one growth.
    processor = std::make_unique<KnarProcessor>();
    prepare (48000.0, 256);
    auto wide = noise (3, 256 * 4, 0.5f, 3);
    size_t wideGrowths = 0;

    for (int block = 0; block < 4; ++block)
    {
        RealtimeGuard* guard = nullptr;
        guardedBlock (wide, block * 256, 256, guard);
        wideGrowths += guard->allocations > 0 ? 1 : 0;
        EXPECT_EQ (guard->locks + guard->syscalls, 0u) << describe (*guard);
    }

    EXPECT_EQ (wideGrowths, 1u);
}

TEST (RealtimeGuard, CountsEachKindOfForbiddenCallOnItsOwnThreadOnly)
{
    juce::CriticalSection lock;
    void* volatile memory = nullptr;   // volatile: the pair below must not be optimised away
    std::atomic<bool> otherThreadLocked { false };
    std::thread other ([&]
    {
        juce::CriticalSection elsewhere;
        while (! otherThreadLocked)
        {
            const juce::ScopedLock sl (elsewhere);
            otherThreadLocked = true;
        }
    });

    RealtimeGuard guard;
    memory = std::malloc (16);
    std::free (memory);
    lock.enter();
    lock.exit();
    juce::Thread::yield();
    while (! otherThreadLocked) {}
    guard.stop();
    other.join();

    EXPECT_EQ (guard.allocations, 1u);
    EXPECT_EQ (guard.releases, 1u);

    if (RealtimeGuard::lockAndSyscallCounting())
    {
        EXPECT_EQ (guard.locks, 1u);
        EXPECT_EQ (guard.syscalls, 1u);
        ASSERT_EQ (guard.numMutexes, 1);
        EXPECT_EQ (guard.mutexes[0], static_cast<const void*> (&lock));
        EXPECT_STREQ (guard.firstCall, "pthread_mutex_lock");
    }
}

} // namespace knar::test
