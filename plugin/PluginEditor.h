#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"

/** The plugin window: 760 x 430. Message thread only. */
class KnarEditor : public juce::AudioProcessorEditor
{
public:
    explicit KnarEditor (KnarProcessor&);
    ~KnarEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KnarProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnarEditor)
};
