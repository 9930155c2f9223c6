#pragma once

// What the editor's picture must show, checked on an image of it: a snapshot
// rendered in-process or a capture of a real window. Colours are compared
// with a tolerance because antialiasing and glyph rendering vary.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace knar::test::ui
{

// The obsidian palette, written out so the checks do not trust the code under test.
namespace colours
{
    const juce::Colour background { 0xff0c0c0e };
    const juce::Colour panel { 0xff141417 };
    const juce::Colour track { 0xff26262b };
    const juce::Colour accent { 0xffe8b24c };
    const juce::Colour accentBright { 0xfff3d38a };
    const juce::Colour accentDim { 0xffc9922f };
    const juce::Colour secondary { 0xff37b9a8 };
    const juce::Colour textMuted { 0xffa6988a };
    const juce::Colour danger { 0xffff5c4d };
    const juce::Colour knobBody { 0xff2e2e32 };
}

constexpr int editorWidth = 760;
constexpr int editorHeight = 430;

struct ChildBounds
{
    const char* name;
    juce::Rectangle<int> bounds;
};

// The editor's children in the order it adds them.
inline const ChildBounds childBounds[] {
    { "thresholdKnob", { 226, 80, 190, 190 } },
    { "ratioKnob", { 24, 276, 109, 130 } },
    { "attackKnob", { 145, 276, 109, 130 } },
    { "releaseKnob", { 266, 276, 109, 130 } },
    { "makeupKnob", { 387, 276, 109, 130 } },
    { "mixKnob", { 508, 276, 109, 130 } },
    { "presetBox", { 504, 32, 142, 28 } },
    { "bypassButton", { 654, 30, 84, 32 } },
    { "inMeter", { 642, 90, 24, 312 } },
    { "grMeter", { 674, 90, 24, 312 } },
    { "outMeter", { 706, 90, 26, 312 } },
};

enum ChildIndex { thresholdKnob, ratioKnob, attackKnob, releaseKnob, makeupKnob, mixKnob,
                  presetBox, bypassButton, inMeter, grMeter, outMeter };

/** The threshold knob's drawing inside the editor: a 190 x 174 slider under a
    16 px caption, its 72 x 16 value box at the bottom; the knob drawing gets
    190 x 158, inset by 6. */
struct KnobGeometry
{
    float cx, cy;       // centre, editor pixels
    float arcRadius;    // centre line of the arcs
    float knobRadius;   // body
};

inline KnobGeometry thresholdKnobGeometry()
{
    const float radius = 73.0f;  // min (178, 146) / 2
    const float thickness = radius * 0.16f;
    return { 226.0f + 6.0f + 89.0f, 80.0f + 16.0f + 6.0f + 73.0f, radius - thickness * 0.5f, radius - 1.7f * thickness };
}

/** A point at `radius` from the centre in the direction `angle` (radians clockwise from twelve o'clock). */
inline juce::Point<int> polar (float cx, float cy, float radius, float angle)
{
    return { juce::roundToInt (cx + radius * std::sin (angle)), juce::roundToInt (cy - radius * std::cos (angle)) };
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

inline ::testing::AssertionResult colourNear (const juce::Image& image, juce::Point<int> p,
                                              juce::Colour expected, int tolerance = 8)
{
    if (! image.getBounds().contains (p))
        return ::testing::AssertionFailure() << "point " << p.toString() << " outside the image";

    const auto actual = image.getPixelAt (p.x, p.y);
    const auto distance = colourDistance (actual, expected);

    if (distance <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << p.toString() << " is #" << actual.toDisplayString (false)
                                         << ", expected #" << expected.toDisplayString (false)
                                         << " (off by " << distance << ", tolerance " << tolerance << ")";
}

/** The glow's expected red channel at `distance` px from its centre: accentDim
    at alpha 0x24 fading linearly to nothing at 210 px, over the background. */
inline float expectedGlowRed (float distance)
{
    const auto alpha = (0x24 / 255.0f) * juce::jmax (0.0f, 1.0f - distance / 210.0f);
    return colours::background.getRed() + alpha * (colours::accentDim.getRed() - colours::background.getRed());
}

/** The glow's red channel at `distance` px from its centre. JUCE 7's software
    renderer fades it as expectedGlowRed() says. JUCE 8's renderer interpolates
    the gradient's two colours differently and fades faster, so there only the
    landmarks hold: never brighter than the linear fade, never darker than the
    background (but for rounding), still visible well inside the radius. */
inline ::testing::AssertionResult glowRedNear (float red, float distance)
{
    const auto expected = expectedGlowRed (distance);

   #if JUCE_MAJOR_VERSION >= 8
    const auto background = (float) colours::background.getRed();
    const auto ok = red <= expected + 2.5f && red >= background - 1.0f
                    && (distance > 120.0f || red >= background + 0.3f * (expected - background));
   #else
    const auto ok = std::abs (red - expected) <= 2.5f;
   #endif

    if (ok)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "glow red " << red << " at " << distance << " px, expected about " << expected;
}

/** The bottom `proportion` of a meter's trough (20 x 293 px in the editor's meters). */
inline float meterBarTop (juce::Rectangle<int> meter, float proportion)
{
    const auto troughHeight = (float) meter.getHeight() - 15.0f - 4.0f;
    return (float) meter.getY() + 2.0f + troughHeight - proportion * troughHeight;
}

/** Where the editor lies in a picture: its top-left corner, and the picture's
    pixels per editor pixel (a host's interface scale). Maps editor
    coordinates to the picture's. */
struct Placement
{
    juce::Point<int> origin;
    float scale = 1.0f;

    juce::Point<int> operator() (float x, float y) const
    {
        return origin + juce::Point<int> (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
    }

    juce::Point<int> operator() (juce::Point<int> p) const { return (*this) ((float) p.x, (float) p.y); }

    juce::Rectangle<int> operator() (juce::Rectangle<int> r) const
    {
        return { (*this) (r.getTopLeft()), (*this) (r.getBottomRight()) };
    }
};

/** Landmarks that hold whatever the parameters and levels: the background,
    the glow where no child covers it, the knobs' value boxes without an
    outline, and the meters' troughs and labels, where `at` places the editor
    in `image`. */
inline void expectStaticLandmarks (const juce::Image& image, Placement at)
{
    SCOPED_TRACE ("static landmarks at scale " + juce::String (at.scale));

    for (auto corner : { juce::Point<int> (3, 3), juce::Point<int> (756, 4), juce::Point<int> (4, 426), juce::Point<int> (756, 426) })
        EXPECT_TRUE (colourNear (image, at (corner), colours::background, 2));

    // The glow along y = 76, just above the threshold knob and below the header texts:
    // brightest straight above (380, 150), fading out, gone from 210 px away.
    const auto glowRed = [&] (int x) { const auto p = at ((float) x, 76.0f); return image.getPixelAt (p.x, p.y).getRed(); };

    for (int x = 240; x <= 620; x += 20)
    {
        const auto distance = std::hypot ((float) x - 380.0f, 76.0f - 150.0f);
        EXPECT_TRUE (glowRedNear ((float) glowRed (x), distance)) << "glow at x " << x;
    }

    EXPECT_GT (glowRed (380), glowRed (300));

    // Each knob's value box is drawn in the theme: no outline around the typed
    // value (the look-and-feel's outline colour is transparent), so its edges
    // show what lies behind them, as the pixels just outside do.
    for (auto index : { thresholdKnob, ratioKnob, attackKnob, releaseKnob, makeupKnob, mixKnob })
    {
        const auto& knob = childBounds[index].bounds;
        const juce::Rectangle<int> box (knob.getX() + (knob.getWidth() - 72) / 2, knob.getBottom() - 16, 72, 16);

        for (auto [edge, outside] : { std::pair { box.getTopLeft(), box.getTopLeft() - juce::Point<int> (2, 2) },
                                      std::pair { box.getTopLeft() + juce::Point<int> (0, 8), box.getTopLeft() + juce::Point<int> (-2, 8) },
                                      std::pair { box.getTopLeft() + juce::Point<int> (36, 0), box.getTopLeft() + juce::Point<int> (36, -2) },
                                      std::pair { box.getTopRight() + juce::Point<int> (-1, 8), box.getTopRight() + juce::Point<int> (1, 8) } })
        {
            const auto beside = at (outside);
            EXPECT_TRUE (colourNear (image, at (edge), image.getPixelAt (beside.x, beside.y), 6))
                << childBounds[index].name << "'s value box has an outline at " << edge.toString();
        }
    }

    // Each meter's trough near its top (empty unless the level is near full scale).
    for (auto index : { inMeter, grMeter, outMeter })
    {
        const auto& meter = childBounds[index].bounds;
        EXPECT_TRUE (colourNear (image, at ((float) meter.getCentreX(), (float) meter.getY() + 6.0f), colours::track))
            << childBounds[index].name;
    }
}

} // namespace knar::test::ui
