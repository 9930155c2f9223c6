/*
 * Builds the LV2 UI around a processor of its own and keeps that processor and the host in step.
 * Editor-side parameter changes and gestures reach audioProcessorParameterChanged and the gesture
 * callbacks, which map the parameter to its control port through portOf and call the host's write
 * and touch functions. Host-side values enter through portEvent: parameter ports are set on the
 * processor with settingFromHost raised so they are not echoed back, and meter ports are stored
 * into MeterLevels. The interface scale is read once at construction and later through getOptions
 * and setOptions, and every change goes through applyScale.
 */
#include "plugin/lv2/Lv2Ui.h"

#include "plugin/MeterLevels.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SameBits.h"
#include "plugin/lv2/Lv2Options.h"
#include "plugin/lv2/Lv2PortParameters.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>

#include <cmath>

// Only the parent window, the write function and the widget slot are required; the map, touch,
// resize and options features may each be absent, and the constructor copes with a null for any of
// them.
std::unique_ptr<Lv2Ui> Lv2Ui::create (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                      const LV2_Feature* const* features)
{
    auto* parent = lv2_features_data (features, LV2_UI__parent);

    if (parent == nullptr || write == nullptr || widget == nullptr)
        return {};

    std::unique_ptr<Lv2Ui> ui (new Lv2Ui (write, controller, parent,
                                          static_cast<const LV2_URID_Map*> (lv2_features_data (features, LV2_URID__map)),
                                          static_cast<const LV2UI_Touch*> (lv2_features_data (features, LV2_UI__touch)),
                                          static_cast<const LV2UI_Resize*> (lv2_features_data (features, LV2_UI__resize)),
                                          static_cast<const LV2_Options_Option*> (lv2_features_data (features, LV2_OPTIONS__options))));
    *widget = ui->view->getWindow();
    return ui;
}

Lv2Ui::Lv2Ui (LV2UI_Write_Function write, LV2UI_Controller controllerIn, void* parent, const LV2_URID_Map* hostMap,
              const LV2UI_Touch* touchIn, const LV2UI_Resize* resizeIn, const LV2_Options_Option* options)
    : writeFunction (write), controller (controllerIn), touch (touchIn), resize (resizeIn),
      processor (createPluginFilter())
{
    // Without the host's map both URIDs stay 0, so isScaleOption never matches and the scale stays
    // 1.
    if (hostMap != nullptr)
    {
        map = *hostMap;
        uridScaleFactor = map.map (map.handle, LV2_UI__scaleFactor);
        uridFloat = map.map (map.handle, LV2_ATOM__Float);

        if (const auto* option = Lv2Options::find (options, uridScaleFactor))
            scale = scaleIn (*option).value_or (1.0f);
    }

    // Only a KnarProcessor has meters; with any other processor meterLevels stays null and
    // portEvent drops meter port values.
    if (auto* knar = dynamic_cast<KnarProcessor*> (processor.get()))
        meterLevels = &knar->meterLevels;

    // The array is indexed by port minus firstParameter, and an entry can be null; portOf and
    // portEvent both skip null entries.
    parameters = Lv2Ports::parametersOf (*processor);

    processor->addListener (this);

    view = std::make_unique<EmbeddedEditor> (*processor);
    view->attachTo (parent);
    applyScale (scale);
}

Lv2Ui::~Lv2Ui()
{
    // Parameter callbacks stop before the editor is torn down; the processor and the message loop
    // go later, as members destroyed in reverse order of declaration.
    processor->removeListener (this);
    view.reset();
}

void Lv2Ui::applyScale (float newScale)
{
    // Stored before resizing, so getOptions reports the new scale even when the host offers no
    // resize feature.
    scale = newScale;
    const auto size = view->setScale (scale);

    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, size.getWidth(), size.getHeight());
}

bool Lv2Ui::isScaleOption (const LV2_Options_Option& option) const noexcept
{
    // A zero URID means no map was given, and matching it would accept options with a zero key;
    // only instance-wide options (subject 0) are taken.
    return uridScaleFactor != 0 && option.key == uridScaleFactor && option.context == LV2_OPTIONS_INSTANCE
        && option.subject == 0;
}

