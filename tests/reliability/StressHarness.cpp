/*
 * Runs one stress session on a prepared processor: an audio thread processes random blocks under a
 * RealtimeGuard and tallies what each block did, an automation thread sends parameter gestures,
 * and the calling message thread cycles the editor, programs and state save and restore. The
 * threads share a stop flag, a gesture count, the audio thread's block count and a count of
 * restores whose report to the host is still pending, which the message thread raises and the
 * audio thread lowers. The loop ends once `options.seconds` have passed and every thread has
 * reached its minimum, or at `longestStretch` times that span regardless. Both worker threads are
 * joined before the audio thread's plain counters are read into the report.
 */
#include "tests/reliability/StressHarness.h"

#include <cmath>
#include <thread>

namespace knar::test
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // What each thread must have done at least: the run goes on past its time
    // until they all have (a loaded or instrumented machine is slow), but not
    // past this many times its time.
    constexpr juce::int64 minimumBlocks = 1000;
    // These minimums both keep the loop running and are checked again by
    // expectEveryThreadDidItsPart.
    constexpr int minimumEditors = 3, minimumPrograms = 11, minimumRestores = 11, minimumGestures = 11;
    // With `options.seconds` of 2.0, the run stops at 60 seconds even if a minimum was not
    // reached.
    constexpr double longestStretch = 30.0;

    /** The audio thread: random blocks of random material, each processed under
        a RealtimeGuard; the counts stay on this thread until it has ended. */
    struct AudioThread
    {
        // Holds references only, so everything passed in must outlive run(); in runStress they are
        // locals of the message thread, which joins this thread before returning.
        AudioThread (juce::AudioProcessor& p, const StressOptions& o, const std::atomic<bool>& s,
                     std::atomic<int>& restores)
            : processor (p), options (o), stop (s), restoresUnreported (restores) {}

        juce::AudioProcessor& processor;
        const StressOptions& options;
        const std::atomic<bool>& stop;
        std::atomic<int>& restoresUnreported;   // restores begun, not yet followed by a reporting block

        StressReport report;
        std::atomic<juce::int64> blocksDone { 0 };   // report.blocks, for the message thread to watch
        // The distinct mutexes seen so far, in first-seen order; once all 16 slots are used,
        // further ones are dropped.
        std::array<const void*, 16> mutexes {};
        int numMutexes = 0;

        void run()
        {
            // A fixed seed repeats the same sizes and samples each run, though not their
            // interleaving with the other threads.
            juce::Random random (1234);
            // Allocated once, before the loop; blocks are 1..maxBlockSize samples, so each one
            // fits inside it.
            juce::AudioBuffer<float> storage (options.numChannels, options.maxBlockSize);
            juce::MidiBuffer midi;

            while (! stop.load())
            {
                const auto numSamples = 1 + random.nextInt (options.maxBlockSize);

                // Quiet, loud and beyond full scale, sometimes silence.
                const float levels[] { 0.0f, 0.01f, 0.3f, 1.0f, 4.0f };
                const auto level = levels[random.nextInt (5)];

                for (int ch = 0; ch < options.numChannels; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        storage.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));

                // A view onto the first `numSamples` of storage's channels, processed in place.
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), options.numChannels, numSamples);

                // The guard spans processBlock alone, so filling the buffer and note() are not
                // counted against the block.
                RealtimeGuard guard;
                processor.processBlock (block, midi);
                guard.stop();

                note (guard);

                if (! isFinite (block))
                    ++report.nonFiniteBlocks;

                ++report.blocks;
                // Relaxed is enough: the message thread only watches this as progress, and
                // `report` itself is read after the join.
                blocksDone.store (report.blocks, std::memory_order_relaxed);
            }
        }

        /** A block that made calls where a restore's report may explain them. */
        bool isReportingARestore (const RealtimeGuard& guard)
        {
            // With no pending restore, or when restores do not report, no block can be excused.
            if (! options.restoresReportToHost || restoresUnreported.load() <= 0)
                return false;

            // With a callback lock only calls made while it was held count; without one, any call
            // that leaves the guard unclean does.
            const auto madeCalls = options.callbackLock != nullptr ? guard.windowOf (options.callbackLock).calls > 0
                                                                   : ! guard.isClean();

            if (! madeCalls)
                return false;

            // Each restore excuses at most one block: the pending count goes down by one for each
            // block it covers.
            --restoresUnreported;
            ++report.blocksReportingRestores;
            return true;
        }

        void note (const RealtimeGuard& guard)
        {
            // A block attributed to a restore is left out of every tally below, including the
            // mutex list.
            if (isReportingARestore (guard))
                return;

            report.blocksWithAllocations += (guard.allocations + guard.releases) > 0 ? 1 : 0;
            report.blocksWithLocks += guard.locks > 0 ? 1 : 0;
            report.blocksWithSyscalls += guard.syscalls > 0 ? 1 : 0;
            report.maxLocksInABlock = std::max (report.maxLocksInABlock, guard.locks);

            // Only the first block that was not clean is described; later ones only raise the
            // counts.
            if (! guard.isClean() && report.firstDirtyBlock.isEmpty())
                report.firstDirtyBlock = "block " + juce::String (report.blocks) + ": " + describe (guard);

            if (options.callbackLock != nullptr)
            {
                const auto window = guard.windowOf (options.callbackLock);
                // The window counts as missing unless the lock was taken exactly once, the call
                // count is not negative and the guard recorded every event.
                const auto noWindow = window.ownLocks != 1 || window.calls < 0 || ! window.complete;
                const auto callsInWindow = window.calls > 0;

                report.blocksWithoutWindow += noWindow ? 1 : 0;
                report.blocksWithCallsInWindow += callsInWindow ? 1 : 0;

                if ((noWindow || callsInWindow) && report.firstWindowProblem.isEmpty())
                    report.firstWindowProblem = "block " + juce::String (report.blocks) + ": " + guard.eventLog();
            }

            for (int i = 0; i < guard.numMutexes; ++i)
            {
                const auto* m = guard.mutexes[static_cast<size_t> (i)];

                // A mutex is added only if it is not yet listed and a slot is still free.
                if (std::find (mutexes.begin(), mutexes.begin() + numMutexes, m) == mutexes.begin() + numMutexes
                    && numMutexes < static_cast<int> (mutexes.size()))
                    mutexes[static_cast<size_t> (numMutexes++)] = m;
            }
        }

        // Any NaN or infinity in any channel makes the block non-finite.
        static bool isFinite (const juce::AudioBuffer<float>& b)
        {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    if (! std::isfinite (b.getSample (ch, i)))
                        return false;

            return true;
        }
    };

    /** The automation thread: gestures on random parameters, as a host's
        automation lanes or a control surface would send them. */
    void automate (juce::AudioProcessor& processor, int numParameters, const std::atomic<bool>& stop,
                   std::atomic<int>& gestures)
    {
        juce::Random random (99);
        const auto& params = processor.getParameters();

        while (! stop.load())
        {
            // The index is drawn from the smaller of `numParameters` and the real parameter count,
            // so 7 over 10 parameters picks 0..6.
            auto* param = params[random.nextInt (juce::jmin (numParameters, params.size()))];
            param->beginChangeGesture();

            // Between 1 and 8 value changes per gesture, each followed by a pause of up to 1.5 ms.
            for (int steps = 1 + random.nextInt (8); --steps >= 0;)
            {
                param->setValueNotifyingHost (random.nextFloat());
                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (1500)));
            }

            param->endChangeGesture();
            // Counted only once a gesture has ended, so an interrupted one does not count.
            ++gestures;
        }
    }
}

