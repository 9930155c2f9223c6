/*
 * Tests the toolkit's shared theme, fonts, look-and-feel, labelled knob and meter, mostly by
 * drawing into images and counting or sampling pixels, so each check holds to what appears on
 * screen. The look-and-feel tests call drawRotarySlider directly on a bare image. LabeledKnobTest
 * builds on ProcessorTest: a knob bound to the processor's "threshold" parameter sits in a parent
 * that carries the look-and-feel. MeterTest drives a meter by writing a shared MeterLevels and
 * calling timerCallback by hand, then reads the shown level back from a snapshot.
 */
#include "tests/ui/EditorTestSupport.h"

#include "ui/Fonts.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/Theme.h"
#include "ui/ZuvLookAndFeel.h"

#include <cmath>
#include <limits>

namespace knar::test::ui
{
namespace
{

//==============================================================================
// Theme and fonts

TEST (Theme, SharedInstanceHoldsTheObsidianPaletteFromTheFirstRead)
{
    // mutableTheme returns a reference, so comparing its address with a second call checks that
    // one shared object is handed out; a fresh obsidianTheme copy supplies the expected values.
    const auto& shared = zuv::ui::mutableTheme();
    const auto fresh = zuv::ui::obsidianTheme();

    EXPECT_EQ (&shared, &zuv::ui::mutableTheme());
    EXPECT_EQ (shared.background, colours::background);
    EXPECT_EQ (shared.accent, fresh.accent);
    EXPECT_EQ (shared.danger, fresh.danger);
    EXPECT_FLOAT_EQ (shared.trackThicknessRatio, 0.16f);
    EXPECT_FLOAT_EQ (shared.smallSize, fresh.smallSize);
    // knobBody is expected to be the theme's surface colour brightened by 0.1.
    EXPECT_EQ (zuv::ui::obsidianTheme().surface.brighter (0.1f), colours::knobBody);
}

/** Ink left by drawing `text` in white on black: the number of lit pixels. */
int inkOf (const juce::Font& font, const juce::String& text)
{
    // The image is RGB and cleared to black; the Graphics sits in its own scope so drawing is
    // finished before the pixels are read.
    juce::Image image (juce::Image::RGB, 200, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centredLeft, false);
    }

