#include "app/InstanceChannel.h"

#include "app/InstanceServer_linux.h"
#include "app/InstanceSocket_linux.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

using namespace instance_socket;

struct InstanceChannel::Impl
{
    juce::String key;
    juce::File folder;
    bool claimed = false;
    Role role = Role::primary;
    UniqueFd lock;
    UniqueFd listening;
    std::string boundPath; // the socket file to remove when this instance ends
    std::shared_ptr<Server> server;
};

InstanceChannel::InstanceChannel (const juce::String& key, const juce::File& folder)
    : impl (std::make_unique<Impl>())
{
    impl->key = key;
    impl->folder = folder;
}

InstanceChannel::~InstanceChannel()
{
    auto& d = *impl;

    if (d.server != nullptr)
        d.server->close();

    // The name before the lock: once the lock is free, the next instance may
    // bind a socket of its own under the same name.
    if (!d.boundPath.empty())
        ::unlink (d.boundPath.c_str());

    d.listening.reset();
    d.lock.reset();
}

InstanceChannel::Role InstanceChannel::claimOrPassOn (const juce::String& commandLine, int connectTimeoutMs)
{
    auto& d = *impl;

    if (d.claimed)
        return d.role;

    d.claimed = true;
    d.role = Role::primary;
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, connectTimeoutMs));
    const auto paths = channelPaths (d.key, d.folder);

    // No lock without a socket: a start that could never reach this instance
    // must not be told to step back for it.
    if (!paths)
        return d.role;

    UniqueFd lockFile (
        ::open (paths->lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));

    if (!lockFile.valid())
        return d.role;

    int result = 0;
    int error = 0;

    do
    {
        result = ::flock (lockFile.get(), LOCK_EX | LOCK_NB);
        error = errno;
    } while (result != 0 && error == EINTR);

    if (result != 0)
    {
        if (error != EWOULDBLOCK)
            return d.role; // no locks on this file system: nothing to go by

        // The lock proves that an instance runs, even when it cannot be reached
        // in time (hung, or busy for longer than the time limit): step back.
        handOver (*paths, commandLine.toStdString(), deadline);
        d.role = Role::passedOn;
        return d.role;
    }

    d.lock = std::move (lockFile);
    d.listening = bindListeningSocket (*paths, d.boundPath);
    return d.role;
}

void InstanceChannel::listen (std::function<void (const juce::String&)> onMessage)
{
    auto& d = *impl;

    // JUCE's descriptor callbacks live in the run loop that the MessageManager
    // creates; without it, registering silently does nothing.
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (d.server != nullptr || !d.listening.valid() ||
        juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    d.server = std::make_shared<Server> (d.listening.get(), std::move (onMessage));
    d.server->start();
}
