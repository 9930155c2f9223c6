// The built CLAP's editor through CLAP's gui extension, in the bare CLAP
// host's X11 window (under scripts/run-with-display.sh): the size it gives
// at each scale the host sets, as the LV2 UI follows ui:scaleFactor; JUCE's
// messages dispatched from the host's timer; and the make-up knob dragged
// with the mouse (xdotool) reaching the host as parameter events inside a
// gesture, so that a host records them as automation.

#include "tests/bare/BareClapHost.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace knar::test
{
namespace
{
    using Size = std::pair<std::uint32_t, std::uint32_t>;

    // Editor size in pixels at scale 1; the expected sizes at other scales follow from these two
    // numbers.
    constexpr int editorWidth = 760, editorHeight = 430;   // px at scale 1

    // Rounds each side to the nearest pixel with lround, so halves go up: at 1.25 the height is
    // 430 × 1.25 = 537.5, which gives 538, as the 1.25 case expects.
    Size scaled (double scale)
    {
        return { static_cast<std::uint32_t> (std::lround (editorWidth * scale)),
                 static_cast<std::uint32_t> (std::lround (editorHeight * scale)) };
    }

    /** The host's window, on its own connection to the display. */
    struct HostWindow
    {
        HostWindow()
        {
            // A handler that returns 0 ignores X errors, where Xlib's default handler would end
            // the whole test process.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            // A null name opens the display that the DISPLAY environment variable names; without
            // one it returns null, which the drag test asserts against.
            display = XOpenDisplay (nullptr);

            if (display != nullptr)
            {
                // 1200 × 700 leaves room for the editor at scale 1.5 (1140 × 645).
                window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 700, 0, 0, 0);
                XMapWindow (display, window);
                // Syncing makes the window exist on the server before its id is handed to the
                // plug-in as a parent.
                XSync (display, False);
            }
        }

        ~HostWindow()
        {
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        Display* display = nullptr;
        Window window = 0;
    };

    /** Runs the plug-in's timers for `seconds`, as a host's main loop does. */
    void runFor (BareClapHost& host, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        while (std::chrono::steady_clock::now() < end)
        {
            // Polls about every 10 ms, so the plug-in's timers fire on this thread the way a
            // host's main loop would run them.
            host.runTimers();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::unique_ptr<BareClapHost> load()
    {
        // Stereo, 48 kHz, 512-frame blocks, activated, as in the plug-in suite's loader.
        auto host = std::make_unique<BareClapHost> (BareClapHost::Setup { KNAR_CLAP_FILE, {}, 2, 48000.0, 512, true });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE (host->isReady()) << host->error();
        return host;
    }
}

TEST (ClapGui, EmbedsInX11AtTheSizeOfEachScale)
{
    auto host = load();
    const auto* gui = host->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    const auto* plugin = &host->getPlugin();

    EXPECT_TRUE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, true)) << "never floating";
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->can_resize (plugin));

    ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
    // Creating the editor is what registers the host timer.
    EXPECT_EQ (host->hostCalls().timers.size(), 1u) << "JUCE's messages run on a timer of the host's";

    struct Case { double scale; Size expected; bool taken; };
    // Scales below 1 are held to 1 and scales above 3 are held to 3. The NaN case is refused and
    // leaves the size the 4.0 case set, so it must stay after that case.
    const Case cases[] { { 1.0, scaled (1.0), true }, { 1.5, { 1140, 645 }, true }, { 2.0, { 1520, 860 }, true },
                         { 1.25, { 950, 538 }, true }, { 0.5, scaled (1.0), true }, { 4.0, scaled (3.0), true },
                         { std::nan (""), scaled (3.0), false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (c.scale));
        EXPECT_EQ (gui->set_scale (plugin, c.scale), c.taken);
        Size size {};
        ASSERT_TRUE (gui->get_size (plugin, &size.first, &size.second));
        EXPECT_EQ (size, c.expected);
        // Setting the size the editor reports succeeds; any other size is refused because the
        // editor cannot resize.
        EXPECT_TRUE (gui->set_size (plugin, size.first, size.second)) << "its own size";
        EXPECT_FALSE (gui->set_size (plugin, size.first + 10, size.second)) << "a fixed size";
    }

    gui->destroy (plugin);
    EXPECT_TRUE (host->hostCalls().timers.empty()) << "the timer is given back";
    EXPECT_TRUE (host->hostCalls().wrongThread.empty());
}

