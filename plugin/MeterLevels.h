#pragma once

#include <atomic>

/** The three values each processed block publishes for the editor's meters.

    Written once per block by the audio thread, read by the meters' timers on the
    message thread; every access is a relaxed load or store of one field. The
    fields are independent: a reader may see inputPeak of one block beside
    outputPeak of the previous one.
*/
struct MeterLevels
{
    std::atomic<float> inputPeak { 0.0f };        // linear, last block's input peak over all channels
    std::atomic<float> outputPeak { 0.0f };       // linear, last block's output peak
    std::atomic<float> gainReductionDb { 0.0f };  // dB >= 0, last block's largest reduction; 0 while bypassed

    static_assert (std::atomic<float>::is_always_lock_free);
};
