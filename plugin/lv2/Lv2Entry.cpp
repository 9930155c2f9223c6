// The LV2 plug-in's and its UI's entry points: each call of the host goes to
// the instance (Lv2Plugin, Lv2Ui) it names.

#include "plugin/lv2/Lv2Plugin.h"
#include "plugin/lv2/Lv2Ui.h"
#include "plugin/lv2/Lv2Uris.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
    // Each handle is the raw pointer that create() released; the host holds it until cleanup,
    // which deletes it through these casts.
    Lv2Plugin& plugin (LV2_Handle handle) { return *static_cast<Lv2Plugin*> (handle); }
    Lv2Ui& ui (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

    // The flags and features of the state calls are ignored; both calls go straight to the
    // instance's save and restore.
    const LV2_State_Interface stateInterface {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return plugin (h).save (store, sh); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return plugin (h).restore (retrieve, sh); }
    };

    // The fields follow LV2_Descriptor's order: URI, instantiate, connect_port, activate, run,
    // deactivate, cleanup and extension_data. instantiate gives nullptr when create() refuses, so
    // the host sees a failed instantiation. Only the state interface is offered as extension data.
    const LV2_Descriptor pluginDescriptor {
        Lv2Uris::plugin,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return Lv2Plugin::create (sampleRate, features).release(); },
        [] (LV2_Handle h, uint32_t port, void* data) { plugin (h).connect (port, data); },
        [] (LV2_Handle h) { plugin (h).activate(); },
        [] (LV2_Handle h, uint32_t numFrames) { plugin (h).run (numFrames); },
        [] (LV2_Handle h) { plugin (h).deactivate(); },
        [] (LV2_Handle h) { delete &plugin (h); },
        [] (const char* uri) -> const void*
        { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; }
    };

    // The UI's idle() result is passed straight back; under the LV2 idle interface a nonzero
    // result tells the host the UI has closed.
    const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h) { return ui (h).idle(); } };

    // The host's options for the UI (its interface scale), asked and set while it is open.
    const LV2_Options_Interface uiOptionsInterface {
        [] (LV2_Handle h, LV2_Options_Option* options) { return ui (h).getOptions (options); },
        [] (LV2_Handle h, const LV2_Options_Option* options) { return ui (h).setOptions (options); }
    };

    // The bundle path and the plug-in URI the host passes are ignored; the write function,
    // controller, widget slot and features go to Lv2Ui::create.
    const LV2UI_Descriptor uiDescriptor {
        Lv2Uris::ui,
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        { return Lv2Ui::create (write, controller, widget, features).release(); },
        [] (LV2UI_Handle h) { delete &ui (h); },
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* data)
        { ui (h).portEvent (port, size, format, data); },
        [] (const char* uri) -> const void*
        {
            // Only the idle and options interfaces are offered; any other URI gives nullptr.
            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idleInterface;

            return std::strcmp (uri, LV2_OPTIONS__interface) == 0 ? &uiOptionsInterface : nullptr;
        }
    };
}

extern "C"
{
    // The library holds one plug-in and one UI, each at index 0, so a host enumerating by index
    // stops at 1.
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        return index == 0 ? &pluginDescriptor : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        return index == 0 ? &uiDescriptor : nullptr;
    }
}
