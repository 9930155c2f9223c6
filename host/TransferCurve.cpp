/*
 * Measures the hosted plugin's static input-to-output curve and sets it beside a closed-form
 * soft-knee model built from the same parameter values. measure() reads the settings once, then
 * renders one steady square-wave tone per level, in ascending order, through Renderer::process.
 * Phase and plugin state carry over from one level to the next. Each rendered tone gives a
 * measured output level, which is paired with what idealOutputDb() predicts for that level.
 */
#include "host/TransferCurve.h"

#include "host/Renderer.h"
#include "plugin/Params.h"

juce::String TransferCurve::Settings::describe() const
{
    return "threshold " + juce::String (thresholdDb, 1) + " dB, ratio " + juce::String (ratio, 1) + ":1, make-up "
           + juce::String (makeupDb, 1) + " dB, mix " + juce::String (mixPercent, 1) + " %"
           + (bypassed ? ", bypassed" : "");
}

TransferCurve::Settings TransferCurve::readSettings (const HostedPlugin& plugin)
{
    Settings s;
    s.thresholdDb = static_cast<float> (plugin.getPlainValue (Params::ID::threshold));
    s.ratio = static_cast<float> (plugin.getPlainValue (Params::ID::ratio));
    s.makeupDb = static_cast<float> (plugin.getPlainValue (Params::ID::makeup));
    s.mixPercent = static_cast<float> (plugin.getPlainValue (Params::ID::mix));
    // The bypass parameter is read as on or off, split at 0.5.
    s.bypassed = plugin.getPlainValue (Params::ID::bypass) > 0.5;
    return s;
}

// Below threshold - 3 dB there is no reduction and above threshold + 3 dB it is over * slope, with
// a quadratic between that meets both ends. Example: at threshold -18 and ratio 3 (slope 2/3),
// level -18 gives 9 * (2/3) / 12 = 0.5 dB and level -12 gives 6 * 2/3 = 4 dB.
float TransferCurve::gainReductionDb (float levelDb, float thresholdDb, float ratio)
{
    const auto over = levelDb - thresholdDb;
    // A ratio below 1 counts as 1, so the slope is 0 and there is no reduction.
    const auto slope = 1.0f - 1.0f / juce::jmax (1.0f, ratio);

    if (over <= -3.0f)
        return 0.0f;

    if (over >= 3.0f)
        return over * slope;

    return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
}

float TransferCurve::idealOutputDb (float inputDb, const Settings& s)
{
    if (s.bypassed)
        return inputDb;

    const auto gain = juce::Decibels::decibelsToGain (-gainReductionDb (inputDb, s.thresholdDb, s.ratio))
                      * juce::Decibels::decibelsToGain (s.makeupDb);
    const auto wet = s.mixPercent / 100.0f;
    // The mix blends the wet gain with unity in linear terms before converting back to dB.
    // Example: at 50 % and a wet gain of 0.5, the factor is 0.75, about -2.5 dB.
    return inputDb + juce::Decibels::gainToDecibels (wet * gain + (1.0f - wet));
}

std::vector<TransferCurve::Point> TransferCurve::measure (HostedPlugin& plugin, float fromDb, float toDb, float stepDb)
{
    const auto settings = readSettings (plugin);
    const auto rate = plugin.getSampleRate();
    const auto attackSeconds = plugin.getPlainValue (Params::ID::attack) * 0.001;

    // Long enough for the envelope to rise to each new, higher level (seven time
    // constants), plus the 20 ms that are measured.
    const auto settleFrames = static_cast<int> (rate * juce::jmax (0.1, 7.0 * attackSeconds));
    // Example: at 48 kHz with 10 ms attack, 7 * 0.01 s is under the 0.1 s floor, so the tone is
    // 4800 settling frames plus 960 measured frames.
    const auto measureFrames = static_cast<int> (rate * 0.02);
    const auto channels = plugin.getNumChannels();

    juce::AudioBuffer<float> tone (channels, settleFrames + measureFrames);
    double phase = 0.0;
    const auto increment = juce::MathConstants<double>::twoPi * 1000.0 / rate;

    std::vector<Point> points;

    // The 0.001 tolerance keeps toDb in the range despite rounding in the repeated additions. For
    // example, -60 to 0 in 1 dB steps gives 61 points.
    for (auto level = fromDb; level <= toDb + 0.001f; level += stepDb)
    {
        const auto amplitude = juce::Decibels::decibelsToGain (level);

        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            // A square wave: its magnitude is the same at every sample, so the
            // peak detector sees a steady level and the static curve shows
            // without the ripple a sine would add.
            const auto v = phase < juce::MathConstants<double>::pi ? amplitude : -amplitude;
            phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);

            for (int ch = 0; ch < channels; ++ch)
                tone.setSample (ch, i, v);
        }

        // The input peak is taken before processing because Renderer::process overwrites the tone
        // in place. Only the last measureFrames frames count.
        const auto inPeak = tone.getMagnitude (settleFrames, measureFrames);
        Renderer::process (plugin, tone);
        const auto outPeak = tone.getMagnitude (settleFrames, measureFrames);

        Point p;
        p.inputDb = level;
        // The input peak is floored at 1e-9 so that the division is defined. A silent output reads
        // as -200 dB of gain.
        p.measuredDb = level + juce::Decibels::gainToDecibels (outPeak / juce::jmax (inPeak, 1.0e-9f), -200.0f);
        p.idealDb = idealOutputDb (level, settings);
        points.push_back (p);
    }

    return points;
}
