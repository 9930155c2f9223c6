#pragma once

// Drives one prepared processor as a busy host would, from three threads at
// once, for a few seconds and until each thread has done its part many times: the audio thread processes random material, the
// message thread opens and closes the editor, selects programs, saves and
// restores state and lets the meters tick, and an automation thread moves the
// parameters in begin/end gestures.

#include "tests/RealtimeGuard.h"

#include <functional>

namespace knar::test
{

struct StressOptions
{
    double seconds = 4.0;
    int numChannels = 2;
    int maxBlockSize = 512;             // the announced size; blocks are 1..maxBlockSize samples
    int numAutomatedParameters = 7;     // the first n of getParameters()

    /** For a hosted plugin: the mutex that its wrapper holds around
        processBlock (the processor's callback lock). Each block is then split
        at it and the calls made while it is held are counted. */
    const void* callbackLock = nullptr;

    /** For a plugin inside its wrapper: the block after a state restore that
        changed values tells the host those values, through the parameters'
        listeners (their locks, and the editor's async updates when it is open).
        Such blocks, at most one per restore, are counted apart. */
    bool restoresReportToHost = false;
};

/** What the audio thread saw, block by block, under a RealtimeGuard. */
struct StressReport
{
    juce::int64 blocks = 0;
    juce::int64 nonFiniteBlocks = 0;

    juce::int64 blocksWithAllocations = 0;   // allocations or releases
    juce::int64 blocksWithLocks = 0;
    juce::int64 blocksWithSyscalls = 0;
    size_t maxLocksInABlock = 0;
    juce::String firstDirtyBlock;            // describe() of the first block that was not clean

    // With StressOptions::callbackLock: blocks in which it was not locked
    // exactly once, and blocks with calls while it was held.
    juce::int64 blocksWithoutWindow = 0;
    juce::int64 blocksWithCallsInWindow = 0;
    juce::String firstWindowProblem;

    /** With StressOptions::restoresReportToHost: blocks that made calls right
        after a restore, counted here and not above (at most one per restore). */
    juce::int64 blocksReportingRestores = 0;

    /** Every mutex locked on the audio thread, over all blocks (at most 16). */
    juce::Array<const void*> mutexes;

    // What the other threads did meanwhile.
    int editorsOpened = 0;
    int programsSelected = 0;
    int statesRestored = 0;
    int gestures = 0;
};

/** Runs the three threads against `processor`, which must be prepared for
    `options.maxBlockSize` with the matching layout. Call on the message thread;
    returns when all three have stopped. */
StressReport runStress (juce::AudioProcessor& processor, const StressOptions& options);

/** One line with the report's figures. */
juce::String describe (const StressReport&);

/** Each of the three threads did its part many times over, and every block
    came out finite (gtest expectations). */
void expectEveryThreadDidItsPart (const StressReport&);

/** The seven plugin parameters' plain values, as text, for messages. */
juce::String describeParameters (juce::AudioProcessor&);

} // namespace knar::test
