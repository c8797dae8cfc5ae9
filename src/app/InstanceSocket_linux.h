#pragma once

// The pieces of the per-user instance channel's Unix-domain socket that both
// sides use: the channel's file names, owned descriptors, deadlines, the
// acknowledgement byte and the check of what arrives; and the start that
// hands its command line over (the client). The instance's side is
// InstanceServer_linux.h.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace instance_socket
{
using Clock = std::chrono::steady_clock;

/** The byte the instance answers with once it has taken a command line. */
constexpr char acknowledgement = 0x06;

/** Owns a file descriptor and closes it. */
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
bool isWellFormedUtf8 (const char* data, std::size_t size);

int millisecondsLeft (Clock::time_point deadline);

/** Waits until fd is ready for events (or has hung up) or the deadline passes. */
bool waitFor (int fd, short events, Clock::time_point deadline);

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
std::optional<ChannelPaths> channelPaths (const juce::String& key, const juce::File& folder);

/** Hands message to the instance listening at paths.socket. Connects again and
    again until the deadline, because the instance may hold the lock and not
    have bound its socket yet; then sends the message, closes the sending side
    to mark its end, and waits for the acknowledgement. True when it came. */
bool handOver (const ChannelPaths& paths, const std::string& message, Clock::time_point deadline);
} // namespace instance_socket
