#pragma once

// Audio for the bare hosts, without JUCE: noise under a level contour that
// moves between about -40 and -3 dBFS, the same in every channel (up to eight).

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace knar::test
{

class BareHostMaterial
{
public:
    BareHostMaterial() = default;

    BareHostMaterial (int numChannels, int numFrames, double sampleRate, std::uint32_t seed = 1)
        : channelCount (numChannels < 1 ? 1 : (numChannels > maxChannels ? maxChannels : numChannels)),
          frameCount (numFrames),
          samples (static_cast<size_t> (channelCount) * static_cast<size_t> (numFrames))
    {
        std::uint32_t state = seed;
        const auto random = [&state]
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / static_cast<float> (1u << 24);   // 0..1
        };

        auto levelDb = -20.0f, targetDb = -6.0f;
        const auto step = static_cast<float> (60.0 / sampleRate);   // dB per frame: a 60 dB glide per second

        for (size_t i = 0; i < static_cast<size_t> (numFrames); ++i)
        {
            if (std::abs (levelDb - targetDb) < step)
                targetDb = -40.0f + 37.0f * random();

            levelDb += levelDb < targetDb ? step : -step;
            const auto gain = std::pow (10.0f, levelDb / 20.0f);

            const auto value = gain * (2.0f * random() - 1.0f);

            for (int ch = 0; ch < channelCount; ++ch)
                samples[static_cast<size_t> (ch * frameCount) + i] = value;
        }
    }

    int numChannels() const noexcept { return channelCount; }
    int numFrames() const noexcept { return frameCount; }

    /** The channels from `frame` on. The pointers stay valid until the next call. */
    float* const* channelsAt (int frame) noexcept
    {
        for (int ch = 0; ch < channelCount; ++ch)
            pointers[static_cast<size_t> (ch)] = samples.data() + ch * frameCount + frame;

        return pointers.data();
    }

private:
    static constexpr int maxChannels = 8;

    int channelCount = 0, frameCount = 0;
    std::vector<float> samples;   // channel after channel
    std::array<float*, maxChannels> pointers {};
};

/** The same samples, bit for bit. */
inline bool sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

} // namespace knar::test
