#pragma once

// The material the processing benchmarks run on: real recordings where the
// machine has them and generated signals, 48 kHz stereo, each long enough
// (20 s, 7.7 MB) that it does not sit in the cache as one loop would.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace knar::bench
{

constexpr double sampleRate = 48000.0;
constexpr int materialSeconds = 20;
constexpr int materialLength = static_cast<int> (sampleRate) * materialSeconds;  // frames

struct Material
{
    juce::String name;
    juce::AudioBuffer<float> audio;   // stereo, materialLength frames
};

/** The table's materials, built once (message thread):
    - drums: a groove played from the multi-sampled acoustic kit of Debian's
      hydrogen-drumkits (FLAC), velocities and layers varied;
    - speech: espeak-ng reading a text, resampled to 48 kHz;
    - noise under a fast random level contour: white noise whose level glides
      between random levels in -40..-3 dBFS every 30 to 400 ms;
    - pink noise at a steady level (about -15 dBFS RMS);
    - a sine sweep from 20 Hz to 20 kHz at -6 dBFS;
    - silence;
    - a full-scale square wave (100 Hz).
    A recording whose source is not installed is left out, with a line on
    stderr saying so. */
const std::vector<Material>& materials();

} // namespace knar::bench
