/*
 * Feeds JUCE's planar float buffers to libebur128, which wants interleaved frames, and reads the
 * R128 measures back as optional values. add copies each block into one reusable interleaved
 * scratch buffer, which grows only when a longer block arrives, and hands it to the shared library
 * state. The getters query that same state and turn a library error or a non-finite result into an
 * empty value.
 */
#include "host/LoudnessMeter.h"

#include <cmath>

// The library call takes the address of the pointer so that it can null it; only this local copy
// is cleared.
void LoudnessMeter::Deleter::operator() (ebur128_state* s) const noexcept
{
    ebur128_destroy (&s);
}

// The channel count is clamped to at least 1, and the same value is given to the library and kept
// in numChannels so they agree; if init fails, state stays null and every method returns early or
// empty.
LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : state (ebur128_init (static_cast<unsigned int> (juce::jmax (1, channels)), static_cast<unsigned long> (sampleRate),
                           EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM)),
      numChannels (juce::jmax (1, channels))
{
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int numSamples)
{
    // A buffer with fewer channels than configured is ignored, so no channel is read out of range.
    if (state == nullptr || numSamples <= 0 || audio.getNumChannels() < numChannels)
        return;

    // For stereo blocks of 512 then 256 frames, the first call allocates 1024 floats and the
    // second reuses them.
    if (numSamples > interleavedFrames)
    {
        interleaved.allocate (static_cast<size_t> (numSamples * numChannels), false);
        interleavedFrames = numSamples;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = audio.getReadPointer (ch);

        // Frame i of channel ch lands at i * numChannels + ch, giving L0 R0 L1 R1 for stereo.
        for (int i = 0; i < numSamples; ++i)
            interleaved[i * numChannels + ch] = in[i];
    }

    ebur128_add_frames_float (state.get(), interleaved.get(), static_cast<size_t> (numSamples));
}

namespace
{
    std::optional<double> finite (int status, double value)
    {
        if (status != EBUR128_SUCCESS || ! std::isfinite (value))
            return {};

        return value;
    }
}

std::optional<double> LoudnessMeter::getIntegratedLufs() const
{
    if (state == nullptr)
        return {};

    double value = 0.0;
    const auto status = ebur128_loudness_global (state.get(), &value);
    return finite (status, value);
}

std::optional<double> LoudnessMeter::getLoudnessRangeLu() const
{
    // Loudness range is reported only when integrated loudness exists, so silent input leaves both
    // empty.
    if (state == nullptr || ! getIntegratedLufs().has_value())
        return {};

    double value = 0.0;
    const auto status = ebur128_loudness_range (state.get(), &value);
    return finite (status, value);
}

std::optional<double> LoudnessMeter::getTruePeakDbtp() const
{
    if (state == nullptr)
        return {};

    double peak = 0.0;

    // The result is the loudest channel's linear true peak in dB; a peak of 0.5 gives 20 * log10
    // (0.5), about -6.02 dBTP.
    for (unsigned int ch = 0; ch < static_cast<unsigned int> (numChannels); ++ch)
    {
        double channelPeak = 0.0;

        if (ebur128_true_peak (state.get(), ch, &channelPeak) != EBUR128_SUCCESS)
            return {};

        peak = std::max (peak, channelPeak);
    }

    // A zero peak would make log10 return minus infinity, so silence yields no value.
    if (peak <= 0.0)
        return {};

    return 20.0 * std::log10 (peak);
}
