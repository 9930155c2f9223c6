#pragma once

// Audio for the bare hosts, without JUCE: noise under a level contour that
// moves between about -40 and -3 dBFS, in channels of its own.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace knar::test
{

class BareHostMaterial
{
public:
    BareHostMaterial() = default;

    BareHostMaterial (int numChannels, int numFrames, double sampleRate, std::uint32_t seed = 1)
        : channels (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numFrames)))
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

            for (auto& channel : channels)
                channel[i] = gain * (2.0f * random() - 1.0f);
        }
    }

    int numChannels() const noexcept { return static_cast<int> (channels.size()); }
    int numFrames() const noexcept { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }

    /** The channels from `frame` on. The pointers stay valid until the next call. */
    float* const* channelsAt (int frame) noexcept
    {
        for (size_t ch = 0; ch < channels.size() && ch < pointers.size(); ++ch)
            pointers[ch] = channels[ch].data() + frame;

        return pointers.data();
    }

private:
    std::vector<std::vector<float>> channels;
    std::array<float*, 8> pointers {};
};

} // namespace knar::test
