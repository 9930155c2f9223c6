#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <memory>
#include <optional>

/** Loudness as EBU R128 defines it, measured by libebur128 while a render
    streams: integrated loudness (LUFS), loudness range (LU) and true peak
    (dBTP, 4x oversampled). Memory stays fixed however long the audio (the
    library's histogram mode). One thread at a time.
*/
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    /** Adds the first `numSamples` frames of `audio` (numChannels channels). */
    void add (const juce::AudioBuffer<float>& audio, int numSamples);

    /** Each is empty where R128 gives no value: no audio, or all of it below
        the absolute gate (-70 LUFS). */
    std::optional<double> getIntegratedLufs() const;
    std::optional<double> getLoudnessRangeLu() const;
    std::optional<double> getTruePeakDbtp() const;

private:
    struct Deleter { void operator() (ebur128_state*) const noexcept; };

    std::unique_ptr<ebur128_state, Deleter> state;
    int numChannels;
    juce::HeapBlock<float> interleaved;
    int interleavedFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
};
