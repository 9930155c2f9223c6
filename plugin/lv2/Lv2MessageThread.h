#pragma once

#include <memory>

/** JUCE's message thread inside an LV2 host, as JUCE's own plug-in clients
    keep it on Linux: while any plug-in instance lives, a thread of the
    plug-in's own dispatches JUCE's messages (timers, asynchronous updates);
    while a UI lives, the host's UI thread does instead, through the UI's idle
    calls (Lv2HostDrivenLoop), and the thread of its own is stopped.

    Both are shared by every instance in the process and are made and dropped on
    the host's thread that instantiates plug-ins and UIs.
*/
class Lv2MessageThread
{
public:
    Lv2MessageThread();
    ~Lv2MessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

/** Makes the calling thread (the host's UI thread) JUCE's message thread for
    as long as it lives. */
class Lv2HostDrivenLoop
{
public:
    Lv2HostDrivenLoop();
    ~Lv2HostDrivenLoop();

    /** Dispatches every message waiting (UI thread, from the UI's idle call). */
    void dispatchPendingMessages();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
