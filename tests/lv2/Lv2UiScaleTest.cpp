// The built LV2's UI in a small X11 host of the tests' own, embedded in a
// window of the host's as LV2 hosts embed it: the host's interface scale
// (ui:scaleFactor among its options, in whatever number type it is given)
// makes the UI ask for a window of the editor's size times the scale and make
// one of that size, the editor drawn into it at the scale; the options
// interface reports the scale and takes a new one while the UI is open; a
// scale outside 1 to 3 is held to it, one that is no number ignored. Only
// the LV2 headers, Xlib and dlopen on this side, as a host; the plug-in's own
// code runs inside the built binary. Runs under scripts/run-with-display.sh.

#include "tests/lv2/Lv2HostFeatures.h"
#include "tests/ui/EditorLandmarks.h"

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace knar::test
{
namespace
{
    using Size = std::pair<int, int>;   // width, height in pixels

    /** The UI's entry point in the built binary, loaded once and kept, as hosts keep plug-in libraries. */
    const LV2UI_Descriptor* uiDescriptor()
    {
        static const auto* descriptor = [] () -> const LV2UI_Descriptor*
        {
            auto* library = dlopen (KNAR_LV2_BUNDLE "/libZUV KNAR.so", RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
                return nullptr;

            using Entry = const LV2UI_Descriptor* (*) (uint32_t);
            auto entry = reinterpret_cast<Entry> (dlsym (library, "lv2ui_descriptor"));
            return entry != nullptr ? entry (0) : nullptr;
        }();

        return descriptor;
    }

    /** The host's connection to the X display, one for the whole run as a host
        keeps one (nullptr without a display). */
    Display* hostDisplay()
    {
        static Display* const display = []
        {
            // As GTK hosts do: an X error is noted, never fatal (Xlib's default
            // handler ends the process, and its handler is the whole process's).
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            return XOpenDisplay (nullptr);
        }();

        return display;
    }

    /** Calls `done` until it gives true or `seconds` pass; whether it did. */
    template <typename Done>
    bool within (double seconds, Done&& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    /** A host's window with the UI embedded in it, given the features a host
        gives: ui:parent, ui:resize, and, where asked, the URID map and the
        options with the interface scale as `scale`. */
    class UiHost
    {
    public:
        UiHost (std::optional<OptionValue> scale, bool withMap)
        {
            display = hostDisplay();

            if (display == nullptr)
                return;

            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 700, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            if (scale.has_value())
            {
                scaleValue = *scale;
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), scaleValue.size,
                                     map (scaleValue.type), scaleValue.bytes.data() });
            }

            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

            parentFeature.data = reinterpret_cast<void*> (parent);
            optionsFeature.data = options.data();
            features = { &parentFeature, &resizeFeature };

            if (withMap)
                features.insert (features.end(), { &mapFeature, &optionsFeature });

            features.push_back (nullptr);

            const auto* descriptor = uiDescriptor();

            if (descriptor == nullptr)
                return;

            ui = descriptor->instantiate (descriptor, "urn:zuv:knar", KNAR_LV2_BUNDLE, write, this, &widget,
                                          features.data());
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            optionsInterface = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
        }

        ~UiHost()
        {
            if (ui != nullptr)
                uiDescriptor()->cleanup (ui);

            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XSync (display, False);
            }
        }

        bool isOpen() const { return ui != nullptr && widget != nullptr && idle != nullptr; }

        /** Why the UI is not open. */
        std::string whyNotOpen() const
        {
            return display == nullptr ? "no X display"
                 : uiDescriptor() == nullptr ? std::string ("no UI in the binary: ") + dlerror()
                 : ui == nullptr ? "the UI did not instantiate (parent window " + std::to_string (parent) + ")"
                 : widget == nullptr ? "the UI gave no widget"
                 : "the UI has no idle interface";
        }

        /** What the UI's own window measures once the UI has been idled until
            it holds still at `expected` (or `seconds` passed). */
        Size madeSize (Size expected, double seconds = 10.0)
        {
            Size made {};
            within (seconds, [&]
            {
                idle->idle (ui);
                XSync (display, False);
                XWindowAttributes attributes {};

                if (XGetWindowAttributes (display, window(), &attributes) != 0)
                    made = { attributes.width, attributes.height };

                return made == expected;
            });

            return made;
        }

        /** The UI's window as it shows, after `seconds` of idle calls to paint it. */
        juce::Image capture (double seconds = 1.0)
        {
            within (seconds, [this] { idle->idle (ui); return false; });
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, window(), &attributes);
            auto* picture = XGetImage (display, window(), 0, 0, static_cast<unsigned> (attributes.width),
                                       static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);

            if (picture == nullptr)
                return {};

            juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (0xff000000u | XGetPixel (picture, x, y))));

            XDestroyImage (picture);
            return image;
        }

        /** Sets the UI's interface scale through its options interface; the status. */
        uint32_t setScale (const OptionValue& value)
        {
            scaleValue = value;
            const LV2_Options_Option set[] { { LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), value.size,
                                               map (value.type), scaleValue.bytes.data() },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            return optionsInterface->set (ui, set);
        }

        /** The scale the UI reports through its options interface (NaN: none given back). */
        float reportedScale()
        {
            LV2_Options_Option get[] { { LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), 0, 0, nullptr },
                                       { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            optionsInterface->get (ui, get);

            if (get[0].value == nullptr || get[0].type != map (LV2_ATOM__Float) || get[0].size != sizeof (float))
                return std::numeric_limits<float>::quiet_NaN();

            return *static_cast<const float*> (get[0].value);
        }

        std::vector<Size> requested;   // the sizes the UI asked for through ui:resize, in order
        const LV2_Options_Interface* optionsInterface = nullptr;

    private:
        Window window() const { return static_cast<Window> (reinterpret_cast<uintptr_t> (widget)); }

        static void write (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

        static int resize (LV2UI_Feature_Handle handle, int width, int height)
        {
            static_cast<UiHost*> (handle)->requested.emplace_back (width, height);
            return 0;
        }

        Display* display = nullptr;
        Window parent = 0;

        UridMap map;
        OptionValue scaleValue;
        std::vector<LV2_Options_Option> options;
        LV2UI_Resize resizeFeatureData { this, resize };
        LV2_Feature parentFeature { LV2_UI__parent, nullptr };
        LV2_Feature resizeFeature { LV2_UI__resize, &resizeFeatureData };
        LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        std::vector<const LV2_Feature*> features;

        LV2UI_Handle ui = nullptr;
        LV2UI_Widget widget = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
    };

    /** The editor's size at a scale, as the UI must round it. */
    Size scaled (float scale)
    {
        return { static_cast<int> (std::lround (ui::editorWidth * scale)), static_cast<int> (std::lround (ui::editorHeight * scale)) };
    }

    struct Case
    {
        const char* what;
        std::optional<OptionValue> option;   // none: the host gives no scale
        float expectedScale;
        bool withMap = true;
    };

    [[maybe_unused]] void PrintTo (const Case& c, std::ostream* os) { *os << c.what; }

    const Case cases[] {
        { "no scale (jalv)", std::nullopt, 1.0f },
        { "1.5 as an atom:Float", OptionValue::of (LV2_ATOM__Float, 1.5f), 1.5f },
        { "2 as an atom:Float (Ardour at 200 %)", OptionValue::of (LV2_ATOM__Float, 2.0f), 2.0f },
        { "1.25 as an atom:Float", OptionValue::of (LV2_ATOM__Float, 1.25f), 1.25f },
        { "2 as an atom:Double", OptionValue::of (LV2_ATOM__Double, 2.0), 2.0f },
        { "2 as an atom:Int", OptionValue::of (LV2_ATOM__Int, int32_t { 2 }), 2.0f },
        { "0.5, held to 1", OptionValue::of (LV2_ATOM__Float, 0.5f), 1.0f },
        { "4, held to 3", OptionValue::of (LV2_ATOM__Float, 4.0f), 3.0f },
        { "NaN, ignored", OptionValue::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN()), 1.0f },
        { "infinity, ignored", OptionValue::of (LV2_ATOM__Double, std::numeric_limits<double>::infinity()), 1.0f },
        { "a string, ignored", OptionValue::of (LV2_ATOM__String, std::array<char, 4> { '2', '.', '0', 0 }), 1.0f },
        { "an atom:Float of 8 bytes, ignored", OptionValue::of (LV2_ATOM__Float, 2.0), 1.0f },
        { "2 without the URID map, so unreadable", OptionValue::of (LV2_ATOM__Float, 2.0f), 1.0f, false },
    };

    class Lv2UiScale : public ::testing::TestWithParam<Case> {};
}

