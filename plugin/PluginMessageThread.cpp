/*
 * On Linux and BSD, each instance holds one reference to the process-wide message thread, which
 * lives while any reference does.
 */
#include "plugin/JucePluginMessageLoop.h"   // first: it asks JUCE for its X11 declarations

#include "plugin/PluginMessageThread.h"

#if JUCE_LINUX || JUCE_BSD
struct PluginMessageThread::Shared
{
    juce::SharedResourcePointer<JucePluginMessageLoop::MessageThread> thread;
};
#else
struct PluginMessageThread::Shared {};
#endif

PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
PluginMessageThread::~PluginMessageThread() = default;
