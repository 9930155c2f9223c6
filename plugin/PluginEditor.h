#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/ZuvLookAndFeel.h"

/** The plugin window: a fixed 760 x 430 panel with the header, preset
    selector, bypass button, six knobs and three meters.

    Created and deleted by the framework on the message thread; the processor
    outlives it. Keeps no state of its own: controls follow the parameters
    through attachments, the meters poll the processor's meterLevels.
*/
class KnarEditor : public juce::AudioProcessorEditor
{
public:
    explicit KnarEditor (KnarProcessor&);
    ~KnarEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KnarProcessor& processorRef;

    // Declared before every child: built first, destroyed last.
    zuv::ui::ZuvLookAndFeel lookAndFeel;

    std::unique_ptr<zuv::ui::LabeledKnob> thresholdKnob;
    std::unique_ptr<zuv::ui::LabeledKnob> ratioKnob;
    std::unique_ptr<zuv::ui::LabeledKnob> attackKnob;
    std::unique_ptr<zuv::ui::LabeledKnob> releaseKnob;
    std::unique_ptr<zuv::ui::LabeledKnob> makeupKnob;
    std::unique_ptr<zuv::ui::LabeledKnob> mixKnob;

    juce::ComboBox presetBox;
    juce::TextButton bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    zuv::ui::MeterComponent inMeter;
    zuv::ui::MeterComponent grMeter;
    zuv::ui::MeterComponent outMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnarEditor)
};
