#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include <sys/signalfd.h>
#include <unistd.h>

namespace QuitSignals
{
namespace
{
sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGTERM);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGHUP);
    return set;
}

[[maybe_unused]] bool allBlockedInThisThread (const sigset_t& set)
{
    sigset_t blocked;

    if (pthread_sigmask (SIG_BLOCK, nullptr, &blocked) != 0)
        return false;

    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember (&set, signal) == 1 && sigismember (&blocked, signal) != 1)
            return false;

    return true;
}
} // namespace

/** Held by the descriptor callback as well as by the Watcher: JUCE may still
    call a callback it collected before it was unregistered, and onQuit may
    destroy the Watcher while the callback runs. */
struct Watcher::State
{
    int fd = -1;
    std::function<void()> onQuit;

    bool isOpen() const { return fd >= 0; }

    void takeSignals()
    {
        // One signal per read, and the state checked before each: when onQuit
        // destroys the Watcher, the signals not yet read stay pending for the next one.
        while (isOpen())
        {
            signalfd_siginfo info{};
            const auto n = ::read (fd, &info, sizeof (info));

            if (n < 0 && errno == EINTR)
                continue;

            if (n != ssize_t (sizeof (info)))
                return;

            const auto callback = onQuit;

            if (callback)
                callback();
        }
    }
};

void blockInProcess()
{
    const auto set = quitSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

Watcher::Watcher (std::function<void()> onQuit)
    : state (std::make_shared<State>())
{
    // JUCE's descriptor callbacks live in the run loop that the MessageManager
    // creates; without it, registering silently does nothing.
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // signalfd only sees blocked signals; unblocked, they still end the
    // process. Blocking them here would be too late for threads already running.
    const auto set = quitSignals();
    jassert (allBlockedInThisThread (set));

    state->fd = ::signalfd (-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);

    if (!state->isOpen())
        return;

    state->onQuit = std::move (onQuit);

    // Signals already pending make the descriptor readable at once, so they are
    // delivered at the next turn of the dispatch loop.
    juce::LinuxEventLoop::registerFdCallback (state->fd, [s = state] (int) { s->takeSignals(); });
}

Watcher::~Watcher()
{
    if (!state->isOpen())
        return;

    juce::LinuxEventLoop::unregisterFdCallback (state->fd);
    ::close (std::exchange (state->fd, -1));
    state->onQuit = nullptr;
}
} // namespace QuitSignals
