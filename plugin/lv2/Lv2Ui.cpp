#include "plugin/lv2/Lv2Ui.h"

#include "plugin/MeterLevels.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SameBits.h"
#include "plugin/lv2/Lv2Features.h"
#include "plugin/lv2/Lv2PortParameters.h"

#include <cmath>

std::unique_ptr<Lv2Ui> Lv2Ui::create (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                      const LV2_Feature* const* features)
{
    auto* parent = Lv2Features::find<void*> (features, LV2_UI__parent);

    if (parent == nullptr || write == nullptr || widget == nullptr)
        return {};

    std::unique_ptr<Lv2Ui> ui (new Lv2Ui (write, controller, parent,
                                          Lv2Features::find<const LV2UI_Touch*> (features, LV2_UI__touch),
                                          Lv2Features::find<const LV2UI_Resize*> (features, LV2_UI__resize)));
    *widget = ui->getWindowHandle();
    return ui;
}

Lv2Ui::Lv2Ui (LV2UI_Write_Function write, LV2UI_Controller controllerIn, void* parent,
              const LV2UI_Touch* touchIn, const LV2UI_Resize* resize)
    : writeFunction (write), controller (controllerIn), touch (touchIn),
      processor (createPluginFilter())
{
    if (auto* knar = dynamic_cast<KnarProcessor*> (processor.get()))
        meterLevels = &knar->meterLevels;

    parameters = Lv2Ports::parametersOf (*processor);

    processor->addListener (this);
    editor.reset (processor->createEditorIfNeeded());

    setSize (width, height);
    setOpaque (true);

    if (editor != nullptr)
        addAndMakeVisible (*editor);

    // Embedded in the host's window, as a child X window of the one it gives.
    setVisible (false);
    addToDesktop (0, parent);
    setVisible (true);

    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, width, height);
}

Lv2Ui::~Lv2Ui()
{
    processor->removeListener (this);

    if (editor != nullptr)
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    removeFromDesktop();
}

std::uint32_t Lv2Ui::portOf (int index) const noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] != nullptr && parameters[i]->getParameterIndex() == index)
            return Lv2Ports::firstParameter + static_cast<std::uint32_t> (i);

    return Lv2Ports::count;
}

void Lv2Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    const auto port = portOf (index);

    if (settingFromHost || port == Lv2Ports::count)
        return;

    const auto* parameter = parameters[port - Lv2Ports::firstParameter];
    auto value = parameter->convertFrom0to1 (newValue);

    // The enabled switch is the bypass parameter, inverted.
    if (port == Lv2Ports::enabled)
        value = value > 0.5f ? 0.0f : 1.0f;

    writeFunction (controller, port, sizeof (float), 0, &value);
}

void Lv2Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    const auto port = portOf (index);

    if (touch != nullptr && port != Lv2Ports::count)
        touch->touch (touch->handle, port, true);
}

void Lv2Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    const auto port = portOf (index);

    if (touch != nullptr && port != Lv2Ports::count)
        touch->touch (touch->handle, port, false);
}

void Lv2Ui::portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data)
{
    // Control ports' values come as plain floats (format 0).
    if (format != 0 || size != sizeof (float) || data == nullptr)
        return;

    const auto value = *static_cast<const float*> (data);

    if (! std::isfinite (value))
        return;

    if (port >= Lv2Ports::firstParameter && port <= Lv2Ports::enabled)
    {
        auto* parameter = parameters[port - Lv2Ports::firstParameter];

        if (parameter == nullptr)
            return;

        const auto plain = port == Lv2Ports::enabled ? (value > 0.5f ? 0.0f : 1.0f) : value;
        const auto normalised = parameter->convertTo0to1 (plain);

        if (! sameBits (normalised, parameter->getValue()))
        {
            const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
            parameter->setValueNotifyingHost (normalised);
        }

        return;
    }

    if (meterLevels == nullptr)
        return;

    if (port == Lv2Ports::inputPeak)
        meterLevels->inputPeak.store (value, std::memory_order_relaxed);
    else if (port == Lv2Ports::gainReduction)
        meterLevels->gainReductionDb.store (value, std::memory_order_relaxed);
    else if (port == Lv2Ports::outputPeak)
        meterLevels->outputPeak.store (value, std::memory_order_relaxed);
}

int Lv2Ui::idle()
{
    loop.dispatchPendingMessages();
    return 0;
}
