// JUCE's Linux message loop for plug-ins needs its X11 declarations, which
// juce_gui_basics declares only when asked to, before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/HostDrivenMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
using JuceHostDrivenEventLoop = juce::detail::HostDrivenEventLoop;
 #else
  #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
using JuceHostDrivenEventLoop = juce::HostDrivenEventLoop;
 #endif

struct HostDrivenMessageLoop::Shared
{
    juce::SharedResourcePointer<JuceHostDrivenEventLoop> loop;
};

void HostDrivenMessageLoop::dispatchPendingMessages()
{
    shared->loop->processPendingEvents();
}
#else
struct HostDrivenMessageLoop::Shared {};

void HostDrivenMessageLoop::dispatchPendingMessages() {}
#endif

HostDrivenMessageLoop::HostDrivenMessageLoop() : shared (std::make_unique<Shared>()) {}
HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;
