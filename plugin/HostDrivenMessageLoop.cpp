/*
 * On Linux and BSD, each instance holds one reference to the process-wide host-driven event loop
 * and lets the host's UI thread run its pending events; elsewhere it holds nothing.
 */
#include "plugin/JucePluginMessageLoop.h"   // first: it asks JUCE for its X11 declarations

#include "plugin/HostDrivenMessageLoop.h"

#if JUCE_LINUX || JUCE_BSD
struct HostDrivenMessageLoop::Shared
{
    juce::SharedResourcePointer<JucePluginMessageLoop::HostDrivenEventLoop> loop;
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