TEST (ClapGui, AKnobDraggedReachesTheHostAsAGesture)
{
    // Declared before the host so that it is destroyed after it: the plug-in's editor goes before
    // its parent window does.
    HostWindow window;
    ASSERT_NE (window.display, nullptr) << "no X display (run through scripts/run-with-display.sh)";

    auto host = load();
    const auto* gui = host->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    const auto* plugin = &host->getPlugin();

    constexpr double scale = 1.5;
    ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
    // The scale is set before parenting, so the editor opens at 1140 × 645.
    ASSERT_TRUE (gui->set_scale (plugin, scale));

    clap_window_t parent {};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window.window;
    ASSERT_TRUE (gui->set_parent (plugin, &parent));
    ASSERT_TRUE (gui->show (plugin));
    // Gives the editor time to appear and paint before the mouse reaches it.
    runFor (*host, 1.5);

    const auto makeup = host->parameterNamed ("Makeup");
    ASSERT_TRUE (makeup.has_value());
    const auto before = host->value (makeup->id).value_or (-1.0);

    // The make-up knob's centre is at (441, 366) in the editor's own pixels.
    const auto x = std::lround (441 * scale), y = std::lround (366 * scale);
    // Presses on the knob, moves up 40 pixels twice with pauses, then releases, giving the editor
    // a gesture with more than one value in it.
    const auto drag = "xdotool mousemove --window " + std::to_string (window.window) + " " + std::to_string (x) + " "
                      + std::to_string (y) + " mousedown 1 sleep 0.2 mousemove_relative -- 0 -40 sleep 0.2"
                      " mousemove_relative -- 0 -40 sleep 0.2 mouseup 1";
    // std::system blocks, so xdotool runs on its own thread while this one keeps running the
    // host's timers, without which the editor would never see the mouse events.
    std::thread dragging ([&] { EXPECT_EQ (std::system (drag.c_str()), 0) << drag; });

    // Three seconds covers the roughly 0.6 s of sleeps in the drag command.
    runFor (*host, 3.0);
    dragging.join();
    runFor (*host, 0.5);

    EXPECT_GT (host->value (makeup->id).value_or (-1.0), before + 1.0) << "the knob did not turn";
    EXPECT_GE (host->hostCalls().requestFlush, 1) << "the plug-in asks the host to come for the edits";

    // The flush collects the events the plug-in queued for the host, which takeOutputEvents then
    // returns.
    host->flush();
    const auto events = host->takeOutputEvents();
    // A begin, at least one value and an end.
    ASSERT_GE (events.size(), 3u);

    EXPECT_EQ (events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    auto values = 0;

    for (const auto& e : events)
    {
        EXPECT_EQ (e.param, makeup->id);
        values += e.type == CLAP_EVENT_PARAM_VALUE ? 1 : 0;
    }

    EXPECT_GE (values, 1);
    // The event before the gesture end is taken as the last value event, and it must match the
    // parameter's current value.
    EXPECT_NEAR (events[events.size() - 2].value, host->value (makeup->id).value_or (-1.0), 1.0e-4)
        << "the last value sent is the knob's";

    gui->destroy (plugin);
    // gtest only evaluates the streamed message when the check fails, so front() is only called on
    // a non-empty list.
    EXPECT_TRUE (host->hostCalls().wrongThread.empty()) << host->hostCalls().wrongThread.front();
}

} // namespace knar::test