StressReport runStress (juce::AudioProcessor& processor, const StressOptions& options)
{
    // Editor creation, painting and the message loop below need the message thread.
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    std::atomic<bool> stop { false };
    std::atomic<int> restoresUnreported { 0 };
    AudioThread audio { processor, options, stop, restoresUnreported };
    std::atomic<int> gestures { 0 };

    // Both lambdas capture locals by reference; the joins below come before any of them go out of
    // scope.
    std::thread audioThread ([&] { audio.run(); });
    std::thread automationThread ([&] { automate (processor, options.numAutomatedParameters, stop, gestures); });

    // The message thread.
    juce::Random random (7);
    std::vector<juce::MemoryBlock> savedStates;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int editorsOpened = 0, programsSelected = 0, statesRestored = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds (static_cast<int> (options.seconds * 1000.0));
    // With `seconds` of 2.0: `end` is 2000 ms after start and `latest` 60000 ms.
    const auto latest = start + std::chrono::milliseconds (static_cast<int> (options.seconds * longestStretch * 1000.0));

    auto everyThreadDidItsPart = [&]
    {
        return audio.blocksDone.load() >= minimumBlocks && gestures.load() >= minimumGestures
               && editorsOpened >= minimumEditors && programsSelected >= minimumPrograms
               && statesRestored >= minimumRestores;
    };

    for (;;)
    {
        const auto now = Clock::now();

        // The hard limit wins even when a minimum is still short; the run then ends with a report
        // that expectEveryThreadDidItsPart will fail.
        if (now >= latest || (now >= end && everyThreadDidItsPart()))
            break;

        if (editor == nullptr)
        {
            // When this yields null, nothing is counted and the next round tries again.
            editor.reset (processor.createEditorIfNeeded());
            editorsOpened += editor != nullptr ? 1 : 0;
        }

        runMessageLoop (35 + random.nextInt (40));   // the meters' timers tick

        if (editor != nullptr && random.nextInt (3) == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());   // paint it all

        // Programs, including numbers that name none.
        processor.setCurrentProgram (random.nextInt (processor.getNumPrograms() + 2) - 1);
        ++programsSelected;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // Every saved state is kept, so a restore may return to any earlier one; the list grows by
        // one per round.
        savedStates.push_back (state);

        runMessageLoop (5);

        // Never empty here, since a state was pushed just above.
        const auto& restored = savedStates[static_cast<size_t> (random.nextInt (static_cast<int> (savedStates.size())))];

        // Raised before the restore, so a block that runs while setStateInformation is under way
        // can already be excused.
        if (options.restoresReportToHost)
            ++restoresUnreported;

        processor.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
        ++statesRestored;

        // In one round out of three the editor closes, and the next round opens a new one.
        if (random.nextInt (3) == 0)
            editor.reset();
    }

    // Both worker loops test the flag at the top of each pass, so each finishes its current block
    // or gesture first.
    stop = true;
    automationThread.join();
    audioThread.join();

    editor.reset();
    runMessageLoop (50);   // let pending async updates land before anyone looks

    // The audio thread's plain counters are read only now, after it has been joined.
    auto report = audio.report;
    for (int i = 0; i < audio.numMutexes; ++i)
        report.mutexes.add (audio.mutexes[static_cast<size_t> (i)]);

    report.editorsOpened = editorsOpened;
    report.programsSelected = programsSelected;
    report.statesRestored = statesRestored;
    report.gestures = gestures.load();
    return report;
}

