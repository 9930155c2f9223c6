// JUCE's Linux message thread for plug-ins needs its X11 declarations, which
// juce_gui_basics declares only when asked to, before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/lv2/Lv2MessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_MAJOR_VERSION >= 8
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
using JuceMessageThread = juce::detail::MessageThread;
using JuceHostDrivenEventLoop = juce::detail::HostDrivenEventLoop;
#else
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
using JuceMessageThread = juce::MessageThread;
using JuceHostDrivenEventLoop = juce::HostDrivenEventLoop;
#endif

// While any Shared lives, the SharedResourcePointer keeps one JUCE message thread in the process;
// the first holder creates it and the last one destroys it. Hiding this type here keeps JUCE's
// Linux headers out of the header.
struct Lv2MessageThread::Shared
{
    juce::SharedResourcePointer<JuceMessageThread> thread;
};

Lv2MessageThread::Lv2MessageThread() : shared (std::make_unique<Shared>()) {}
Lv2MessageThread::~Lv2MessageThread() = default;

// The same sharing applies to the host-driven loop: one exists while any Lv2HostDrivenLoop lives.
struct Lv2HostDrivenLoop::Shared
{
    juce::SharedResourcePointer<JuceHostDrivenEventLoop> loop;
};

Lv2HostDrivenLoop::Lv2HostDrivenLoop() : shared (std::make_unique<Shared>()) {}
Lv2HostDrivenLoop::~Lv2HostDrivenLoop() = default;

void Lv2HostDrivenLoop::dispatchPendingMessages()
{
    // JUCE's pending events run on the calling thread, the one that idles the UI.
    shared->loop->processPendingEvents();
}
