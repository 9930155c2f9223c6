// The editor as another build of knar draws it (`knar snapshot`), held to the
// same landmarks as the editor drawn here: the Windows build under Wine, whose
// JUCE draws text with GDI instead of FreeType, against the Linux build.
//
//   knar_snapshot_landmarks_tests REFERENCE.png OTHER.png [--silent] [--scale S]
//
// Both pictures are of `knar snapshot OUT.png --set threshold=-30 --signal -8`.
// With --silent they are of the editor with no audio through it (the
// reference without --signal), as a host's dialog shows it: the meters empty
// instead of the input meter at the sine's height. With --scale, both are of
// the editor drawn at that interface scale (the reference made with
// `knar snapshot --scale S`), each landmark where the scale puts it.

#include "tests/ui/EditorLandmarks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string_view>

namespace
{
    using namespace knar::test::ui;

    juce::File referencePath, otherPath;
    bool silent = false;
    Placement at;   // the editor fills the picture, at the scale asked for

    juce::Image load (const juce::File& file)
    {
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** The number of pixels within 40 of a colour in an area: glyphs leave some at full strength. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourDistance (image.getPixelAt (x, y), colour) <= 40 ? 1 : 0;

        return n;
    }

    /** The top of a meter's bar, in editor pixels: the first pixel down its
        centre line, from under its top inset, that is no longer the empty trough. */
    float barTop (const juce::Image& image, ChildIndex meter)
    {
        const auto bounds = at (childBounds[meter].bounds);
        const auto x = bounds.getCentreX();
        const auto inset = juce::roundToInt (4.0f * at.scale), bottom = bounds.getBottom() - juce::roundToInt (15.0f * at.scale);

        for (int y = bounds.getY() + inset; y < bottom; ++y)
            if (colourDistance (image.getPixelAt (x, y), colours::track) > 8)
                return (float) (y - at.origin.y) / at.scale;

        return (float) (bottom - at.origin.y) / at.scale;
    }

    void expectLandmarks (const juce::Image& image)
    {
        ASSERT_EQ (image.getWidth(), juce::roundToInt ((float) editorWidth * at.scale));
        ASSERT_EQ (image.getHeight(), juce::roundToInt ((float) editorHeight * at.scale));

        expectStaticLandmarks (image, at);

        // The header's texts in their colours, nothing right of them.
        EXPECT_GT (countNear (image, at (juce::Rectangle<int> (20, 16, 60, 14)), colours::accent), 10) << "ZUV";
        EXPECT_GT (countNear (image, at (juce::Rectangle<int> (20, 28, 360, 30)), juce::Colour (0xffeceae6)), 40) << "KNAR";
        EXPECT_GT (countNear (image, at (juce::Rectangle<int> (20, 58, 360, 16)), juce::Colour (0xff6f6357)), 30) << "Character compressor";
        EXPECT_EQ (countNear (image, at (juce::Rectangle<int> (240, 16, 250, 14)), colours::accent), 0) << "nothing right of the header texts";

        // The threshold knob at -30 dB, half way: the value arc up to twelve
        // o'clock, the track after it, the pointer straight up.
        const auto g = thresholdKnobGeometry();
        const auto pi = juce::MathConstants<float>::pi;
        const auto valueAngle = 1.2f * pi + 0.5f * 1.6f * pi;

        for (float angle = 1.25f * pi; angle < 2.76f * pi; angle += 0.1f * pi)
        {
            if (std::abs (angle - valueAngle) < 0.12f * pi)
                continue;

            EXPECT_TRUE (colourNear (image, at (polar (g.cx, g.cy, g.arcRadius, angle)),
                                     angle < valueAngle ? colours::accent : colours::track))
                << "threshold arc at " << angle / pi << " pi";
        }

        EXPECT_TRUE (colourNear (image, at (polar (g.cx, g.cy, g.knobRadius * 0.64f, valueAngle)), colours::accentBright, 4));

        if (silent)
        {
            // No audio: each meter's trough empty down to its bottom.
            for (auto meter : { inMeter, grMeter, outMeter })
                EXPECT_NEAR (barTop (image, meter), meterBarTop (childBounds[meter].bounds, 0.0f), 1.0f)
                    << childBounds[meter].name << " is not empty";

            return;
        }

        // A -8 dBFS sine: the input meter's bar stands at (60 - 8) / 60 of the trough.
        const auto& in = childBounds[inMeter].bounds;
        EXPECT_NEAR (barTop (image, inMeter), meterBarTop (in, 52.0f / 60.0f), 2.0f);
        EXPECT_TRUE (colourNear (image, at ((float) in.getCentreX(), (float) (in.getBottom() - 15 - 6)), colours::secondary));
    }
}

TEST (WindowsSnapshot, ReferenceShowsTheLandmarks)
{
    SCOPED_TRACE (referencePath.getFullPathName());
    expectLandmarks (load (referencePath));
}

TEST (WindowsSnapshot, OtherShowsTheLandmarks)
{
    SCOPED_TRACE (otherPath.getFullPathName());
    expectLandmarks (load (otherPath));
}

TEST (WindowsSnapshot, MetersStandAtTheSameHeights)
{
    const auto reference = load (referencePath);
    const auto other = load (otherPath);
    ASSERT_TRUE (reference.isValid() && other.isValid());

    for (auto meter : { inMeter, grMeter, outMeter })
        EXPECT_NEAR (barTop (other, meter), barTop (reference, meter), 1.0f) << childBounds[meter].name;
}

int main (int argc, char* argv[])
{
    ::testing::InitGoogleTest (&argc, argv);

    auto usable = argc >= 3;

    for (int i = 3; i < argc && usable; ++i)
    {
        const std::string_view option (argv[i]);

        if (option == "--silent")
            silent = true;
        else if (option == "--scale" && i + 1 < argc)
            at.scale = juce::String (argv[++i]).getFloatValue();
        else
            usable = false;
    }

    if (! usable || ! (at.scale >= 1.0f && at.scale <= 3.0f))
    {
        std::cerr << "usage: knar_snapshot_landmarks_tests REFERENCE.png OTHER.png [--silent] [--scale S (1 to 3)]\n";
        return 2;
    }

    referencePath = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    otherPath = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[2]));

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
