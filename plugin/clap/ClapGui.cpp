/*
 * Connects CLAP's gui and timer-support extensions to each instance's ClapGui: the static C tables
 * look the instance up through ClapPlugin::of and forward every call. create builds the
 * EmbeddedEditor and, on Linux and BSD, first registers a host timer and a HostDrivenMessageLoop
 * that onTimer pumps; destroy tears both down and also runs from the destructor. setParent, show,
 * hide, getSize and setSize return false until create has made a view. setScale keeps the scale it
 * accepts, so a view created later starts at it.
 */
#include "plugin/clap/ClapGui.h"

#include "plugin/clap/ClapPlugin.h"

#include <cstring>
#include <thread>

namespace
{
    /** How often the host's timer dispatches JUCE's messages (the meters repaint every 33 ms). */
    constexpr std::uint32_t timerPeriodMs = 15;

    // Every table entry reaches the instance's ClapGui through this lookup from the C plugin
    // pointer.
    ClapGui& gui (const clap_plugin_t* p) { return ClapPlugin::of (p).getGui(); }
}

const clap_plugin_gui_t ClapGui::extension {
    [] (const clap_plugin_t* p, const char* api, bool isFloating) { return gui (p).isApiSupported (api, isFloating); },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        // Null out-pointers fail; otherwise the platform's native API is preferred, always
        // embedded.
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = nativeApi();
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating) { return gui (p).create (api, isFloating); },
    [] (const clap_plugin_t* p) { gui (p).destroy(); },
    [] (const clap_plugin_t* p, double scale) { return gui (p).setScale (scale); },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    { return width != nullptr && height != nullptr && gui (p).getSize (*width, *height); },
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { return gui (p).setSize (width, height); },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && gui (p).setParent (*window); },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return gui (p).show(); },
    [] (const clap_plugin_t* p) { return gui (p).hide(); }
};

const clap_plugin_timer_support_t ClapGui::timerExtension {
    [] (const clap_plugin_t* p, clap_id timer) { gui (p).onTimer (timer); }
};

ClapGui::ClapGui (ClapPlugin& ownerIn, juce::AudioProcessor& processorIn)
    : owner (ownerIn), processor (processorIn)
{
}

ClapGui::~ClapGui()
{
    // destroy checks each piece, so running it again after the host's own destroy call does
    // nothing more.
    destroy();
}

const char* ClapGui::nativeApi() noexcept
{
   #if JUCE_MAC
    return CLAP_WINDOW_API_COCOA;
   #elif JUCE_WINDOWS
    return CLAP_WINDOW_API_WIN32;
   #else
    return CLAP_WINDOW_API_X11;
   #endif
}

bool ClapGui::isApiSupported (const char* api, bool isFloating) const noexcept
{
    // Only the platform's own window API, embedded, is accepted; a null API is refused.
    return api != nullptr && ! isFloating && std::strcmp (api, nativeApi()) == 0;
}

bool ClapGui::create (const char* api, bool isFloating)
{
    // A second create while a view exists fails, so each instance has at most one editor.
    if (view != nullptr || ! isApiSupported (api, isFloating))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // The host's timer drives JUCE's messages on its main thread.
    const auto* timers = owner.hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);

    // With no host timer nothing would dispatch JUCE's messages, so the editor is refused; the id
    // is reset so destroy never unregisters one the host did not give.
    if (timers == nullptr || timers->register_timer == nullptr
        || ! timers->register_timer (&owner.getHost(), timerPeriodMs, &timer))
    {
        timer = CLAP_INVALID_ID;
        return false;
    }

    // The loop exists before the editor is built and, in destroy, is reset only after the view.
    loop = std::make_unique<HostDrivenMessageLoop>();
   #endif

    view = std::make_unique<EmbeddedEditor> (processor);
    // A scale the host set before create applies to the new view.
    view->setScale (scale);
    // ClapPlugin compares edits' threads with this id to tell the editor's parameter changes from
    // the host's.
    owner.setEditorThread (std::this_thread::get_id());
    return true;
}

void ClapGui::destroy()
{
    // Cleared before the view goes, so changes made during teardown are not sent to the host as
    // the editor's.
    owner.setEditorThread ({});
    view.reset();
    loop.reset();

    // Only a timer that create registered is unregistered.
    if (timer != CLAP_INVALID_ID)
    {
        if (const auto* timers = owner.hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT))
            if (timers->unregister_timer != nullptr)
                timers->unregister_timer (&owner.getHost(), timer);

        timer = CLAP_INVALID_ID;
    }
}

bool ClapGui::setScale (double hostScale)
{
   #if JUCE_LINUX || JUCE_BSD
    // A scale that scaleFor rejects returns false and leaves the previous scale in place.
    const auto newScale = EmbeddedEditor::scaleFor (hostScale);

    if (! newScale.has_value())
        return false;

    scale = *newScale;

    if (view != nullptr)
    {
        const auto size = view->setScale (scale);

        // Once shown, the host learns of the new size from the plug-in.
        if (const auto* hostGui = owner.hostExtension<clap_host_gui_t> (CLAP_EXT_GUI))
            if (hostGui->request_resize != nullptr && view->getWindow() != nullptr)
                hostGui->request_resize (&owner.getHost(), static_cast<std::uint32_t> (size.getWidth()),
                                         static_cast<std::uint32_t> (size.getHeight()));
    }

    return true;
   #else
    // The system scales the editor's window by itself.
    juce::ignoreUnused (hostScale);
    return false;
   #endif
}

bool ClapGui::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (view == nullptr)
        return false;

    // The size reported is the window's bounds, so it already includes the scale.
    const auto bounds = view->getWindowBounds();
    width = static_cast<std::uint32_t> (bounds.getWidth());
    height = static_cast<std::uint32_t> (bounds.getHeight());
    return true;
}

bool ClapGui::setSize (std::uint32_t width, std::uint32_t height) const
{
    // A fixed size: only the one it has.
    std::uint32_t w = 0, h = 0;
    // Only the current size is accepted: with a 600 by 400 window, set_size (600, 400) succeeds
    // and (601, 400) fails; with no view every size fails.
    return getSize (w, h) && w == width && h == height;
}

bool ClapGui::setParent (const clap_window_t& window)
{
    // A window of another API, or one given before create, is refused.
    if (view == nullptr || window.api == nullptr || std::strcmp (window.api, nativeApi()) != 0)
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // An X11 window is an integer id, carried to attachTo as a pointer through uintptr_t.
    view->attachTo (reinterpret_cast<void*> (static_cast<std::uintptr_t> (window.x11)));
   #else
    view->attachTo (window.ptr);
   #endif
    return true;
}

bool ClapGui::show()
{
    if (view == nullptr)
        return false;

    view->setShowing (true);
    return true;
}

bool ClapGui::hide()
{
    if (view == nullptr)
        return false;

    view->setShowing (false);
    return true;
}

void ClapGui::onTimer (clap_id id) noexcept
{
    // Ticks of other timers, and ticks arriving after destroy, do nothing.
    if (id == timer && loop != nullptr)
        loop->dispatchPendingMessages();
}
