/*
 * Puts a caption label over a rotary slider and binds the slider to one parameter of a parameter
 * tree. Caption styling comes from the shared theme, both at construction and again whenever the
 * look-and-feel changes. A change of parent pushes a look-and-feel change down to the children.
 * resized stacks the caption strip above the slider, which takes the rest of the bounds.
 */
#include "ui/LabeledKnob.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

namespace zuv::ui
{

namespace
{
    constexpr int captionHeight = 16;   // px, strip above the knob
    constexpr int valueBoxWidth = 72;   // px
    constexpr int valueBoxHeight = 16;  // px
}

LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state,
                          const juce::String& parameterID,
                          const juce::String& caption)
{
    setComponentID (parameterID);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    addAndMakeVisible (slider);

    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    styleCaption();
    addAndMakeVisible (captionLabel);

    // Made last, once the slider is configured; the attachment then sets the slider's range and
    // value from the parameter.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);
}

LabeledKnob::~LabeledKnob() = default;

void LabeledKnob::styleCaption()
{
    const auto& theme = mutableTheme();
    captionLabel.setFont (monoFont (theme.labelSize, true));
    captionLabel.setColour (juce::Label::textColourId, theme.textMuted);
}

void LabeledKnob::lookAndFeelChanged()
{
    styleCaption();
}

void LabeledKnob::parentHierarchyChanged()
{
    // Makes the slider build its value box again from the look-and-feel now in force.
    sendLookAndFeelChange();
}

void LabeledKnob::resized()
{
    auto bounds = getLocalBounds();
    captionLabel.setBounds (bounds.removeFromTop (captionHeight));
    slider.setBounds (bounds);
}

} // namespace zuv::ui
