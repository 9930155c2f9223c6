/*
 * Checks the plugin's editor in-process through the EditorTest fixture, which builds a new editor
 * for each test. Picture tests set parameters, meter levels or programs, take a 1:1 snapshot and
 * compare pixels with the landmarks and palette in EditorLandmarks.h. Behaviour tests drive the
 * preset selector and bypass button and read the parameters back. Two parameterised suites supply
 * meter levels and threshold values together with the colours and proportions they must produce.
 * reopen() destroys the editor before creating the next one from the same processor, so the tests
 * can show that state outlives the editor.
 */
#include "tests/ui/EditorTestSupport.h"

#include "ui/ZuvLookAndFeel.h"

#include <cmath>

namespace knar::test::ui
{
namespace
{

//==============================================================================
// The picture

TEST_F (EditorTest, OpensAt760By430WithEveryChildWhereTheLayoutPutsIt)
{
    EXPECT_EQ (editor->getWidth(), editorWidth);
    EXPECT_EQ (editor->getHeight(), editorHeight);
    EXPECT_FALSE (editor->isResizable());

    // Matching the child count first means index i in the loop below really is the i-th entry of
    // childBounds; an added or reordered child fails here rather than as a confusing bounds
    // mismatch.
    ASSERT_EQ (editor->getNumChildComponents(), (int) std::size (childBounds));

    for (size_t i = 0; i < std::size (childBounds); ++i)
    {
        EXPECT_EQ (editor->getChildComponent ((int) i)->getBounds(), childBounds[i].bounds) << childBounds[i].name;
        EXPECT_TRUE (editor->getChildComponent ((int) i)->isVisible()) << childBounds[i].name;
    }

    const auto image = snapshot();
    EXPECT_EQ (image.getWidth(), editorWidth);
    EXPECT_EQ (image.getHeight(), editorHeight);
    // A default Placement (origin 0,0, scale 1), because the snapshot is the editor itself at one
    // picture pixel per editor pixel.
    expectStaticLandmarks (image, {});
}

TEST_F (EditorTest, GlowIsBrightestAtItsCentreAndGoneFrom210PxAway)
{
    // Hide the children to see the whole background the editor paints.
    for (auto* c : editor->getChildren())
        c->setVisible (false);

    const auto image = snapshot();
    const auto centreRed = image.getPixelAt (380, 150).getRed();
    // At distance 0 the expected red is the background's plus 0x24/255 of its difference from
    // accentDim.
    EXPECT_NEAR ((float) centreRed, expectedGlowRed (0.0f), 2.0f);

    // Steps of 0.5 rad give 13 directions, from 0 to 6.0. Points that fall outside the image are
    // skipped; for example, 260 px straight up from y 150 lands at y -110.
    for (float angle = 0.0f; angle < juce::MathConstants<float>::twoPi; angle += 0.5f)
    {
        for (float distance : { 30.0f, 100.0f, 180.0f, 212.0f, 260.0f })
        {
            const auto p = polar (380.0f, 150.0f, distance, angle);

            if (! image.getBounds().contains (p))
                continue;

            const auto red = image.getPixelAt (p.x, p.y).getRed();
            EXPECT_LE (red, centreRed) << p.toString();
            EXPECT_TRUE (glowRedNear ((float) red, distance)) << p.toString();

            // Only the 212 and 260 px rings lie beyond the 210 px fade, so only they must be plain
            // background to within 1.
            if (distance > 210.0f)
            {
                EXPECT_TRUE (colourNear (image, p, colours::background, 1));
            }
        }
    }
}

TEST_F (EditorTest, HeaderShowsMakerWordTitleAndSubtitleInTheirColours)
{
    const auto image = snapshot();

    // Count the pixels close to a colour in a rectangle: glyphs leave some at full strength.
    auto countNear = [&image] (juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        // A pixel counts when its largest channel difference is at most 40, so the count includes
        // glyph pixels near full strength and not just exact matches.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourDistance (image.getPixelAt (x, y), colour) <= 40 ? 1 : 0;
        return n;
    };

    EXPECT_GT (countNear ({ 20, 16, 60, 14 }, colours::accent), 10) << "ZUV";
    EXPECT_GT (countNear ({ 20, 28, 360, 30 }, juce::Colour (0xffeceae6)), 40) << "KNAR";
    EXPECT_GT (countNear ({ 20, 58, 360, 16 }, juce::Colour (0xff6f6357)), 30) << "Character compressor";
    // The area from x 240 to 490 at the maker word's height must hold no accent pixel at all.
    EXPECT_EQ (countNear ({ 240, 16, 250, 14 }, colours::accent), 0) << "nothing right of the header texts";
}

struct MeterCase
{
    const char* what;
    float inputPeak, outputPeak, gainReductionDb;
    juce::Colour inColour, outColour;
    float inProportion, outProportion, grProportion;
};

class EditorMeterColours : public EditorTest,
                           public ::testing::WithParamInterface<MeterCase> {};

TEST_P (EditorMeterColours, BarsTakeTheirKindsColourAndHeight)
{
    const auto& c = GetParam();
    // Writes the levels straight into the processor's meter state. tickMeters() then calls each
    // meter's timerCallback so the bars update without a running timer.
    processor->meterLevels.inputPeak = c.inputPeak;
    processor->meterLevels.outputPeak = c.outputPeak;
    processor->meterLevels.gainReductionDb = c.gainReductionDb;
    tickMeters();

    const auto image = snapshot();

    struct Bar { ChildIndex meter; juce::Colour colour; float proportion; };

    for (const auto& bar : { Bar { inMeter, c.inColour, c.inProportion },
                             Bar { outMeter, c.outColour, c.outProportion },
                             Bar { grMeter, colours::accentDim, c.grProportion } })
    {
        SCOPED_TRACE (childBounds[bar.meter].name);
        const auto& bounds = childBounds[bar.meter].bounds;
        // Samples 3 px below the bar's top and 6 px above the trough's bottom, which sits 15 px
        // above the meter's bottom, and expects the bar colour at both points.
        const auto top = meterBarTop (bounds, bar.proportion);
        const auto x = bounds.getCentreX();

        EXPECT_TRUE (colourNear (image, { x, juce::roundToInt (top) + 3 }, bar.colour));
        EXPECT_TRUE (colourNear (image, { x, bounds.getBottom() - 15 - 6 }, bar.colour));

        // A bar at 0.98 or more leaves almost no trough above it, so the track colour is checked
        // only for shorter bars.
        if (bar.proportion < 0.98f)
        {
            EXPECT_TRUE (colourNear (image, { x, juce::roundToInt (top) - 3 }, colours::track));
        }
    }
}

// The overload case feeds peaks of 1.0 and 2.0 and 30 dB of reduction, past the 18 dB scale, and
// expects every proportion clamped to 1.0.
INSTANTIATE_TEST_SUITE_P (Levels, EditorMeterColours, ::testing::Values (
    // -6 dBFS in, -12 dBFS out, 9 dB of reduction: (20 log10 p + 60) / 60 and 9 / 18.
    MeterCase { "normal", 0.5f, 0.25f, 9.0f, colours::secondary, colours::accent, 0.89966f, 0.79931f, 0.5f },
    // Full scale and beyond: danger for levels, accentDim for reduction even when full.
    MeterCase { "overload", 1.0f, 2.0f, 30.0f, colours::danger, colours::danger, 1.0f, 1.0f, 1.0f },
    // Just above and just below 0.92 (-4.8 dBFS).
    MeterCase { "edge", 0.58f, 0.55f, 1.8f, colours::danger, colours::accent, 0.92108f, 0.91340f, 0.1f }));

struct ArcCase
{
    float thresholdDb;
    float position;
};

class EditorKnobArcs : public EditorTest,
                       public ::testing::WithParamInterface<ArcCase> {};

TEST_P (EditorKnobArcs, ThresholdKnobShowsValueArcAndPointerAtItsPosition)
{
    set ("threshold", GetParam().thresholdDb);
    const auto image = snapshot();
    const auto g = thresholdKnobGeometry();
    const auto pi = juce::MathConstants<float>::pi;
    // The arc starts at 1.2 pi and sweeps 1.6 pi. Threshold -18 is (-18 + 60) / 60 = 0.7 of its
    // -60..0 range, giving 1.2 + 1.12 = 2.32 pi, the pointer angle the window test checks.
    const auto valueAngle = 1.2f * pi + GetParam().position * 1.6f * pi;

    // Sample the arcs' centre line every 0.1 pi from the start to the end angle,
    // keeping clear of the value arc's rounded end.
    for (float angle = 1.25f * pi; angle < 2.76f * pi; angle += 0.1f * pi)
    {
        if (std::abs (angle - valueAngle) < 0.12f * pi)
            continue;

        // Samples before the value angle lie on the lit value arc and those after it on the bare
        // track.
        const auto expected = angle < valueAngle ? colours::accent : colours::track;
        EXPECT_TRUE (colourNear (image, polar (g.cx, g.cy, g.arcRadius, angle), expected))
            << "at " << angle / pi << " pi";
    }

    // The gap at six o'clock stays empty, the body is filled and the pointer points at the value.
    EXPECT_FALSE (colourNear (image, polar (g.cx, g.cy, g.arcRadius, pi), colours::track, 12));
    // The body near the centre and the point opposite the pointer at 0.64 of the body radius must
    // be body colour. So the bright pointer appears only in the value's direction.
    EXPECT_TRUE (colourNear (image, polar (g.cx, g.cy, g.knobRadius * 0.2f, valueAngle + pi), colours::knobBody, 4));
    EXPECT_TRUE (colourNear (image, polar (g.cx, g.cy, g.knobRadius * 0.64f, valueAngle), colours::accentBright, 4));
    EXPECT_TRUE (colourNear (image, polar (g.cx, g.cy, g.knobRadius * 0.64f, valueAngle + pi), colours::knobBody, 4));
}

INSTANTIATE_TEST_SUITE_P (Positions, EditorKnobArcs, ::testing::Values (
    ArcCase { -60.0f, 0.0f }, ArcCase { -30.0f, 0.5f }, ArcCase { 0.0f, 1.0f }, ArcCase { -18.0f, 0.7f }));

//==============================================================================
// Behaviour

TEST_F (EditorTest, SelectorStartsAtTheCurrentProgramAndListsThePresets)
{
    // Item ids are the index plus one, so id 5 selects program 4 and id 2 selects program 1.
    EXPECT_EQ (selector().getNumItems(), 5);
    EXPECT_EQ (selector().getItemText (0), "Vocal Level");
    EXPECT_EQ (selector().getItemId (4), 5);
    EXPECT_EQ (selector().getText(), "Vocal Level");
    EXPECT_FLOAT_EQ (get ("threshold"), -18.0f) << "opening the editor applies no preset";

    processor->setCurrentProgram (2);
    // Reopening makes the new editor read program 2 as it is built; the check does not depend on
    // the open editor following the change.
    reopen();
    EXPECT_EQ (selector().getText(), "Bus Glue");
}

TEST_F (EditorTest, ChoosingSquashSetsProgram4AndMovesTheSixKnobs)
{
    // Bypass is turned on first so the test can show that choosing a preset leaves it as it was.
    set ("bypass", 1.0f);
    selector().setSelectedId (5, juce::sendNotificationSync);

    EXPECT_EQ (processor->getCurrentProgram(), 4);

    struct Expected { ChildIndex knob; const char* id; double value; };

    for (const auto& e : { Expected { thresholdKnob, "threshold", -28.0 }, Expected { ratioKnob, "ratio", 12.0 },
                           Expected { attackKnob, "attack", 3.0 }, Expected { releaseKnob, "release", 250.0 },
                           Expected { makeupKnob, "makeup", 6.0 }, Expected { mixKnob, "mix", 100.0 } })
    {
        EXPECT_NEAR (slider (e.knob).getValue(), e.value, 1.0e-4) << e.id;
        EXPECT_NEAR (get (e.id), e.value, 1.0e-4) << e.id;
    }

    // The value box's text shows one decimal and the unit.
    EXPECT_EQ (findChild<juce::Label> (slider (thresholdKnob))->getText(), "-28.0 dB");
    EXPECT_TRUE (bypass().getToggleState()) << "a preset leaves bypass alone";
}

TEST_F (EditorTest, BypassButtonAndParameterFollowEachOther)
{
    EXPECT_FALSE (bypass().getToggleState());
    EXPECT_EQ (bypass().getButtonText(), "BYPASS");
    EXPECT_TRUE (bypass().getClickingTogglesState());

    // Host automation moves the button...
    set ("bypass", 1.0f);
    EXPECT_TRUE (bypass().getToggleState());
    set ("bypass", 0.0f);
    EXPECT_FALSE (bypass().getToggleState());

    // ...and the button's click (what a toggling click ends in) moves the parameter.
    bypass().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (get ("bypass"), 1.0f);
    bypass().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (get ("bypass"), 0.0f);

    // Toggled on, the button is painted in the accent colour.
    bypass().setToggleState (true, juce::sendNotificationSync);
    const auto& b = childBounds[bypassButton].bounds;
    // Tolerance 30 allows for JUCE's shading of the button face, sampled 6 px in from its left
    // edge.
    EXPECT_TRUE (colourNear (snapshot(), { b.getX() + 6, b.getCentreY() }, colours::accent, 30));
}

TEST_F (EditorTest, HostProgramChangeMovesTheKnobsButNotTheSelector)
{
    processor->setCurrentProgram (3);

    // Program 3 sets threshold -22 and ratio 6. The selector keeps id 1, so a program change from
    // outside the editor does not move the combo box.
    EXPECT_NEAR (slider (thresholdKnob).getValue(), -22.0, 1.0e-4);
    EXPECT_NEAR (slider (ratioKnob).getValue(), 6.0, 1.0e-4);
    EXPECT_EQ (selector().getSelectedId(), 1);
    EXPECT_EQ (selector().getText(), "Vocal Level");
}

TEST_F (EditorTest, ClosingAndReopeningLosesNothing)
{
    selector().setSelectedId (2, juce::sendNotificationSync);  // Drum Smack
    set ("makeup", 7.5f);
    bypass().setToggleState (true, juce::sendNotificationSync);

    reopen();

    EXPECT_EQ (selector().getText(), "Drum Smack");
    EXPECT_NEAR (slider (makeupKnob).getValue(), 7.5, 1.0e-4);
    // Mix is never set here; the 70 comes from the Drum Smack preset and must survive the reopen.
    EXPECT_NEAR (slider (mixKnob).getValue(), 70.0, 1.0e-4);
    EXPECT_TRUE (bypass().getToggleState());
    EXPECT_FLOAT_EQ (get ("makeup"), 7.5f);
}

TEST_F (EditorTest, EveryChildDrawsWithTheEditorsLookAndFeelUntilItIsDestroyed)
{
    auto* lookAndFeel = dynamic_cast<zuv::ui::ZuvLookAndFeel*> (&editor->getLookAndFeel());
    ASSERT_NE (lookAndFeel, nullptr);

    for (auto* c : editor->getChildren())
        EXPECT_EQ (&c->getLookAndFeel(), lookAndFeel);

    EXPECT_EQ (&slider (mixKnob).getLookAndFeel(), lookAndFeel);

    // Repeated open and close: every editor installs and removes its own.
    for (int i = 0; i < 3; ++i)
    {
        // reopen() frees the old editor before creating the new one, so each new editor must
        // install its own look-and-feel.
        reopen();
        EXPECT_NE (dynamic_cast<zuv::ui::ZuvLookAndFeel*> (&editor->getLookAndFeel()), nullptr);
    }
}

} // namespace
} // namespace knar::test::ui
