#include "app/InstanceChannel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

/** The byte the instance answers with once it has taken a command line. */
constexpr char acknowledgement = 0x06;

/** Connections the instance keeps open at once while they send. A client that
    never finishes only holds one of these; the oldest makes room for a new one. */
constexpr std::size_t maxOpenConnections = 8;

constexpr int listenBacklog = 16;

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd (int fdToOwn) noexcept
        : fd (fdToOwn)
    {
    }
    UniqueFd (UniqueFd&& other) noexcept
        : fd (std::exchange (other.fd, -1))
    {
    }
    UniqueFd& operator= (UniqueFd&& other) noexcept
    {
        reset (std::exchange (other.fd, -1));
        return *this;
    }
    UniqueFd (const UniqueFd&) = delete;
    UniqueFd& operator= (const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }

    void reset (int fdToOwn = -1) noexcept
    {
        if (fd >= 0)
            ::close (fd);

        fd = fdToOwn;
    }

private:
    int fd = -1;
};

/** Well-formed UTF-8 with no NUL: what a juce::String of a real command line
    encodes to. JUCE's own conversion trusts its input and runs past the end of
    bytes that are not UTF-8, so anything else from the socket is refused. */
bool isWellFormedUtf8 (const char* data, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* const end = p + size;

    while (p < end)
    {
        const std::uint32_t lead = *p++;

        if (lead == 0)
            return false;

        if (lead < 0x80)
            continue;

        int extra = 0;
        std::uint32_t value = 0;
        std::uint32_t smallest = 0;

        if ((lead & 0xe0) == 0xc0)
            extra = 1, value = lead & 0x1f, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, value = lead & 0x0f, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, value = lead & 0x07, smallest = 0x10000;
        else
            return false;

        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (*p & 0x3fu);
        }

        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }

    return true;
}

int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return int (std::clamp<decltype (left)> (left, 0, 60 * 60 * 1000));
}

/** Waits until fd is ready for events (or has hung up) or the deadline passes. */
bool waitFor (int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        pollfd p{fd, events, 0};
        const auto result = ::poll (&p, 1, millisecondsLeft (deadline));

        if (result > 0)
            return true;

        if (result == 0 || errno != EINTR)
            return false;
    }
}

struct ChannelPaths
{
    std::string lock;
    std::string socket;
    sockaddr_un address{};
    socklen_t addressLength = 0;
};

/** The two file names, or nothing when the channel cannot live in this folder:
    no folder, a key that is not a plain file name, or a socket path longer than
    a Unix-domain address holds. */
std::optional<ChannelPaths> channelPaths (const juce::String& key, const juce::File& folder)
{
    // stat, not juce::File::isDirectory, which also says yes to sockets and
    // block devices (it tests the S_IFDIR bit alone).
    struct stat info;

    if (key.isEmpty() || key.containsChar ('/') || folder.getFullPathName().isEmpty() ||
        ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return std::nullopt;

    const auto base = folder.getFullPathName().toStdString() + "/" + key.toStdString();
    ChannelPaths paths;
    paths.lock = base + ".lock";
    paths.socket = base + ".sock";

    if (paths.socket.size() >= sizeof (paths.address.sun_path))
        return std::nullopt;

    paths.address.sun_family = AF_UNIX;
    std::memcpy (paths.address.sun_path, paths.socket.c_str(), paths.socket.size() + 1);
    paths.addressLength = socklen_t (offsetof (sockaddr_un, sun_path) + paths.socket.size() + 1);
    return paths;
}

/** Hands message to the instance listening at paths.socket. Connects again and
    again until the deadline, because the instance may hold the lock and not
    have bound its socket yet; then sends the message, closes the sending side
    to mark its end, and waits for the acknowledgement. True when it came. */
bool handOver (const ChannelPaths& paths, const std::string& message, Clock::time_point deadline)
{
    UniqueFd s;

    for (;;)
    {
        s.reset (::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));

        if (!s.valid())
            return false;

        // A Unix-domain connect ends at once: it succeeds, or finds no socket
        // file (ENOENT), no listener (ECONNREFUSED) or a full backlog (EAGAIN).
        if (::connect (s.get(), reinterpret_cast<const sockaddr*> (&paths.address), paths.addressLength) == 0)
            break;

        const auto left = millisecondsLeft (deadline);

        if (left <= 0)
            return false;

        ::poll (nullptr, 0, std::min (left, 10));
    }

    std::size_t sent = 0;

    while (sent < message.size())
    {
        const auto n = ::send (s.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);

        if (n > 0)
            sent += std::size_t (n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (s.get(), POLLOUT, deadline))
            continue;
        else
            return false;
    }

    ::shutdown (s.get(), SHUT_WR);

    while (waitFor (s.get(), POLLIN, deadline))
    {
        char answer = 0;
        const auto n = ::recv (s.get(), &answer, 1, 0);

        if (n == 1)
            return answer == acknowledgement;

        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;

        return false;
    }

    return false;
}

