/*
 * Gathers levels from blocks of a render's input and output as they stream in, and estimates gain
 * reduction from them. Each add() feeds both loudness meters, then walks the block in runs that
 * never cross a 10 ms window or a plot column, so that each run updates exactly one column's
 * min/max and one window's sums of squares. closeWindow() turns a full window's sums into one
 * gain-reduction value for the series, the maximum and the column. The running frame count, the
 * window fill and the window sums are shared by add() and closeWindow(); finish() must follow the
 * last add() to flush a partly filled window.
 */
#include "host/SignalAnalysis.h"

namespace
{
    // A window quieter than this (mean square, about -90 dBFS) shows no reduction.
    constexpr double silentMeanSquare = 1.0e-9;
}

// The window is 10 ms rounded to whole frames, so 480 frames at 48 kHz. Columns are sized by
// ceiling division: 480000 frames over 1200 columns gives 400 per column, but 1000 frames over
// 1200 columns gives 1 per column and leaves the last 200 columns at zero.
SignalAnalysis::SignalAnalysis (double rate, juce::int64 total, float makeup, int numColumns)
    : sampleRate (rate),
      totalFrames (juce::jmax<juce::int64> (1, total)),
      makeupDb (makeup),
      windowLength (juce::jmax (1, juce::roundToInt (rate * 0.01))),
      framesPerColumn (juce::jmax<juce::int64> (1, (totalFrames + numColumns - 1) / juce::jmax (1, numColumns))),
      columns (static_cast<size_t> (juce::jmax (1, numColumns)))
{
}

const char* SignalAnalysis::estimateDescription()
{
    return "estimated by the host from output against input (the plugin's meters are not part of the VST3 interface): "
           "per 10 ms window, input RMS over output RMS in dB plus the make-up gain, floored at 0 dB";
}

float SignalAnalysis::getInputRms() const noexcept
{
    // The divisor counts samples over all channels, using the channel count of the most recent
    // block.
    return frames > 0 ? static_cast<float> (std::sqrt (inSquares / static_cast<double> (frames * channelsSeen))) : 0.0f;
}

float SignalAnalysis::getOutputRms() const noexcept
{
    return frames > 0 ? static_cast<float> (std::sqrt (outSquares / static_cast<double> (frames * channelsSeen))) : 0.0f;
}

void SignalAnalysis::closeWindow()
{
    float gr = 0.0f;

    // windowIn sums squares over every channel, so the threshold is scaled by the same count: 480
    // frames of 2 channels compare against 9.6e-7.
    if (windowIn > silentMeanSquare * windowFill * channelsSeen)
    {
        // The floor on the output sum keeps a silent output from dividing by zero. Both sums cover
        // the same samples, so their ratio is the ratio of mean squares. For example, 0.01 in and
        // 0.0025 out gives a ratio of 4, which is 6.02 dB; a make-up of 3 dB raises that to 9.02
        // dB, while -10 dB is floored at 0.
        const auto ratio = windowIn / juce::jmax (windowOut, 1.0e-30);
        gr = juce::jmax (0.0f, static_cast<float> (10.0 * std::log10 (ratio)) + makeupDb);
    }

    series.push_back (gr);
    maxGainReduction = juce::jmax (maxGainReduction, gr);

    // The window is credited to the column of its last frame, because frames already includes it.
    // The index is clamped so that frames beyond totalFrames land in the last column.
    const auto column = juce::jmin (static_cast<size_t> ((frames - 1) / framesPerColumn), columns.size() - 1);
    columns[column].gainReductionDb = juce::jmax (columns[column].gainReductionDb, gr);

    windowIn = windowOut = 0.0;
    windowFill = 0;
}

void SignalAnalysis::add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples)
{
    const auto numChannels = juce::jmin (input.getNumChannels(), output.getNumChannels());
    channelsSeen = juce::jmax (1, numChannels);

    if (inLoudness == nullptr)
    {
        inLoudness = std::make_unique<LoudnessMeter> (channelsSeen, sampleRate);
        outLoudness = std::make_unique<LoudnessMeter> (channelsSeen, sampleRate);
    }

    inLoudness->add (input, numSamples);
    outLoudness->add (output, numSamples);

    int done = 0;

    while (done < numSamples)
    {
        // A run that stays inside one window and one plot column.
        const auto column = static_cast<size_t> (juce::jmin<juce::int64> (frames / framesPerColumn,
                                                                          static_cast<juce::int64> (columns.size()) - 1));
        const auto columnEnd = static_cast<juce::int64> (column + 1) * framesPerColumn;
        // A run ends at whichever comes first: the end of the block, the end of the window or the
        // end of the column. With 400-frame columns and a 480-frame window, the first run of a
        // 512-frame block is 400 frames, then 80 to close the window, then 32.
        auto run = juce::jmin (numSamples - done, windowLength - windowFill);

        // The last column is not split, because it takes every remaining frame.
        if (column + 1 < columns.size())
            run = static_cast<int> (juce::jmin<juce::int64> (run, columnEnd - frames));

        auto& col = columns[column];
        // The first run of a column, on channel 0, replaces the column's zero defaults; every
        // later run or channel widens the range instead.
        const auto firstInColumn = frames == static_cast<juce::int64> (column) * framesPerColumn;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* in = input.getReadPointer (ch, done);
            const auto* out = output.getReadPointer (ch, done);

            const auto inRange = juce::FloatVectorOperations::findMinAndMax (in, run);
            const auto outRange = juce::FloatVectorOperations::findMinAndMax (out, run);

            if (firstInColumn && ch == 0)
            {
                col.inMin = inRange.getStart();  col.inMax = inRange.getEnd();
                col.outMin = outRange.getStart(); col.outMax = outRange.getEnd();
            }
            else
            {
                col.inMin = juce::jmin (col.inMin, inRange.getStart());   col.inMax = juce::jmax (col.inMax, inRange.getEnd());
                col.outMin = juce::jmin (col.outMin, outRange.getStart()); col.outMax = juce::jmax (col.outMax, outRange.getEnd());
            }

            // Peak is the larger magnitude of the run's minimum and maximum.
            inPeak = juce::jmax (inPeak, -inRange.getStart(), inRange.getEnd());
            outPeak = juce::jmax (outPeak, -outRange.getStart(), outRange.getEnd());

            // Four partial sums let the compiler keep the loop in vector registers.
            float inSum[4] {}, outSum[4] {};
            int i = 0;

            for (; i + 4 <= run; i += 4)
                for (int k = 0; k < 4; ++k)
                {
                    inSum[k] += in[i + k] * in[i + k];
                    outSum[k] += out[i + k] * out[i + k];
                }

            for (; i < run; ++i)
            {
                inSum[0] += in[i] * in[i];
                outSum[0] += out[i] * out[i];
            }

            // The float partial sums cover at most one window of one channel before being added to
            // the double totals.
            const auto inTotal = static_cast<double> (inSum[0] + inSum[1] + inSum[2] + inSum[3]);
            const auto outTotal = static_cast<double> (outSum[0] + outSum[1] + outSum[2] + outSum[3]);
            windowIn += inTotal;
            windowOut += outTotal;
            inSquares += inTotal;
            outSquares += outTotal;
        }

        frames += run;
        windowFill += run;
        done += run;

        // A window closes as soon as it is full, even in the middle of a block; any remainder
        // waits for finish().
        if (windowFill == windowLength)
            closeWindow();
    }
}

// A second call does nothing, because closeWindow() resets windowFill to zero.
void SignalAnalysis::finish()
{
    if (windowFill > 0)
        closeWindow();
}