    // Only pixels brighter than 0.5 count, so faint antialiased fringes are left out; a font that
    // drew nothing gives 0.
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    return lit;
}

// JUCE 8 measures strings through GlyphArrangement, older versions through the Font itself, chosen
// by JUCE_MAJOR_VERSION.
float widthOf (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    return font.getStringWidthFloat (text);
   #endif
}

TEST (Fonts, ResolveToInstalledFacesThatDrawGlyphs)
{
    const auto mono = zuv::ui::monoFont (12.0f, true);
    const auto sansBold = zuv::ui::sansFont (22.0f, true);
    const auto sansPlain = zuv::ui::sansFont (11.0f, false);

    EXPECT_FLOAT_EQ (mono.getHeight(), 12.0f);
    EXPECT_TRUE (mono.isBold());
    EXPECT_TRUE (sansBold.isBold());
    EXPECT_FALSE (sansPlain.isBold());
    EXPECT_FLOAT_EQ (sansPlain.getHeight(), 11.0f);

    // The typefaces the platform resolved: a monospaced and a proportional face.
    const auto monoFace = mono.getTypefacePtr();
    ASSERT_NE (monoFace, nullptr);
    // The resolved face's name must contain "mono" in any case; the name is printed on failure.
    EXPECT_TRUE (monoFace->getName().containsIgnoreCase ("mono")) << monoFace->getName();
    // Equal widths for the narrowest and widest glyph strings show the face is monospaced; the
    // proportional face must draw "iiii" narrower than "MMMM".
    EXPECT_FLOAT_EQ (widthOf (mono, "iiii"), widthOf (mono, "MMMM"));
    EXPECT_LT (widthOf (sansPlain, "iiii"), widthOf (sansPlain, "MMMM"));

    // Each font must light more than 20 pixels, which fails if the platform resolved a face that
    // draws no glyphs.
    for (const auto& font : { mono, sansBold, sansPlain })
        EXPECT_GT (inkOf (font, "KNAR 123"), 20) << font.getTypefaceName();

    EXPECT_GT (inkOf (mono, "MMMM"), inkOf (zuv::ui::monoFont (12.0f, false), "MMMM")) << "bold draws heavier";
}

//==============================================================================
// Look and feel

TEST (ZuvLookAndFeel, SetsTheThemeColoursItsComponentsUse)
{
    // The colours are read back from a fresh instance, so its constructor alone must set them.
    zuv::ui::ZuvLookAndFeel lf;

    struct Case { int id; juce::Colour colour; };

    // Each id is checked on its own; a failure names the id in hex.
    for (const auto& c : { Case { juce::ResizableWindow::backgroundColourId, colours::background },
                           Case { juce::Slider::textBoxTextColourId, juce::Colour (0xffeceae6) },
                           Case { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
                           Case { juce::Label::textColourId, juce::Colour (0xffeceae6) },
                           Case { juce::ComboBox::backgroundColourId, colours::background },
                           Case { juce::ComboBox::textColourId, juce::Colour (0xffeceae6) },
                           Case { juce::ComboBox::outlineColourId, juce::Colour (0xff34343b) },
                           Case { juce::ComboBox::arrowColourId, colours::accent },
                           Case { juce::PopupMenu::backgroundColourId, colours::panel },
                           Case { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x40e8b24c) },
                           Case { juce::TextButton::buttonColourId, colours::panel },
                           Case { juce::TextButton::buttonOnColourId, colours::accent },
                           Case { juce::TextButton::textColourOffId, colours::textMuted },
                           Case { juce::TextButton::textColourOnId, colours::background } })
        EXPECT_EQ (lf.findColour (c.id), c.colour) << "colour id 0x" << juce::String::toHexString (c.id);
}

/** The knob drawn by the look-and-feel alone into a `width` x `height` image. */
juce::Image drawKnob (float position, int width, int height, bool enabled = true)
{
    // A default Slider supplies the rotary angles; the ARGB image starts fully transparent, so any
    // pixel with alpha above 0 was drawn by the look-and-feel.
    zuv::ui::ZuvLookAndFeel lf;
    juce::Slider slider;
    slider.setEnabled (enabled);
    const auto params = slider.getRotaryParameters();

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    lf.drawRotarySlider (g, 0, 0, width, height, position, params.startAngleRadians, params.endAngleRadians, slider);
    return image;
}

TEST (ZuvLookAndFeel, KnobKeepsJucesDefaultAnglesAndIgnoresTheSlidersState)
{
    juce::Slider slider;
    const auto params = slider.getRotaryParameters();
    // These are JUCE's default start and end angles, spanning 1.6 pi; the knob tests here assume
    // them.
    EXPECT_FLOAT_EQ (params.startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (params.endAngleRadians, 2.8f * juce::MathConstants<float>::pi);

    // The same position is drawn enabled and disabled; every pixel must match, and ASSERT stops at
    // the first difference.
    const auto enabled = drawKnob (0.3f, 120, 120, true);
    const auto disabled = drawKnob (0.3f, 120, 120, false);

    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << x << ", " << y;
}

TEST (ZuvLookAndFeel, WideAreaGivesACircleCentredInIt)
{
    // 200 x 100 -> reduced 188 x 88, radius 44 around (100, 50); arcs centred at 44 - 3.52.
    const auto image = drawKnob (1.0f, 200, 100);
    // At position 1.0 the value arc runs the whole way to 2.8 pi, so 1.5, 2 and 2.5 pi all fall on
    // it, at radius 44 - 3.52 = 40.48.
    const auto pi = juce::MathConstants<float>::pi;

    for (float angle : { 1.5f * pi, 2.0f * pi, 2.5f * pi })
        EXPECT_TRUE (colourNear (image, polar (100.0f, 50.0f, 40.48f, angle), colours::accent)) << angle / pi;

    // Nothing beyond the circle's horizontal extent.
    EXPECT_EQ (image.getPixelAt (100 - 50, 50).getAlpha(), 0);
    // Points 50 px left and right of the centre lie outside the radius of 44, so they must stay
    // transparent.
    EXPECT_EQ (image.getPixelAt (100 + 50, 50).getAlpha(), 0);
}

TEST (ZuvLookAndFeel, AreaOf12PxOrLessShrinksToAPointInsteadOfTurningInsideOut)
{
    // The 6 px inset leaves an empty area at (6, 6): at most a speck of the body's
    // outline there, nothing anywhere else.
    for (int size : { 4, 12 })
    {
        // Sizes 4 and 12 both leave nothing after a 6 px inset on each side; the 24 x 24 image
        // gives room to see anything drawn outside the area.
        zuv::ui::ZuvLookAndFeel lf;
        juce::Slider slider;
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        {
            juce::Graphics g (image);
            lf.drawRotarySlider (g, 0, 0, size, size, 0.5f, 1.2f * juce::MathConstants<float>::pi,
                                 2.8f * juce::MathConstants<float>::pi, slider);
        }

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (std::hypot ((float) x + 0.5f - 6.0f, (float) y + 0.5f - 6.0f) > 1.5f)
                {
                    // Pixel centres (x + 0.5, y + 0.5) more than 1.5 px from (6, 6) must be
                    // untouched.
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "size " << size << " at " << x << ", " << y;
                }
    }
}

//==============================================================================
// Labelled knob

class LabeledKnobTest : public ProcessorTest
{
protected:
    // lookAndFeel and parent are declared before knob, so they are built first and destroyed after
    // it.
    zuv::ui::ZuvLookAndFeel lookAndFeel;
    juce::Component parent;
    zuv::ui::LabeledKnob knob { processor->apvts, "threshold", "THRESH" };

    LabeledKnobTest()
    {
        // The knob takes its look-and-feel from the parent it is added to.
        parent.setLookAndFeel (&lookAndFeel);
        parent.setBounds (0, 0, 300, 300);
        parent.addAndMakeVisible (knob);
        // The 190 x 190 bounds give the layout numbers checked in
        // CaptionOverKnobWithAnEditableValueBoxBelow.
        knob.setBounds (0, 0, 190, 190);
    }

    // The parent is detached from lookAndFeel before that member is destroyed.
    ~LabeledKnobTest() override { parent.setLookAndFeel (nullptr); }

    juce::Slider& slider() { return *findChild<juce::Slider> (knob); }
    // The caption is taken as child 1; the reference dynamic_cast throws if that child is not a
    // Label.
    juce::Label& caption() { return dynamic_cast<juce::Label&> (*knob.getChildComponent (1)); }
    // The value box is the Label the slider holds as its text box.
    juce::Label& valueBox() { return *findChild<juce::Label> (slider()); }
};

TEST_F (LabeledKnobTest, CaptionOverKnobWithAnEditableValueBoxBelow)
{
    EXPECT_EQ (caption().getText(), "THRESH");
    // The caption takes the top 16 px and the slider the rest: 190 - 16 = 174.
    EXPECT_EQ (caption().getBounds(), juce::Rectangle<int> (0, 0, 190, 16));
    EXPECT_EQ (slider().getBounds(), juce::Rectangle<int> (0, 16, 190, 174));
    EXPECT_EQ (slider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider().getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider().isTextBoxEditable());
    // A 72 x 16 box centred under the knob: x = (190 - 72) / 2 = 59, y = 174 - 16 = 158 in slider
    // coordinates.
    EXPECT_EQ (valueBox().getBounds(), juce::Rectangle<int> ((190 - 72) / 2, 174 - 16, 72, 16));
    EXPECT_EQ (valueBox().getText(), "-18.0 dB");

    // With only 16 px of height the caption keeps all of it and the slider gets 0, not a negative
    // height.
    knob.setBounds (0, 0, 100, 16);
    EXPECT_EQ (caption().getHeight(), 16);
    EXPECT_EQ (slider().getHeight(), 0);
}

TEST_F (LabeledKnobTest, CaptionKeepsItsStyleWhicheverLookAndFeelIsInForce)
{
    juce::LookAndFeel_V4 other;

    // Under another LookAndFeel_V4 and under none, the caption keeps its colour and font, so those
    // come from the caption itself rather than from the look-and-feel.
    for (auto* lf : { static_cast<juce::LookAndFeel*> (&other), static_cast<juce::LookAndFeel*> (nullptr) })
    {
        parent.setLookAndFeel (lf);
        EXPECT_EQ (caption().findColour (juce::Label::textColourId), colours::textMuted);
        EXPECT_FLOAT_EQ (caption().getFont().getHeight(), 12.0f);
        EXPECT_TRUE (caption().getFont().isBold());
        EXPECT_EQ (caption().getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    }
}

TEST_F (LabeledKnobTest, TypedValueSetsTheParameterAndDoubleClickRestoresTheDefault)
{
    // Open the value box's editor, type, and commit as leaving the box does
    // (return goes through the message queue; the window test presses it for real).
    slider().showTextBox();
    auto* typing = valueBox().getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    typing->setText ("-12", juce::dontSendNotification);
    // hideEditor (false) keeps the typed text, which the slider parses into the parameter and
    // reformats with one decimal and " dB".
    valueBox().hideEditor (false);

    EXPECT_FLOAT_EQ (get ("threshold"), -12.0f);
    EXPECT_EQ (valueBox().getText(), "-12.0 dB");

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> where (95.0f, 80.0f);
    // A hand-built event with click count 2 at (95, 80), the slider being both event and
    // originating component, is passed straight to mouseDoubleClick.
    const juce::MouseEvent doubleClick (source, where, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &slider(), &slider(), now, where, now, 2, false);
    slider().mouseDoubleClick (doubleClick);

    // The double click restores the parameter's default of -18 dB.
    EXPECT_FLOAT_EQ (get ("threshold"), -18.0f);
    EXPECT_EQ (valueBox().getText(), "-18.0 dB");
}

TEST_F (LabeledKnobTest, FollowsTheParameterWhenTheHostMovesIt)
{
    // Slider and text are read straight after set, with no message-loop turn between, so they must
    // follow the parameter without waiting.
    set ("threshold", -42.5f);
    EXPECT_DOUBLE_EQ (slider().getValue(), -42.5);
    EXPECT_EQ (valueBox().getText(), "-42.5 dB");
}

TEST (LabeledKnob, UnknownParameterBindsNothing)
{
    KnarProcessor processor;
    // An id the tree does not hold still yields a slider, but moving it leaves "threshold" at its
    // -18 dB default.
    zuv::ui::LabeledKnob knob (processor.apvts, "nonsense", "X");
    auto* slider = findChild<juce::Slider> (knob);
    ASSERT_NE (slider, nullptr);
    slider->setValue (5.0);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("threshold")->load(), -18.0f);
}

//==============================================================================
// Meter

/** A meter on its own, 24 x 312 as in the editor, read through its picture. */
class MeterTest : public ::testing::Test
{
protected:
    // Each meter reads this shared struct on timerCallback; tests change it between calls.
    MeterLevels levels;

    static juce::Image draw (zuv::ui::MeterComponent& meter)
    {
        // A snapshot of the meter's own bounds at scale 1, so image pixels match component pixels.
        return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    }

    /** The displayed proportion, read back from the bar's top edge in the picture. */
    static float shownProportion (zuv::ui::MeterComponent& meter, juce::Colour barColour)
    {
        const auto image = draw (meter);
        // For a 312 px meter the trough is 312 - 15 - 4 = 293 rows, read from y = 2.
        const auto troughHeight = (float) meter.getHeight() - 15.0f - 4.0f;
        const int x = meter.getWidth() / 2;
        float lit = 0.0f;

        // Sum the bar's coverage down the centre column: antialiased edges count in part.
        for (int y = 2; y < 2 + (int) troughHeight; ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto distanceFromTrough = (float) colourDistance (pixel, colours::track);
            const auto span = (float) colourDistance (barColour, colours::track);
            // Each pixel counts by how far its colour has moved from the trough towards the bar
            // colour, clamped to 0..1: a pixel halfway between counts 0.5.
            lit += juce::jlimit (0.0f, 1.0f, distanceFromTrough / span);
        }

        // The summed coverage over the trough height gives the shown proportion.
        return lit / troughHeight;
    }
};

TEST_F (MeterTest, RisesAtOnceAndFallsByAFifthOfTheGapPerTick)
{
    zuv::ui::MeterComponent meter (levels, zuv::ui::MeterComponent::Kind::gainReduction, "GR");
    meter.setBounds (0, 0, 24, 312);

    EXPECT_NEAR (shownProportion (meter, colours::accentDim), 0.0f, 0.01f) << "starts empty";

    // 18 dB of gain reduction fills the bar, as 9 dB gives 0.5 and 4.5 dB gives 0.25 below.
    levels.gainReductionDb = 18.0f;
    meter.timerCallback();
    EXPECT_NEAR (shownProportion (meter, colours::accentDim), 1.0f, 0.01f);

    levels.gainReductionDb = 0.0f;
    float expected = 1.0f;

    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.timerCallback();
        // With a target of 0 each tick keeps four fifths of the shown level: after ten ticks
        // 0.8^10, about 0.107.
        expected *= 0.8f;
        EXPECT_NEAR (shownProportion (meter, colours::accentDim), expected, 0.01f) << "tick " << tick;
    }

    // A rise from partway down is again immediate.
    levels.gainReductionDb = 9.0f;
    meter.timerCallback();
    EXPECT_NEAR (shownProportion (meter, colours::accentDim), 0.5f, 0.01f);

    // Falling towards a non-zero target closes a fifth of the gap.
    levels.gainReductionDb = 4.5f;
    meter.timerCallback();
    // From 0.5 towards 0.25 one tick moves a fifth of the 0.25 gap: 0.5 - 0.05 = 0.45.
    EXPECT_NEAR (shownProportion (meter, colours::accentDim), 0.5f + (0.25f - 0.5f) * 0.2f, 0.01f);
}

// A linear input peak and the bar proportion it should show.
struct LevelCase
{
    float peak;
    float proportion;
};

class MeterScale : public MeterTest,
                   public ::testing::WithParamInterface<LevelCase> {};

TEST_P (MeterScale, LevelMapsMinus60To0DbfsOntoTheBar)
{
    zuv::ui::MeterComponent meter (levels, zuv::ui::MeterComponent::Kind::input, "IN");
    meter.setBounds (0, 0, 24, 312);
    levels.inputPeak = GetParam().peak;
    meter.timerCallback();
    EXPECT_NEAR (shownProportion (meter, colours::secondary), GetParam().proportion, 0.01f) << GetParam().peak;
}

// Linear peaks map through dBFS onto -60..0: 0.5 is about -6.02 dB, giving 53.98 / 60 = 0.8997;
// 0.1 is -20 dB, giving 40 / 60. A peak of 0.001 (-60 dB) or less, zero, negative and NaN all show
// an empty bar.
INSTANTIATE_TEST_SUITE_P (Peaks, MeterScale, ::testing::Values (
    LevelCase { 0.5f, 0.8997f }, LevelCase { 0.1f, 2.0f / 3.0f }, LevelCase { 0.001f, 0.0f },
    LevelCase { 0.0005f, 0.0f }, LevelCase { 0.0f, 0.0f }, LevelCase { -0.5f, 0.0f },
    LevelCase { std::numeric_limits<float>::quiet_NaN(), 0.0f }));

TEST_F (MeterTest, OutputMeterReadsOnlyItsOwnField)
{
    zuv::ui::MeterComponent meter (levels, zuv::ui::MeterComponent::Kind::output, "OUT");
    meter.setBounds (0, 0, 26, 312);
    levels.inputPeak = 1.0f;
    levels.gainReductionDb = 18.0f;
    levels.outputPeak = 0.1f;
    // Input and gain reduction are set high, so any bar above the output's own 0.1 (two thirds)
    // would show they leaked in.
    meter.timerCallback();

    const auto image = draw (meter);
    EXPECT_TRUE (colourNear (image, { 13, 290 }, colours::accent));
    // Three pixels above the bar top for two thirds must still be the empty trough.
    EXPECT_TRUE (colourNear (image, { 13, juce::roundToInt (meterBarTop ({ 0, 0, 26, 312 }, 2.0f / 3.0f)) - 3 }, colours::track));
}

TEST_F (MeterTest, LabelSitsUnderTheBarAndAShortMeterShowsOnlyTheLabel)
{
    zuv::ui::MeterComponent meter (levels, zuv::ui::MeterComponent::Kind::input, "IN");
    levels.inputPeak = 1.0f;
    meter.timerCallback();

    auto labelInk = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourDistance (image.getPixelAt (x, y), juce::Colour (0xff6f6357)) < 60
                         && image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        return n;
    };

    meter.setBounds (0, 0, 24, 312);
    auto image = draw (meter);
    EXPECT_GT (labelInk (image, { 0, 297, 24, 15 }), 5);
    // A full input peak reaches the top of the bar, drawn there in the danger colour.
    EXPECT_TRUE (colourNear (image, { 12, 5 }, colours::danger));

    meter.setBounds (0, 0, 24, 15);
    image = draw (meter);
    EXPECT_GT (labelInk (image, { 0, 0, 24, 15 }), 5);

    // At 15 px tall only the label is drawn: no pixel comes within 40 of the danger colour.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_GT (colourDistance (image.getPixelAt (x, y), colours::danger), 40) << "no bar at " << x << ", " << y;
}

} // namespace
} // namespace knar::test::ui