TEST_P (Lv2UiScale, AsksForAndMakesTheEditorsSizeTimesTheScale)
{
    const auto& c = GetParam();
    UiHost host (c.option, c.withMap);
    ASSERT_TRUE (host.isOpen()) << host.whyNotOpen();

    const auto expected = scaled (c.expectedScale);
    ASSERT_FALSE (host.requested.empty()) << "the UI asked for no size";
    EXPECT_EQ (host.requested.back(), expected);
    EXPECT_EQ (host.madeSize (expected), expected);

    if (c.withMap)
    {
        EXPECT_EQ (host.reportedScale(), c.expectedScale);
    }
}

INSTANTIATE_TEST_SUITE_P (HostScales, Lv2UiScale, ::testing::ValuesIn (cases));

TEST (Lv2UiScaleWhileOpen, FollowsTheHostsNewScaleAndRefusesANumberThatIsNone)
{
    UiHost host (OptionValue::of (LV2_ATOM__Float, 1.5f), true);
    ASSERT_TRUE (host.isOpen()) << host.whyNotOpen();
    ASSERT_NE (host.optionsInterface, nullptr);
    EXPECT_EQ (host.madeSize (scaled (1.5f)), scaled (1.5f));

    EXPECT_EQ (host.setScale (OptionValue::of (LV2_ATOM__Float, 2.0f)), uint32_t { LV2_OPTIONS_SUCCESS });
    EXPECT_EQ (host.requested.back(), scaled (2.0f));
    EXPECT_EQ (host.madeSize (scaled (2.0f)), scaled (2.0f));
    EXPECT_EQ (host.reportedScale(), 2.0f);

    const auto asked = host.requested.size();
    EXPECT_EQ (host.setScale (OptionValue::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN())),
               uint32_t { LV2_OPTIONS_ERR_BAD_VALUE });
    EXPECT_EQ (host.requested.size(), asked) << "a scale that is no number changed the size";
    EXPECT_EQ (host.reportedScale(), 2.0f);

    EXPECT_EQ (host.setScale (OptionValue::of (LV2_ATOM__Double, 1.0)), uint32_t { LV2_OPTIONS_SUCCESS });
    EXPECT_EQ (host.madeSize (scaled (1.0f)), scaled (1.0f));
}

