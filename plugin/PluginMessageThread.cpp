// JUCE's Linux message thread for plug-ins needs its X11 declarations, which
// juce_gui_basics declares only when asked to, before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/PluginMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
using JuceMessageThread = juce::detail::MessageThread;
 #else
  #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
using JuceMessageThread = juce::MessageThread;
 #endif

struct PluginMessageThread::Shared
{
    juce::SharedResourcePointer<JuceMessageThread> thread;
};
#else
struct PluginMessageThread::Shared {};
#endif

PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
PluginMessageThread::~PluginMessageThread() = default;
