/*
 * Builds the compressor's panel. It has six knobs and a bypass button bound to parameters, a
 * preset list that drives the processor's program, and three meters reading the processor's meter
 * levels. The constructor sets the look and feel before adding any child and fills the preset
 * list. It sets the size last, which lays the children out through resized(). paint draws the
 * background, a glow and the header text behind the children.
 */
#include "plugin/PluginEditor.h"

#include "plugin/Params.h"
#include "plugin/Presets.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

namespace
{
    constexpr int editorWidth = 760;
    constexpr int editorHeight = 430;
}

KnarEditor::KnarEditor (KnarProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      inMeter (p.meterLevels, zuv::ui::MeterComponent::Kind::input, "IN"),
      grMeter (p.meterLevels, zuv::ui::MeterComponent::Kind::gainReduction, "GR"),
      outMeter (p.meterLevels, zuv::ui::MeterComponent::Kind::output, "OUT")
{
    // Set before any child is added, so children without their own look and feel draw with this
    // one.
    setLookAndFeel (&lookAndFeel);

    auto& state = processorRef.apvts;
    thresholdKnob = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::threshold, "THRESH");
    ratioKnob     = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::ratio, "RATIO");
    attackKnob    = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::attack, "ATTACK");
    releaseKnob   = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::release, "RELEASE");
    makeupKnob    = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::makeup, "MAKEUP");
    mixKnob       = std::make_unique<zuv::ui::LabeledKnob> (state, Params::ID::mix, "MIX");

    for (auto* knob : { thresholdKnob.get(), ratioKnob.get(), attackKnob.get(),
                        releaseKnob.get(), makeupKnob.get(), mixKnob.get() })
        addAndMakeVisible (knob);

    // Component IDs name the controls for hosts' tests (`knar info --json`):
    // a control bound to a parameter by the parameter's ID.
    presetBox.setComponentID ("presets");
    bypassButton.setComponentID (Params::ID::bypass);
    inMeter.setComponentID ("inputMeter");
    grMeter.setComponentID ("gainReductionMeter");
    outMeter.setComponentID ("outputMeter");

    addAndMakeVisible (presetBox);

    presetBox.clear (juce::dontSendNotification);
    const auto& presets = Presets::getFactoryPresets();

    // ComboBox item IDs must be nonzero, so preset i gets ID i + 1, and onChange subtracts the 1
    // again.
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, (int) i + 1);

    // dontSendNotification keeps this from calling setCurrentProgram again; program 0 selects ID
    // 1.
    presetBox.setSelectedId (processorRef.getCurrentProgram() + 1, juce::dontSendNotification);

    // The selector only drives the program; the knobs follow the parameters.
    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();

        // ID 0 means no item is selected and changes nothing.
        if (id >= 1)
            processorRef.setCurrentProgram (id - 1);
    };

    // Clicking flips the state, so the button acts as the on/off switch that the attachment maps
    // to bypass.
    bypassButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, Params::ID::bypass, bypassButton);

    addAndMakeVisible (inMeter);
    addAndMakeVisible (grMeter);
    addAndMakeVisible (outMeter);

    // Done last, once every child exists, because setting the size runs resized().
    setSize (editorWidth, editorHeight);
}

KnarEditor::~KnarEditor()
{
    // Detach before the children go, so none of them is left pointing at it.
    setLookAndFeel (nullptr);
}

void KnarEditor::paint (juce::Graphics& g)
{
    const auto& theme = zuv::ui::mutableTheme();
    const auto width = (float) getWidth();

    g.fillAll (theme.background);

    // A warm glow behind the threshold knob: radius 210 px around (width / 2, 150).
    g.setGradientFill (juce::ColourGradient (theme.accentDim.withAlpha ((juce::uint8) 0x24), width * 0.5f, 150.0f,
                                             theme.background.withAlpha ((juce::uint8) 0x00), width * 0.5f, 360.0f,
                                             true));
    // Past the glow's radius the gradient keeps its transparent end colour, so the rest of the
    // panel shows plain background.
    g.fillRect (getLocalBounds());

    const auto smallHeaderSize = theme.smallSize + 1.0f;

    g.setColour (theme.accent);
    g.setFont (zuv::ui::monoFont (smallHeaderSize, true));
    g.drawText ("ZUV", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (theme.text);
    g.setFont (zuv::ui::sansFont (theme.titleSize, true));
    g.drawText ("KNAR", juce::Rectangle<float> (20.0f, 28.0f, 360.0f, 30.0f), juce::Justification::left, true);

    g.setColour (theme.textDim);
    g.setFont (zuv::ui::sansFont (smallHeaderSize, false));
    g.drawText ("Character compressor", juce::Rectangle<float> (20.0f, 58.0f, 360.0f, 16.0f),
                juce::Justification::left, true);
}

void KnarEditor::resized()
{
    // At 760 x 430 the 18 px margin leaves 724 x 394; after the 56 px header and 6 px gap, 332 px
    // of height remain.
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (56);
    area.removeFromTop (6);
    // The header's left 230 px stay free for the painted titles; the button then the preset box
    // take its right end.
    header.removeFromLeft (230);

    bypassButton.setBounds (header.removeFromRight (92).reduced (4, 12));
    presetBox.setBounds (header.removeFromRight (150).reduced (4, 14));

    // The 110 px column, 6 px in on each side, is 98 px wide, so the first two meters get 32 px
    // each and the output meter the remaining 34.
    auto meters = area.removeFromRight (110).reduced (6);
    const auto meterWidth = meters.getWidth() / 3;
    inMeter.setBounds (meters.removeFromLeft (meterWidth).reduced (4));
    grMeter.setBounds (meters.removeFromLeft (meterWidth).reduced (4));
    outMeter.setBounds (meters.reduced (4));

    area.removeFromRight (8);

    // The knob area is 606 px wide (724 − 110 − 8), so the 190 px threshold knob sits at x 226: 18
    // plus half of 416.
    const auto top = area.removeFromTop (190);
    thresholdKnob->setBounds (top.getX() + (top.getWidth() - 190) / 2, top.getY(), 190, top.getHeight());

    // The remaining 142 px row splits into five 121 px columns; the 1 px left over from 606 / 5
    // stays unused at the right.
    const auto column = area.getWidth() / 5;

    for (auto* knob : { ratioKnob.get(), attackKnob.get(), releaseKnob.get(), makeupKnob.get(), mixKnob.get() })
        knob->setBounds (area.removeFromLeft (column).reduced (6));
}
