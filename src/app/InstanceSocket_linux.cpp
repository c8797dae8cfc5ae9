/*
 * Holds the socket helpers that both sides share, and the client side of the instance channel.
 * channelPaths builds the lock and socket names and the Unix-domain address. handOver connects,
 * sends the message, shuts its sending side and waits for the acknowledgement byte. Each of those
 * waits goes through millisecondsLeft and waitFor, so one deadline bounds the whole hand-over.
 * isWellFormedUtf8 checks the bytes the instance received before they become a juce::String.
 */
#include "app/InstanceSocket_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>

namespace instance_socket
{
bool isWellFormedUtf8 (const char* data, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* const end = p + size;

    while (p < end)
    {
        const std::uint32_t lead = *p++;

        // NUL is a valid code point but is refused, since it never appears in a command line's
        // encoding.
        if (lead == 0)
            return false;

        if (lead < 0x80)
            continue;

        int extra = 0;
        std::uint32_t value = 0;
        std::uint32_t smallest = 0;

        // The lead byte gives the count of continuation bytes and the smallest value that length
        // may encode. For example, 0xC0 0x80 decodes to 0, below 0x80, and is refused as overlong.
        if ((lead & 0xe0) == 0xc0)
            extra = 1, value = lead & 0x1f, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, value = lead & 0x0f, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, value = lead & 0x07, smallest = 0x10000;
        else
            return false;

        // A sequence cut off by the end of the buffer is refused before any byte past end is read.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (*p & 0x3fu);
        }

        // Besides overlong forms, this refuses values past U+10FFFF and the UTF-16 surrogate
        // range, neither of which UTF-8 may encode.
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }

    return true;
}

int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    // A passed deadline gives 0, so poll returns at once. The one-hour cap keeps the int
    // conversion from overflowing.
    return int (std::clamp<decltype (left)> (left, 0, 60 * 60 * 1000));
}

bool waitFor (int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        pollfd p{fd, events, 0};
        const auto result = ::poll (&p, 1, millisecondsLeft (deadline));

        if (result > 0)
            return true;

        // 0 is a timeout. EINTR retries, and the loop works out the time left again.
        if (result == 0 || errno != EINTR)
            return false;
    }
}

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

    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path does not
    // fit.
    if (paths.socket.size() >= sizeof (paths.address.sun_path))
        return std::nullopt;

    paths.address.sun_family = AF_UNIX;
    std::memcpy (paths.address.sun_path, paths.socket.c_str(), paths.socket.size() + 1);
    // The address length counts the path's terminating NUL.
    paths.addressLength = socklen_t (offsetof (sockaddr_un, sun_path) + paths.socket.size() + 1);
    return paths;
}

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

        // Until the deadline, another connect is tried at most every 10 ms.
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

    // A recv of 0 means the instance closed without answering, which counts as no acknowledgement.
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
} // namespace instance_socket