/** The listening socket, bound at paths.socket, or an invalid fd. boundPath is
    set as soon as the name exists, so that the owner removes it again. */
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

bool isFromThisUser (int connection)
{
    ucred peer{};
    socklen_t length = sizeof (peer);
    return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

/** The instance's side: accepts connections and reads each one's message, all
    on the message thread through JUCE's descriptor callbacks, with every socket
    non-blocking so that a client that never sends cannot stall the thread.

    The callbacks hold the server and their connection by shared pointer and
    check that they are still open: JUCE may call a callback once more after it
    was unregistered (it calls what it collected before the first callback of a
    round ran), and a callback may close the whole channel through onMessage. */
class Server final : public std::enable_shared_from_this<Server>
{
public:
    Server (int listeningSocket, std::function<void (const juce::String&)> callback)
        : listening (listeningSocket)
        , onMessage (std::move (callback))
    {
    }

    void start()
    {
        juce::LinuxEventLoop::registerFdCallback (listening,
                                                  [self = shared_from_this()] (int) { self->acceptAll(); });
    }

    void close()
    {
        if (!open)
            return;

        open = false;

        while (!connections.empty())
            drop (connections.front());

        juce::LinuxEventLoop::unregisterFdCallback (listening);
        onMessage = nullptr;
    }

private:
    struct Connection
    {
        UniqueFd fd;
        std::string received;
    };

    using ConnectionPtr = std::shared_ptr<Connection>;

    void acceptAll()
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

    void readFrom (const ConnectionPtr& connection)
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

    /** The client closed its sending side: the message is complete. */
    void finish (const ConnectionPtr& connection)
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

    void drop (const ConnectionPtr& connection)
    {
        if (connection->fd.valid())
        {
            juce::LinuxEventLoop::unregisterFdCallback (connection->fd.get());
            connection->fd.reset();
        }

        connections.erase (std::remove (connections.begin(), connections.end(), connection),
                           connections.end());
    }

    const int listening; // owned by the channel, which closes it after close()
    std::function<void (const juce::String&)> onMessage;
    std::deque<ConnectionPtr> connections;
    bool open = true;
};
} // namespace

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

juce::File InstanceChannel::defaultFolder()
{
    const char* runtimeDir = std::getenv ("XDG_RUNTIME_DIR");
    juce::String runtime;

    if (runtimeDir != nullptr && isWellFormedUtf8 (runtimeDir, std::strlen (runtimeDir)))
        runtime = juce::String::fromUTF8 (runtimeDir);

    return chooseFolder (runtime, juce::File ("/tmp"));
}

juce::File InstanceChannel::chooseFolder (const juce::String& runtimeDir, const juce::File& fallbackParent)
{
    const auto user = ::geteuid();
    struct stat info;

    if (runtimeDir.isNotEmpty() && juce::File::isAbsolutePath (runtimeDir) &&
        ::lstat (runtimeDir.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == user &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return juce::File (runtimeDir);

    if (fallbackParent.getFullPathName().isEmpty())
        return {};

    const auto folder = fallbackParent.getChildFile ("ktrq4-" + juce::String (user));
    const auto path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) == 0)
    {
        // The umask may have taken bits away; in a sticky /tmp no one else can
        // have replaced the new folder meanwhile.
        if (::chmod (path.c_str(), 0700) != 0)
            return {};
    }
    else if (errno != EEXIST)
    {
        return {};
    }

    // Someone else's folder, one that others may enter, or a link to somewhere
    // else is no place for this user's lock and socket.
    if (::lstat (path.c_str(), &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != user ||
        (info.st_mode & 07777) != 0700)
        return {};

    return folder;
}
