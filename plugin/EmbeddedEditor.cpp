/*
 * Puts the processor's editor inside a host's window and sizes that window to the editor's bounds
 * times a scale. The constructor asks the processor for its editor and applies the starting scale.
 * setScale hands the scale to the editor as a drawing transform and resizes this component to
 * match. The destructor tells the processor its editor is going before deleting it.
 */
#include "plugin/EmbeddedEditor.h"

#include "ui/Theme.h"

#include <cmath>

EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& processorIn)
    : processor (processorIn), editor (processor.createEditorIfNeeded())
{
    setOpaque (true);

    if (editor != nullptr)
        addAndMakeVisible (*editor);

    // Gives the window a size from the editor's unscaled bounds before the host first asks for it.
    setScale (scale);
}

EmbeddedEditor::~EmbeddedEditor()
{
    if (editor != nullptr)
    {
        // The processor hears of the deletion first, so it does not keep pointing at a deleted
        // editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    if (isOnDesktop())
        removeFromDesktop();
}

void EmbeddedEditor::attachTo (void* parentWindow)
{
    // A child window of the one the host gives.
    setVisible (false);
    addToDesktop (0, parentWindow);
    setVisible (true);
}

void* EmbeddedEditor::getWindow() const
{
    return isOnDesktop() ? getWindowHandle() : nullptr;
}

std::optional<float> EmbeddedEditor::scaleFor (double hostScale) noexcept
{
    if (! std::isfinite (hostScale))
        return {};

    // A host scale of 0.5 gives 1.0, 4.0 gives 3.0, and 1.5 stays 1.5.
    return static_cast<float> (juce::jlimit (static_cast<double> (smallestScale), static_cast<double> (largestScale), hostScale));
}

juce::Rectangle<int> EmbeddedEditor::setScale (float newScale)
{
    scale = newScale;

    // The editor keeps its own size and is drawn scaled.
    if (editor != nullptr)
        editor->setScaleFactor (scale);

    const auto unscaled = editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>();
    // An editor of 760 x 430 at scale 1.25 gives a window of 950 x 538, with 537.5 rounded to 538;
    // with no editor the window is 0 x 0.
    setSize (juce::roundToInt (static_cast<float> (unscaled.getWidth()) * scale),
             juce::roundToInt (static_cast<float> (unscaled.getHeight()) * scale));
    repaint();
    return getLocalBounds();
}

void EmbeddedEditor::paint (juce::Graphics& g)
{
    // What the scaled editor leaves of the whole pixels around it.
    g.fillAll (zuv::ui::mutableTheme().background);
}
