#pragma once

#include <memory>

/** JUCE's message thread inside a host that knows nothing of JUCE, for the
    format entries of the project's own (the LV2, the CLAP), as JUCE's own
    plug-in clients keep it on Linux: while any plug-in instance lives, a
    thread of the plug-in's own dispatches JUCE's messages (timers,
    asynchronous updates); while an editor lives, the host's UI thread does
    instead, through the host's idle or timer calls (HostDrivenMessageLoop),
    and the thread of its own is stopped.

    Shared by every instance in the process; made and dropped on the host's
    thread that instantiates plug-ins and editors. Elsewhere than on Linux the
    host's own event loop is JUCE's, and this does nothing.
*/
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
