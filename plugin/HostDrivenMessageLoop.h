#pragma once

#include <memory>

/** Makes the calling thread (the host's UI thread) JUCE's message thread for
    as long as it lives; see PluginMessageThread. Elsewhere than on Linux the
    host's own event loop is JUCE's, and this does nothing. */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    /** Dispatches every message waiting (UI thread, from the host's idle or timer call). */
    void dispatchPendingMessages();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
