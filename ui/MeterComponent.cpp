/*
 * Draws a vertical bar meter for one field of a shared MeterLevels. A timer is started in the
 * constructor and stopped in the destructor. Each tick turns the reading into a 0..1 proportion,
 * applies the ballistics to displayValue and asks for a repaint. paint uses only displayValue,
 * drawing the label strip, the trough and a bar coloured by kind and level.
 */
#include "ui/MeterComponent.h"

#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <cmath>

namespace zuv::ui
{

namespace
{
    constexpr int refreshIntervalMs = 33;      // about 30 ticks per second
    constexpr float floorDb = -60.0f;          // bottom of the level scale
    constexpr float fullScaleReductionDb = 18.0f;
    constexpr float fallCoefficient = 0.2f;    // share of the gap closed per tick when falling
    constexpr float dangerThreshold = 0.92f;   // about -4.8 dBFS
    constexpr int labelStripHeight = 15;       // px
    constexpr float barInset = 2.0f;           // px
    constexpr float cornerSize = 3.0f;         // px
}

MeterComponent::MeterComponent (const MeterLevels& levelsToShow, Kind kindToShow, const juce::String& labelText)
    : levels (levelsToShow), kind (kindToShow), label (labelText)
{
    startTimer (refreshIntervalMs);
}

MeterComponent::~MeterComponent()
{
    stopTimer();
}

void MeterComponent::timerCallback()
{
    float proportion = 0.0f;

    if (kind == Kind::gainReduction)
    {
        // Linear in dB: 9 dB of reduction over the 18 dB full scale gives 0.5, and more than 18 dB
        // is clamped to 1 below.
        proportion = levels.gainReductionDb.load (std::memory_order_relaxed) / fullScaleReductionDb;
    }
    else
    {
        const auto peak = (kind == Kind::input ? levels.inputPeak : levels.outputPeak).load (std::memory_order_relaxed);

        // The linear peak becomes dBFS floored at -60. A peak of 0.1 is -20 dB, giving (-20 + 60)
        // / 60 ≈ 0.667. A zero or negative peak leaves the proportion at 0, so log10 never sees
        // it.
        if (peak > 0.0f)
            proportion = (juce::jmax (20.0f * std::log10 (peak), floorDb) - floorDb) / -floorDb;
    }

    // NaN fails both comparisons of jlimit's ordering, so catch it explicitly.
    const auto target = std::isnan (proportion) ? 0.0f : juce::jlimit (0.0f, 1.0f, proportion);

    // Falling from 0.8 toward 0.2, the next value is 0.8 + (0.2 - 0.8) * 0.2 = 0.68, then 0.584,
    // and so on.
    if (displayValue < target)
        displayValue = target;
    else
        displayValue += (target - displayValue) * fallCoefficient;

    repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& theme = mutableTheme();

    auto bounds = getLocalBounds();
    // The label strip is cut off before the trough is sized, so the bar only uses the height above
    // it.
    const auto strip = bounds.removeFromBottom (labelStripHeight);

    g.setColour (theme.textDim);
    g.setFont (monoFont (theme.smallSize, true));
    g.drawText (label, strip, juce::Justification::centred, true);

    const auto barWidth = juce::jmax (0.0f, (float) bounds.getWidth() - 2.0f * barInset);
    const auto barHeight = juce::jmax (0.0f, (float) bounds.getHeight() - 2.0f * barInset);
    const juce::Rectangle<float> trough (barInset, barInset, barWidth, barHeight);

    g.setColour (theme.track);
    g.fillRoundedRectangle (trough, cornerSize);

    const auto levelHeight = juce::jmax (0.0f, displayValue * barHeight);
    // The bar grows up from the trough's bottom edge; at displayValue 0 it has zero height.
    const auto bar = trough.withTop (barInset + barHeight - levelHeight);

    juce::Colour colour;

    if (kind == Kind::gainReduction)
        colour = theme.accentDim;
    else if (displayValue > dangerThreshold)
        colour = theme.danger;
    else
        colour = kind == Kind::input ? theme.secondary : theme.accent;

    g.setColour (colour);
    g.fillRoundedRectangle (bar, cornerSize);
}

} // namespace zuv::ui
