#pragma once

#include "host/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** Levels of a render, gathered block by block while it streams: input and
    output peak and RMS, their loudness (EBU R128), and the gain reduction over
    time.

    The plugin's meters are not part of the VST3 interface, so the gain
    reduction is estimated by the host: for each 10 ms window, the input's RMS
    over the output's RMS in dB, plus the make-up gain, floored at 0 dB. With a
    mix below 100 % the estimate shows the reduction as diluted by the dry share.

    Memory is fixed by `numColumns` and grows only by one float per 10 ms window.
    One thread at a time.
*/
class SignalAnalysis
{
public:
    /** `totalFrames` is the length of the render; the waveforms are kept as
        `numColumns` min/max pairs for plotting. */
    SignalAnalysis (double sampleRate, juce::int64 totalFrames, float makeupDb, int numColumns = 1200);

    /** Adds `numSamples` frames of the input and the output of the same frames. */
    void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples);

    /** Closes the last, shorter window; call once after the last add(). */
    void finish();

    struct Column
    {
        float inMin = 0, inMax = 0, outMin = 0, outMax = 0;
        float gainReductionDb = 0;
    };

    float getInputPeak() const noexcept { return inPeak; }
    float getOutputPeak() const noexcept { return outPeak; }
    float getInputRms() const noexcept;
    float getOutputRms() const noexcept;
    float getMaxGainReductionDb() const noexcept { return maxGainReduction; }

    /** Loudness of the input and the output; nullptr before the first add(). */
    const LoudnessMeter* getInputLoudness() const noexcept { return inLoudness.get(); }
    const LoudnessMeter* getOutputLoudness() const noexcept { return outLoudness.get(); }

    /** One value (dB, >= 0) per 10 ms window; the last window may be shorter. */
    const std::vector<float>& getGainReductionSeries() const noexcept { return series; }
    double getWindowSeconds() const noexcept { return static_cast<double> (windowLength) / sampleRate; }

    const std::vector<Column>& getColumns() const noexcept { return columns; }
    double getSampleRate() const noexcept { return sampleRate; }
    juce::int64 getFramesSeen() const noexcept { return frames; }

    /** The host's gain-reduction estimate, stated for reports. */
    static const char* estimateDescription();

private:
    void closeWindow();

    double sampleRate;
    juce::int64 totalFrames;
    float makeupDb;
    int windowLength;
    juce::int64 framesPerColumn;

    float inPeak = 0, outPeak = 0;
    double inSquares = 0, outSquares = 0;
    juce::int64 frames = 0;
    int channelsSeen = 1;

    double windowIn = 0, windowOut = 0;
    int windowFill = 0;
    std::vector<float> series;
    float maxGainReduction = 0;

    std::vector<Column> columns;
    std::unique_ptr<LoudnessMeter> inLoudness, outLoudness;
};
