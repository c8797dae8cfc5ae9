#pragma once

#include <functional>
#include <memory>

/** The system's requests to end the program: on Linux SIGTERM, SIGINT and
    SIGHUP (log-out, shutdown, kill, Ctrl-C), turned into calls on the message
    thread instead of asynchronous signal handlers.

    The signals stay blocked in every thread for the whole run, so none of them
    interrupts a system call anywhere (a read cut short by a signal looks like an
    unplugged device to the USB layer) and none ends the process on its own.
    While no Watcher exists they wait, pending, for the next one.

    Child processes inherit the blocked signals through fork and exec: a child
    started with juce::ChildProcess or juce::File::startAsProcess cannot be ended
    with SIGTERM, SIGINT or SIGHUP unless it unblocks them itself.
*/
namespace QuitSignals
{
/** Call first in main, before any thread starts: blocks the quit signals in
    this thread, so that every thread started later inherits the block. */
void blockInProcess();

/** While it lives, each quit signal sent to the process calls onQuit on the
    message thread (the thread that runs JUCE's dispatch loop), once per signal
    taken from the pending set. Signals that arrived before it was created are
    delivered once it exists. The kernel keeps one pending signal of each kind,
    so the same signal sent again before it was delivered calls onQuit once.

    Needs blockInProcess at the start of main: signals that some thread does
    not block still end the process. Create and destroy it on the message
    thread, with the MessageManager in existence, one at a time. onQuit may destroy its Watcher; signals it
   has not taken yet then stay pending. */
class Watcher
{
public:
    explicit Watcher (std::function<void()> onQuit);
    ~Watcher();

    Watcher (const Watcher&) = delete;
    Watcher& operator= (const Watcher&) = delete;

private:
    struct State;
    std::shared_ptr<State> state;
};
} // namespace QuitSignals
