// The editor in a real window: the VST3 bundle is loaded through JUCE's VST3
// hosting, its editor embedded in a top-level window on an X display, the
// screen captured with ImageMagick and clicked with xdotool. Runs under
// scripts/run-with-display.sh, which starts Xvfb when there is no display.
//
// The message loop runs on the main thread; the tests run on a second thread
// and do their GUI work through onMessageThread().

#include "host/PluginHost.h"
#include "tests/ui/EditorLandmarks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include <dlfcn.h>

namespace knar::test::ui
{
namespace
{

/** Runs `work` on the message thread and waits for it. */
void onMessageThread (std::function<void()> work)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&]
    {
        work();
        done.signal();
    });
    done.wait();
}

/** Calls `attempt` until it returns true or `seconds` pass; whether it did.
    The limits are generous: on a loaded machine the X server, the capture
    and the message thread can each take seconds to get their turn. */
bool retryFor (double seconds, const std::function<bool()>& attempt, int pauseMs = 50)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    for (;;)
    {
        if (attempt())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (pauseMs);
    }
}

/** Runs a command line to its end; false with its output on failure. */
bool run (const juce::StringArray& command, juce::String& output, int timeoutMs = 60000)
{
    juce::ChildProcess process;

    if (! process.start (command))
    {
        output = "could not start " + command[0];
        return false;
    }

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (timeoutMs) && process.getExitCode() == 0;
}

class EditorWindowTest : public ::testing::Test
{
protected:
    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
    static inline std::unique_ptr<juce::DocumentWindow> window;
    static inline juce::AudioProcessorEditor* editor = nullptr;  // owned by the window
    static inline juce::Point<int> origin;                        // editor's top-left on screen
    static inline juce::String setUpError;

    static void SetUpTestSuite()
    {
        onMessageThread ([]
        {
            PluginHost host;
            plugin = host.load (PluginHost::builtBundle(), 48000.0, 4800, setUpError);

            if (plugin == nullptr)
                return;

            // One block of a -6 dBFS sine: the meters show input, reduction and output.
            plugin->prepareToPlay (48000.0, 4800);
            juce::AudioBuffer<float> buffer (2, 4800);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * std::sin ((float) i * 0.0288f));
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);

            editor = plugin->createEditorIfNeeded();

            if (editor == nullptr)
            {
                setUpError = "the plugin made no editor";
                return;
            }

            window = std::make_unique<juce::DocumentWindow> ("ZUV KNAR", juce::Colours::black, 0);
            window->setUsingNativeTitleBar (true);
            window->setContentNonOwned (editor, true);
            window->setTopLeftPosition (40, 30);
            window->setVisible (true);
        });
    }

    static void TearDownTestSuite()
    {
        onMessageThread ([]
        {
            if (window != nullptr)
                window->clearContentComponent();

            if (plugin != nullptr && editor != nullptr)
                plugin->editorBeingDeleted (editor);

            delete editor;
            editor = nullptr;
            window.reset();

            if (plugin != nullptr)
                plugin->releaseResources();

            plugin.reset();
        });
    }

    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr) << setUpError;
        ASSERT_NE (editor, nullptr) << setUpError;
    }

    /** Captures the whole screen, again until the editor's corners show its
        background and `ready` (if given) holds for the picture, or a minute has
        passed; the last picture either way. */
    static juce::Image capture (std::function<bool (const juce::Image&)> ready = nullptr)
    {
        const auto file = juce::File::createTempFile (".png");
        juce::Image image;

        retryFor (60.0, [&]
        {
            onMessageThread ([] { origin = editor->getScreenPosition(); });

            juce::String output;
            if (run ({ "import", "-silent", "-window", "root", "PNG24:" + file.getFullPathName() }, output))
                image = juce::ImageFileFormat::loadFrom (file);

            return image.isValid() && colourNear (image, origin + juce::Point<int> (3, 3), colours::background, 2)
                   && colourNear (image, origin + juce::Point<int> (756, 426), colours::background, 2)
                   && (ready == nullptr || ready (image));
        }, 100);

        file.deleteFile();
        return image;
    }

    static void xdotool (juce::StringArray args)
    {
        args.insert (0, "xdotool");
        juce::String output;
        ASSERT_TRUE (run (args, output)) << output;
    }

    static juce::AudioProcessorParameter* parameterNamed (const juce::String& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == name && p != plugin->getBypassParameter())
                return p;

        return nullptr;
    }

    /** Polls a parameter's normalised value on the message thread until `ready`
        or `seconds` pass; the last value read. */
    static float waitForParameter (const juce::String& name, std::function<bool (float)> ready, double seconds = 60.0)
    {
        float value = -1.0f;

        retryFor (seconds, [&]
        {
            onMessageThread ([&] { value = parameterNamed (name)->getValue(); });
            return ready (value);
        });

        return value;
    }

    /** The meters after one block of -6 dBFS: input, reduction and output bars lit. */
    static bool metersShowTheBlock (const juce::Image& image)
    {
        for (auto [index, colour] : { std::pair { inMeter, colours::secondary },
                                      std::pair { grMeter, colours::accentDim },
                                      std::pair { outMeter, colours::accent } })
        {
            const auto& meter = childBounds[index].bounds;

            if (! colourNear (image, origin + juce::Point<int> (meter.getCentreX(), meter.getBottom() - 15 - 6), colour))
                return false;
        }

        return true;
    }
};

