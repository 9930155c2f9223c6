#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** The plugin's editor inside a window that a host gives (an X11 window on
    Linux), as the format entries that embed the editor themselves show it (the
    LV2 UI, the CLAP GUI). It is drawn at the host's interface scale: a window
    of the editor's size times the scale, rounded to whole pixels, into which
    the editor's vector drawing is scaled (text and knobs drawn at that size,
    not stretched). Inside a plug-in JUCE draws at scale 1 on Linux, whatever
    the desktop's setting, so the scale a host passes through its format is the
    only way the user's scale reaches the editor.

    Message thread (the host's UI thread, which drives JUCE's messages while the
    editor lives).
*/
class EmbeddedEditor : private juce::Component
{
public:
    /** Makes the processor's editor; it is shown once attached. */
    explicit EmbeddedEditor (juce::AudioProcessor&);
    ~EmbeddedEditor() override;

    bool hasEditor() const noexcept { return editor != nullptr; }

    /** Shows the editor inside the host's window (an X11 Window on Linux); once. */
    void attachTo (void* parentWindow);

    /** The window the editor is drawn in, once attached (an X11 Window on Linux). */
    void* getWindow() const;

    /** Draws the editor at `scale` (one that scaleFor() gave); the window's new size, px. */
    juce::Rectangle<int> setScale (float scale);

    float getScale() const noexcept { return scale; }

    /** The window's size at the current scale, px. */
    juce::Rectangle<int> getWindowBounds() const { return getLocalBounds(); }

    void setShowing (bool shouldShow) { setVisible (shouldShow); }

    /** The scales the editor is drawn at: a host's scale outside them is held to them. */
    static constexpr float smallestScale = 1.0f, largestScale = 3.0f;

    /** The scale for a host's interface scale: held to the range above;
        nothing for a value that is not a finite number. */
    static std::optional<float> scaleFor (double hostScale) noexcept;

private:
    void paint (juce::Graphics&) override;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedEditor)
};
