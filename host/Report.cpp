/*
 * Builds the JSON report of one render as a tree of juce::var objects and writes it to disk.
 * create() copies the run details, then adds input and output peak and RMS, EBU R128 loudness, and
 * the gain-reduction estimate with its series, rounding dB figures to three decimals. write() goes
 * through a hidden temporary file, so a failed write leaves any earlier report in place.
 */
#include "host/Report.h"

namespace
{
    double toDb (float gain)
    {
        // Silence gives -200 dB instead of minus infinity, which JSON cannot hold.
        return static_cast<double> (juce::Decibels::gainToDecibels (gain, -200.0f));
    }

    // Three decimals are plenty for levels in dB and keep the series short.
    double rounded (double value)
    {
        // For example, -12.34567 becomes -12.346.
        return std::round (value * 1000.0) / 1000.0;
    }
}

juce::var Report::create (const Details& d, const SignalAnalysis& a)
{
    auto* root = new juce::DynamicObject();
    // The var holds a reference-counted pointer to the object and owns it from here, as do the
    // vars made from the other objects below.
    juce::var result (root);

    root->setProperty ("input", d.input);
    root->setProperty ("output", d.output);
    root->setProperty ("settings", d.settings);
    root->setProperty ("sampleRate", d.sampleRate);
    root->setProperty ("channels", d.numChannels);
    root->setProperty ("blockSize", d.blockSize);
    root->setProperty ("seconds", rounded (d.seconds));
    root->setProperty ("speedTimesRealTime", rounded (d.speed));

    const auto level = [] (float peak, float rms)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("peak", static_cast<double> (peak));
        o->setProperty ("peakDbfs", rounded (toDb (peak)));
        o->setProperty ("rms", static_cast<double> (rms));
        o->setProperty ("rmsDbfs", rounded (toDb (rms)));
        return juce::var (o);
    };

    root->setProperty ("inputLevels", level (a.getInputPeak(), a.getInputRms()));
    root->setProperty ("outputLevels", level (a.getOutputPeak(), a.getOutputRms()));

    // EBU R128; null where it gives no value (silence, or below its gate).
    const auto loudness = [] (const LoudnessMeter* meter)
    {
        auto* o = new juce::DynamicObject();
        // A missing value becomes a void var, which the JSON writer prints as null.
        const auto value = [] (std::optional<double> v) { return v.has_value() ? juce::var (rounded (*v)) : juce::var(); };

        // A missing meter gives null for all three values.
        o->setProperty ("integratedLufs", value (meter != nullptr ? meter->getIntegratedLufs() : std::nullopt));
        o->setProperty ("loudnessRangeLu", value (meter != nullptr ? meter->getLoudnessRangeLu() : std::nullopt));
        o->setProperty ("truePeakDbtp", value (meter != nullptr ? meter->getTruePeakDbtp() : std::nullopt));
        return juce::var (o);
    };

    auto* r128 = new juce::DynamicObject();
    r128->setProperty ("method", "EBU R128 (libebur128): integrated loudness, loudness range, true peak");
    r128->setProperty ("input", loudness (a.getInputLoudness()));
    r128->setProperty ("output", loudness (a.getOutputLoudness()));
    root->setProperty ("loudness", juce::var (r128));

    auto* gr = new juce::DynamicObject();
    gr->setProperty ("method", SignalAnalysis::estimateDescription());
    gr->setProperty ("maxDb", rounded (a.getMaxGainReductionDb()));
    gr->setProperty ("windowSeconds", a.getWindowSeconds());

    juce::Array<juce::var> series;
    // The array is sized once for the whole series before it is filled.
    series.ensureStorageAllocated (static_cast<int> (a.getGainReductionSeries().size()));

    for (auto v : a.getGainReductionSeries())
        series.add (rounded (v));

    gr->setProperty ("seriesDb", series);
    root->setProperty ("gainReduction", juce::var (gr));

    return result;
}

juce::Result Report::write (const juce::File& file, const juce::var& report)
{
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no such directory");

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    // The JSON is written across several lines, with a final newline.
    if (! temp.getFile().replaceWithText (juce::JSON::toString (report, false) + "\n"))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}
