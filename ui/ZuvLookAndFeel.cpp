/*
 * Styles the editor's controls. The constructor copies theme colours into the look-and-feel's
 * colour table once, while drawRotarySlider reads the shared theme each time it paints a knob.
 * Later edits to the shared theme therefore reach the knob drawing but not the colour IDs set
 * here.
 */
#include "ui/ZuvLookAndFeel.h"

#include "ui/Theme.h"

namespace zuv::ui
{

ZuvLookAndFeel::ZuvLookAndFeel()
{
    const auto& theme = mutableTheme();

    setColour (juce::ResizableWindow::backgroundColourId, theme.background);
    setColour (juce::Slider::textBoxTextColourId, theme.text);
    // Fully transparent, so the slider's value box shows no outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, theme.text);
    setColour (juce::ComboBox::backgroundColourId, theme.background);
    setColour (juce::ComboBox::textColourId, theme.text);
    setColour (juce::ComboBox::outlineColourId, theme.outline);
    setColour (juce::ComboBox::arrowColourId, theme.accent);
    setColour (juce::PopupMenu::backgroundColourId, theme.panel);
    // An alpha of 0x40 is about a quarter opacity; the knob's value-arc glow uses the same
    // translucent accent.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::TextButton::buttonColourId, theme.panel);
    setColour (juce::TextButton::buttonOnColourId, theme.accent);
    setColour (juce::TextButton::textColourOffId, theme.textMuted);
    setColour (juce::TextButton::textColourOnId, theme.background);
}

ZuvLookAndFeel::~ZuvLookAndFeel() = default;

void ZuvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                       juce::Slider&)
{
    const auto& theme = mutableTheme();

    // The area is inset by 6 px on each side. jmax keeps the size at zero when the slider is
    // narrower or shorter than 12 px.
    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f,
                                       juce::jmax (0.0f, (float) width - 12.0f),
                                       juce::jmax (0.0f, (float) height - 12.0f));

    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto centre = area.getCentre();
    const auto cx = centre.x;
    const auto cy = centre.y;

    // Example: a 100 x 80 area after the inset gives a radius of 40, a thickness of 40 * 0.16 =
    // 6.4, and an arc radius of 40 - 3.2 = 36.8. The stroke's outer edge then meets the radius.
    const auto thickness = radius * theme.trackThicknessRatio;
    const auto arcRadius = radius - thickness * 0.5f;
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType thin (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The wide stroke, drawn under the thin one in translucent accent, forms the value arc's glow.
    const juce::PathStrokeType wide (thickness * 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (theme.track);
    g.strokePath (track, thin);

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (theme.accent.withAlpha ((juce::uint8) 0x40));
    g.strokePath (value, wide);
    g.setColour (theme.accent);
    g.strokePath (value, thin);

    // The arc's inner edge is at radius - thickness, so the body sits 0.7 thickness inside it.
    // With thickness 6.4 that leaves a 4.48 px ring.
    const auto knobRadius = radius - 1.7f * thickness;
    const juce::Rectangle<float> body (cx - knobRadius, cy - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);
    g.setColour (theme.surface.brighter (0.1f));
    g.fillEllipse (body);
    g.setColour (theme.outline);
    g.drawEllipse (body, 1.0f);

    // Upright in knob coordinates, running from 0.88 k to 0.396 k out from the centre.
    const auto pointerWidth = 0.64f * thickness;
    const auto pointerLength = 0.55f * 0.88f * knobRadius;
    const auto corner = 0.32f * thickness;

    juce::Path pointer;
    pointer.addRoundedRectangle (-0.32f * thickness, -0.88f * knobRadius, pointerWidth, pointerLength,
                                 corner, corner, true, true, true, true);
    // The shape is built around the origin so that the rotation turns it about the knob centre.
    // Translating after rotating then places it on (cx, cy).
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (theme.accentBright);
    g.fillPath (pointer);
}

} // namespace zuv::ui