std::optional<float> Lv2Ui::scaleIn (const LV2_Options_Option& option) const
{
    if (! isScaleOption (option) || option.value == nullptr)
        return {};

    if (const auto value = Lv2Options::read (option, map).value())
        return EmbeddedEditor::scaleFor (*value);

    return {};
}

// The list ends at an entry whose key is 0 and whose value is null. Each unknown key adds BAD_KEY
// to the status but the remaining entries are still answered. The value handed out points at the
// scale member, so it stays valid only as long as this UI exists.
std::uint32_t Lv2Ui::getOptions (LV2_Options_Option* options)
{
    std::uint32_t status = LV2_OPTIONS_SUCCESS;

    for (auto* o = options; o != nullptr && (o->key != 0 || o->value != nullptr); ++o)
    {
        if (! isScaleOption (*o))
        {
            status |= LV2_OPTIONS_ERR_BAD_KEY;
            continue;
        }

        o->type = uridFloat;
        o->size = sizeof (float);
        o->value = &scale;
    }

    return status;
}

std::uint32_t Lv2Ui::setOptions (const LV2_Options_Option* options)
{
    std::uint32_t status = LV2_OPTIONS_SUCCESS;

    for (auto* o = options; o != nullptr && (o->key != 0 || o->value != nullptr); ++o)
    {
        if (! isScaleOption (*o))
        {
            status |= LV2_OPTIONS_ERR_BAD_KEY;
            continue;
        }

        // A scale with the same bits as the current one is skipped, so repeating an option causes
        // no redraw or resize request; a scale option that cannot be read adds BAD_VALUE.
        if (const auto newScale = scaleIn (*o))
        {
            if (! sameBits (*newScale, scale))
                applyScale (*newScale);
        }
        else
        {
            status |= LV2_OPTIONS_ERR_BAD_VALUE;
        }
    }

    return status;
}

std::uint32_t Lv2Ui::portOf (int index) const noexcept
{
    // Linear search; a match at array position i gives port firstParameter + i, and
    // Lv2Ports::count is the not-found answer.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] != nullptr && parameters[i]->getParameterIndex() == index)
            return Lv2Ports::firstParameter + static_cast<std::uint32_t> (i);

    return Lv2Ports::count;
}

void Lv2Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    const auto port = portOf (index);

    // Set while portEvent applies a host value, so the host's own value is not written back to it.
    if (settingFromHost || port == Lv2Ports::count)
        return;

    // Non-null, because portOf matches only non-null entries. JUCE reports newValue normalised to
    // 0..1; it is converted to the parameter's plain range and then to the port's value.
    const auto* parameter = parameters[port - Lv2Ports::firstParameter];
    const auto value = Lv2Ports::portValueOf (port, parameter->convertFrom0to1 (newValue));
    // Format 0 means a plain float for a control port, the same form portEvent accepts.
    writeFunction (controller, port, sizeof (float), 0, &value);
}

void Lv2Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    const auto port = portOf (index);

    // Gestures are reported only when the host offers the touch feature and the parameter has a
    // port.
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

    // Ports firstParameter through enabled are parameter ports; all other ports are treated as
    // meters.
    if (port >= Lv2Ports::firstParameter && port <= Lv2Ports::enabled)
    {
        auto* parameter = parameters[port - Lv2Ports::firstParameter];

        if (parameter == nullptr)
            return;

        const auto normalised = parameter->convertTo0to1 (Lv2Ports::plainValueOf (port, value));

        // An unchanged value is not set again. ScopedValueSetter puts settingFromHost back to its
        // old value when the block ends, after the listener callback has returned early.
        if (! sameBits (normalised, parameter->getValue()))
        {
            const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
            parameter->setValueNotifyingHost (normalised);
        }

        return;
    }

    if (meterLevels == nullptr)
        return;

    // Relaxed stores are enough because each meter value stands alone, with no other data ordered
    // around it.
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
    // Under the LV2 idle interface, 0 tells the host the UI is still open.
    return 0;
}
