#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/EmbeddedEditor.h"
#include "plugin/HostDrivenMessageLoop.h"
#include "plugin/lv2/Lv2Ports.h"

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <memory>
#include <optional>

struct MeterLevels;

/** The plug-in's editor as an LV2 UI (an X11 UI embedded in the host's
    window). It talks to the plug-in only through the host, as LV2 means UIs to:
    the editor works on a processor of the UI's own, which never processes
    audio; each change of one of its parameters (a knob, the bypass button, a
    program from the preset selector) goes to the host as a write to the
    parameter's control port, inside a touch gesture where the host offers
    them; each control-port value the host sends (automation, its presets, its
    own controls) is set on that processor, and the meter ports' values go to
    the editor's meters. So it works the same where the host runs the UI in
    another process or gives it an instance of its own.

    The editor is drawn at the host's interface scale (EmbeddedEditor), which
    the host gives as ui:scaleFactor among the options it passes at
    instantiation or sets later through the options interface; without the
    option, 1.

    Threads: everything on the host's UI thread, which JUCE takes as its
    message thread while the UI lives (the host's idle calls dispatch JUCE's
    messages).
*/
class Lv2Ui : private juce::AudioProcessorListener
{
public:
    /** Gives nullptr when the host gives no window to embed in (ui:parent). */
    static std::unique_ptr<Lv2Ui> create (LV2UI_Write_Function, LV2UI_Controller, LV2UI_Widget* widget,
                                          const LV2_Feature* const* features);

    ~Lv2Ui() override;

    /** A port's value from the host: a parameter's or a meter's. */
    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data);

    /** The host's idle call: dispatches JUCE's messages (painting, timers, input). */
    int idle();

    /** The options interface: the host asks for the scale the editor is drawn
        at, or sets another (other options are left alone). */
    std::uint32_t getOptions (LV2_Options_Option* options);
    std::uint32_t setOptions (const LV2_Options_Option* options);

private:
    Lv2Ui (LV2UI_Write_Function, LV2UI_Controller, void* parent, const LV2_URID_Map*,
           const LV2UI_Touch*, const LV2UI_Resize*, const LV2_Options_Option*);

    /** Draws the editor at `newScale` in a window of its size, which the host is asked for. */
    void applyScale (float newScale);

    /** Whether a host's option is the interface scale, for this instance. */
    bool isScaleOption (const LV2_Options_Option&) const noexcept;

    /** The scale a host's option gives, if it is ui:scaleFactor and holds a usable number. */
    std::optional<float> scaleIn (const LV2_Options_Option&) const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    /** The control port of the processor's parameter `index`, or Lv2Ports::count. */
    std::uint32_t portOf (int index) const noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    HostDrivenMessageLoop loop;   // before the rest, which is made and destroyed on the message thread

    LV2UI_Write_Function writeFunction;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    const LV2UI_Resize* resize;

    LV2_URID_Map map {};      // the host's, when it gives one
    LV2_URID uridScaleFactor = 0, uridFloat = 0;
    float scale = 1.0f;       // as the options interface reports it

    std::unique_ptr<juce::AudioProcessor> processor;
    MeterLevels* meterLevels = nullptr;
    std::array<juce::RangedAudioParameter*, Lv2Ports::numParameterPorts> parameters {};   // by port, from firstParameter
    std::unique_ptr<EmbeddedEditor> view;

    bool settingFromHost = false;   // while a host's value is being set: not sent back

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2Ui)
};
