#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/EmbeddedEditor.h"
#include "plugin/HostDrivenMessageLoop.h"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/id.h>

#include <memory>

class ClapPlugin;

/** The plug-in's editor through CLAP's gui extension: embedded in a window of
    the host's (X11 on Linux; Cocoa and Win32 where the plug-in is built for
    them), never floating, at a fixed size. On Linux it is drawn at the scale
    the host sets (set_scale), as the LV2 UI follows ui:scaleFactor, and
    JUCE's messages (painting, timers, input) are dispatched from a timer of
    the host's (timer-support), the host's main thread being JUCE's message
    thread while the editor lives: a host without timers gets no editor there.
    On macOS and Windows the system scales the editor and runs JUCE's messages.

    The host's main thread, for every call.
*/
class ClapGui
{
public:
    ClapGui (ClapPlugin&, juce::AudioProcessor&);
    ~ClapGui();

    bool isApiSupported (const char* api, bool isFloating) const noexcept;
    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height) const;
    bool setParent (const clap_window_t&);
    bool show();
    bool hide();
    void onTimer (clap_id timer) noexcept;

    /** The platform's window API. */
    static const char* nativeApi() noexcept;

    /** The tables the plug-in hands the host for clap.gui and clap.timer-support. */
    static const clap_plugin_gui_t extension;
    static const clap_plugin_timer_support_t timerExtension;

private:
    ClapPlugin& owner;
    juce::AudioProcessor& processor;

    std::unique_ptr<HostDrivenMessageLoop> loop;   // while the editor lives (Linux); before the view
    std::unique_ptr<EmbeddedEditor> view;
    float scale = 1.0f;
    clap_id timer = CLAP_INVALID_ID;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapGui)
};
