#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zuv::ui
{

/** A caption over a rotary knob with an editable value box, bound to one
    parameter of a parameter tree through a standard slider attachment.

    The knob is drawn by the look-and-feel in force (the editor installs
    ZuvLookAndFeel); the caption keeps the theme's font and colour whatever the
    look-and-feel. Message thread only.
*/
class LabeledKnob : public juce::Component
{
public:
    /** Binds to `parameterID` of `state`, which is also its component ID;
        an unknown ID binds nothing and the knob turns over the slider's
        default range. */
    LabeledKnob (juce::AudioProcessorValueTreeState& state,
                 const juce::String& parameterID,
                 const juce::String& caption);
    ~LabeledKnob() override;

    void lookAndFeelChanged() override;
    void resized() override;

    /** Takes on the look-and-feel that comes with a new parent. JUCE tells a
        component when its look-and-feel is replaced, not when it is added to
        a parent that has another one; the slider's value box keeps the
        colours it was made with until it is told. */
    void parentHierarchyChanged() override;

private:
    void styleCaption();

    juce::Slider slider;
    juce::Label captionLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};

} // namespace zuv::ui
