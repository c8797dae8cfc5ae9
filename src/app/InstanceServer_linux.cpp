#include "app/InstanceServer_linux.h"

#include "app/InstanceChannel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>

namespace instance_socket
{
namespace
{
/** Connections the instance keeps open at once while they send. A client that
    never finishes only holds one of these; the oldest makes room for a new one. */
constexpr std::size_t maxOpenConnections = 8;

constexpr int listenBacklog = 16;

bool isFromThisUser (int connection)
{
    ucred peer{};
    socklen_t length = sizeof (peer);
    return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}
} // namespace

UniqueFd bindListeningSocket (const ChannelPaths& paths, std::string& boundPath)
{
    UniqueFd s (::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));

    if (!s.valid())
        return {};

    // Whoever holds the lock owns the name: a socket file still there was left
    // by a run that ended without removing it.
    if (::unlink (paths.socket.c_str()) != 0 && errno != ENOENT)
        return {};

    if (::bind (s.get(), reinterpret_cast<const sockaddr*> (&paths.address), paths.addressLength) != 0)
        return {};

    boundPath = paths.socket;

    // Connecting needs write permission on the socket file: this user's only.
    if (::chmod (paths.socket.c_str(), 0600) != 0 || ::listen (s.get(), listenBacklog) != 0)
        return {};

    return s;
}

Server::Server (int listeningSocket, std::function<void (const juce::String&)> callback)
    : listening (listeningSocket)
    , onMessage (std::move (callback))
{
}

void Server::start()
{
    juce::LinuxEventLoop::registerFdCallback (listening,
                                              [self = shared_from_this()] (int) { self->acceptAll(); });
}

void Server::close()
{
    if (!open)
        return;

    open = false;

    while (!connections.empty())
        drop (connections.front());

    juce::LinuxEventLoop::unregisterFdCallback (listening);
    onMessage = nullptr;
}

void Server::acceptAll()
{
    while (open)
    {
        UniqueFd accepted (::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));

        if (!accepted.valid())
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;

            return; // EAGAIN: none left. Anything else: again at the next readiness.
        }

        if (!isFromThisUser (accepted.get()))
            continue;

        if (connections.size() >= maxOpenConnections)
            drop (connections.front());

        auto connection = std::make_shared<Connection>();
        connection->fd = std::move (accepted);
        connections.push_back (connection);

        juce::LinuxEventLoop::registerFdCallback (connection->fd.get(),
                                                  [self = shared_from_this(), connection] (int)
                                                  { self->readFrom (connection); });
    }
}

void Server::readFrom (const ConnectionPtr& connection)
{
    char buffer[4096];

    while (open && connection->fd.valid())
    {
        const auto n = ::recv (connection->fd.get(), buffer, sizeof (buffer), MSG_DONTWAIT);

        if (n > 0)
        {
            if (connection->received.size() + std::size_t (n) >
                std::size_t (InstanceChannel::maxMessageBytes))
            {
                drop (connection);
                return;
            }

            connection->received.append (buffer, std::size_t (n));
        }
        else if (n == 0)
        {
            finish (connection);
            return;
        }
        else if (errno != EINTR)
        {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop (connection);

            return;
        }
    }
}

void Server::finish (const ConnectionPtr& connection)
{
    const auto message = std::move (connection->received);

    if (!isWellFormedUtf8 (message.data(), message.size()))
    {
        drop (connection);
        return;
    }

    ::send (connection->fd.get(), &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    drop (connection);

    // A copy, and this server kept alive: onMessage may destroy the channel.
    const auto keepAlive = shared_from_this();
    const auto callback = onMessage;

    if (callback)
        callback (juce::String::fromUTF8 (message.data(), int (message.size())));
}

void Server::drop (const ConnectionPtr& connection)
{
    if (connection->fd.valid())
    {
        juce::LinuxEventLoop::unregisterFdCallback (connection->fd.get());
        connection->fd.reset();
    }

    connections.erase (std::remove (connections.begin(), connections.end(), connection), connections.end());
}
} // namespace instance_socket