TEST_F (EditorWindowTest, ShowsTheEditorAsDrawnInProcess)
{
    int width = 0, height = 0;
    onMessageThread ([&] { width = editor->getWidth(); height = editor->getHeight(); });
    EXPECT_EQ (width, editorWidth);
    EXPECT_EQ (height, editorHeight);

    // Once the meters' timers have ticked.
    const auto image = capture (metersShowTheBlock);
    ASSERT_TRUE (image.isValid());
    expectStaticLandmarks (image, { origin });

    // Meters after one block of -6 dBFS: input at 0.9 of full scale, some reduction, output.
    EXPECT_TRUE (metersShowTheBlock (image));

    const auto& input = childBounds[inMeter].bounds;
    EXPECT_TRUE (colourNear (image, origin + juce::Point<int> (input.getCentreX(), juce::roundToInt (meterBarTop (input, 0.8997f)) - 4), colours::track))
        << "input bar stops at -6 dBFS";

    // The threshold knob at its default, -18 dB: 0.7 of its travel.
    const auto g = thresholdKnobGeometry();
    const auto pi = juce::MathConstants<float>::pi;
    EXPECT_TRUE (colourNear (image, origin + polar (g.cx, g.cy, g.arcRadius, 1.5f * pi), colours::accent));
    EXPECT_TRUE (colourNear (image, origin + polar (g.cx, g.cy, g.arcRadius, 2.0f * pi), colours::accent));
    EXPECT_TRUE (colourNear (image, origin + polar (g.cx, g.cy, g.arcRadius, 2.6f * pi), colours::track));
    EXPECT_TRUE (colourNear (image, origin + polar (g.cx, g.cy, g.knobRadius * 0.64f, 2.32f * pi), colours::accentBright, 6));

    // BYPASS is off: the button's face is the panel colour.
    const auto& button = childBounds[bypassButton].bounds;
    EXPECT_TRUE (colourNear (image, origin + juce::Point<int> (button.getX() + 5, button.getCentreY()), colours::panel, 12));
}

TEST_F (EditorWindowTest, ClickingBypassTurnsTheHostsBypassParameterOn)
{
    ASSERT_NE (parameterNamed ("Bypass"), nullptr);
    float before = 1.0f;
    onMessageThread ([&] { before = parameterNamed ("Bypass")->getValue(); });
    ASSERT_LT (before, 0.5f);

    capture();  // waits until the window is on screen
    const auto& button = childBounds[bypassButton].bounds;
    const auto target = origin + button.getCentre();
    xdotool ({ "mousemove", "--sync", juce::String (target.x), juce::String (target.y) });
    xdotool ({ "click", "1" });

    EXPECT_GT (waitForParameter ("Bypass", [] (float v) { return v > 0.5f; }), 0.5f);

    // The button now shows its on state: the accent colour, as JUCE shades it under the mouse.
    const auto image = capture ([&] (const juce::Image& picture)
    {
        return colourNear (picture, origin + juce::Point<int> (button.getX() + 5, button.getCentreY()), colours::accent, 60);
    });
    EXPECT_TRUE (colourNear (image, origin + juce::Point<int> (button.getX() + 5, button.getCentreY()), colours::accent, 60));

    // A second click turns it off again.
    xdotool ({ "click", "1" });
    EXPECT_LT (waitForParameter ("Bypass", [] (float v) { return v < 0.5f; }), 0.5f);
}

TEST_F (EditorWindowTest, TypingIntoTheThresholdBoxSetsTheParameter)
{
    capture();
    // The threshold knob's value box: 72 x 16, centred at the bottom of its slider.
    const auto box = origin + juce::Point<int> (226 + 95, 80 + 16 + 158 + 8);
    xdotool ({ "mousemove", "--sync", juce::String (box.x), juce::String (box.y) });

    // -12 dB of -60..0 is 0.8 normalised.
    auto isMinus12 = [] (float v) { return std::abs (v - 0.8f) < 1.0e-3f; };

    // The click opens the box's text editor when the plugin's message thread
    // gets to it; keys pressed before then go nowhere, so type again (replacing
    // whatever the box holds) until the value arrives.
    float value = -1.0f;
    retryFor (60.0, [&]
    {
        xdotool ({ "click", "1" });
        juce::Thread::sleep (200);
        xdotool ({ "key", "ctrl+a" });
        xdotool ({ "key", "--delay", "20", "minus", "1", "2", "Return" });
        value = waitForParameter ("Threshold", isMinus12, 2.0);
        return isMinus12 (value);
    });

    EXPECT_NEAR (value, 0.8f, 1.0e-3f);
}

} // namespace
} // namespace knar::test::ui

/** JUCE installs its forgiving X error handler only in standalone apps. Without a
    window manager some atoms it asks for do not exist, and Xlib's default
    handler would end the process over them; ignore X errors as JUCE apps do. */
static void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ignoreXErrors();

    int result = 1;
    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}
