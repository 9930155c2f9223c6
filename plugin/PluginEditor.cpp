#include "plugin/PluginEditor.h"

KnarEditor::KnarEditor (KnarProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (760, 430);
}

KnarEditor::~KnarEditor() = default;

void KnarEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0e));
}

void KnarEditor::resized() {}