juce::String describe (const StressReport& r)
{
    // The window and restore parts are added only when their counts are not zero.
    return "[ stress   ] " + juce::String (r.blocks) + " blocks (" + juce::String (r.nonFiniteBlocks) + " not finite), "
         + juce::String (r.editorsOpened) + " editors opened, " + juce::String (r.programsSelected) + " programs selected, "
         + juce::String (r.statesRestored) + " states restored, " + juce::String (r.gestures) + " gestures; audio thread: "
         + juce::String (r.blocksWithAllocations) + " blocks allocating, " + juce::String (r.blocksWithLocks) + " locking, "
         + juce::String (r.blocksWithSyscalls) + " calling the kernel"
         + (r.blocksWithCallsInWindow > 0 || r.blocksWithoutWindow > 0
                ? ", " + juce::String (r.blocksWithCallsInWindow) + " with calls in the callback lock"
                : juce::String())
         + (r.blocksReportingRestores > 0
                ? ", " + juce::String (r.blocksReportingRestores) + " reporting a restore to the host"
                : juce::String());
}

void expectEveryThreadDidItsPart (const StressReport& report)
{
    EXPECT_GE (report.blocks, minimumBlocks);
    EXPECT_GE (report.editorsOpened, minimumEditors);
    EXPECT_GE (report.programsSelected, minimumPrograms);
    EXPECT_GE (report.statesRestored, minimumRestores);
    EXPECT_GE (report.gestures, minimumGestures);

    EXPECT_EQ (report.nonFiniteBlocks, 0);
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::StringArray values;

    // Names are cut to 32 characters; values come as the parameter's own text.
    for (auto* p : processor.getParameters())
        values.add (p->getName (32) + " " + p->getCurrentValueAsText());

    return values.joinIntoString (", ");
}

} // namespace knar::test
