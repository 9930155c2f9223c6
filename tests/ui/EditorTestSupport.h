#pragma once

// In-process editor fixture: a processor, its editor, and ways to reach the
// editor's children as a user would (by position in the window).

#include "plugin/PluginEditor.h"
#include "tests/TestHelpers.h"
#include "tests/ui/EditorLandmarks.h"
#include "ui/MeterComponent.h"

namespace knar::test::ui
{

/** The first direct or indirect child of `parent` of type T. */
template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child))
            return match;

        if (auto* match = findChild<T> (*child))
            return match;
    }

    return nullptr;
}

class EditorTest : public ProcessorTest
{
protected:
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor->createEditor() };

    juce::Component& child (ChildIndex index) { return *editor->getChildComponent ((int) index); }
    juce::Slider& slider (ChildIndex knob) { return *findChild<juce::Slider> (child (knob)); }
    juce::ComboBox& selector() { return dynamic_cast<juce::ComboBox&> (child (presetBox)); }
    juce::TextButton& bypass() { return dynamic_cast<juce::TextButton&> (child (bypassButton)); }
    juce::Timer& meterTimer (ChildIndex meter) { return dynamic_cast<juce::Timer&> (child (meter)); }

    void tickMeters (int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            for (auto meter : { inMeter, grMeter, outMeter })
                meterTimer (meter).timerCallback();
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    void reopen()
    {
        editor.reset();
        editor.reset (processor->createEditor());
    }
};

} // namespace knar::test::ui