TEST (Lv2UiScaleWhileOpen, DrawsTheEditorAtTheScale)
{
    constexpr auto scale = 1.5f;
    UiHost host (OptionValue::of (LV2_ATOM__Float, scale), true);
    ASSERT_TRUE (host.isOpen()) << host.whyNotOpen();
    ASSERT_EQ (host.madeSize (scaled (scale)), scaled (scale));

    const auto image = host.capture();
    ASSERT_EQ (std::make_pair (image.getWidth(), image.getHeight()), scaled (scale));

    // With KNAR_SCREENSHOT_DIR set, the picture is kept there to be looked at.
    if (const auto* folder = std::getenv ("KNAR_SCREENSHOT_DIR"))
    {
        juce::FileOutputStream stream (juce::File (juce::String::fromUTF8 (folder)).getChildFile ("lv2-ui-at-1.5.png"));
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    // The landmarks where the scale puts them, the threshold's value arc among them.
    ui::expectStaticLandmarks (image, { {}, scale });

    const auto g = ui::thresholdKnobGeometry();
    const auto pi = juce::MathConstants<float>::pi;
    const ui::Placement at { {}, scale };

    for (auto angle : { 1.3f * pi, 1.5f * pi, 1.7f * pi })
        EXPECT_TRUE (ui::colourNear (image, at (ui::polar (g.cx, g.cy, g.arcRadius, angle)), ui::colours::accent))
            << "the threshold's value arc at " << angle / pi << " pi";
}

} // namespace knar::test
