// Message-thread cost of the open editor while audio runs.
//
// One iteration is one second of an open window: 30 frames, each with the
// three meters' timer ticks and the repaint they cause (the editor painted
// into an image, clipped to the meters as a window's peer would), while a
// second thread runs processBlock in real time. The CPU time per iteration
// (Google Benchmark measures the main thread's CPU time, and the main thread
// plays the message thread here) is therefore the message-thread time spent
// per second of an open window: divide by 10 for a percentage of one core.

#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/MeterComponent.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int framesPerSecond = 30;  // the meters' 33 ms timers

    /** Runs processBlock on its own thread at the pace of real audio. */
    class AudioThread
    {
    public:
        explicit AudioThread (KnarProcessor& p) : processor (p)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);
            const auto period = std::chrono::microseconds ((long long) (1.0e6 * blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();
            int block = 0;

            while (running)
            {
                // Noise whose level steps every quarter second, so the meters keep moving.
                const auto level = (block++ / 23) % 2 == 0 ? 0.8f : 0.05f;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

                processor.processBlock (buffer, midi);

                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        KnarProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    struct OpenEditor
    {
        KnarProcessor processor;
        AudioThread audio { processor };
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
        juce::Image frame { juce::Image::RGB, editor->getWidth(), editor->getHeight(), true };
        juce::Array<zuv::ui::MeterComponent*> meters;
        juce::RectangleList<int> meterArea;

        OpenEditor()
        {
            for (auto* child : editor->getChildren())
            {
                if (auto* meter = dynamic_cast<zuv::ui::MeterComponent*> (child))
                {
                    meter->stopTimer();  // ticked by hand below
                    meters.add (meter);
                    meterArea.add (meter->getBounds());
                }
            }

            // The first frame paints everything.
            juce::Graphics g (frame);
            editor->paintEntireComponent (g, true);
        }

        void paint (const juce::RectangleList<int>& dirty)
        {
            juce::Graphics g (frame);
            g.reduceClipRegion (dirty);
            editor->paintEntireComponent (g, true);
        }
    };

    void BM_OpenEditorMetersPerSecond (benchmark::State& state)
    {
        OpenEditor open;

        for (auto _ : state)
        {
            for (int f = 0; f < framesPerSecond; ++f)
            {
                for (auto* meter : open.meters)
                    meter->timerCallback();

                open.paint (open.meterArea);
            }

            benchmark::DoNotOptimize (open.frame.getPixelAt (654, 300));
        }
    }

    /** The worst case for comparison: the whole window repainted on every frame. */
    void BM_OpenEditorFullRepaintsPerSecond (benchmark::State& state)
    {
        OpenEditor open;
        const juce::RectangleList<int> everything (open.editor->getLocalBounds());

        for (auto _ : state)
        {
            for (int f = 0; f < framesPerSecond; ++f)
            {
                for (auto* meter : open.meters)
                    meter->timerCallback();

                open.paint (everything);
            }

            benchmark::DoNotOptimize (open.frame.getPixelAt (380, 150));
        }
    }

    /** A tick alone: what each meter's timer costs before any painting. */
    void BM_MeterTick (benchmark::State& state)
    {
        OpenEditor open;

        for (auto _ : state)
            for (auto* meter : open.meters)
                meter->timerCallback();
    }
}

BENCHMARK (BM_OpenEditorMetersPerSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenEditorFullRepaintsPerSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MeterTick)->Unit (benchmark::kNanosecond);
