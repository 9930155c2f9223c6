#pragma once

// JUCE's message loop for plug-ins on Linux, as its own plug-in clients use
// it: a thread of its own (MessageThread) or the host's UI thread driving it
// (HostDrivenEventLoop). Its header needs JUCE's X11 declarations, which
// juce_gui_basics makes only when asked to, before any JUCE header: include
// this first.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
namespace JucePluginMessageLoop
{
    using MessageThread = juce::detail::MessageThread;
    using HostDrivenEventLoop = juce::detail::HostDrivenEventLoop;
}
 #else
  #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
namespace JucePluginMessageLoop
{
    using MessageThread = juce::MessageThread;
    using HostDrivenEventLoop = juce::HostDrivenEventLoop;
}
 #endif
#endif
