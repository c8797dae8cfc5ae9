#include "ReportLink.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace usbvm
{
HidgLink::HidgLink (std::string nodePath)
    : path (std::move (nodePath))
{
}

HidgLink::~HidgLink()
{
    close();
}

bool HidgLink::open()
{
    close();
    // Non-blocking: every wait goes through poll() with a time limit, so that
    // a stop request or an unbound gadget never leaves the loop stuck.
    fd = ::open (path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
}

void HidgLink::close()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

void HidgLink::adopt (int descriptor)
{
    close();
    fd = descriptor;
}

ReportLink::Read HidgLink::read (int timeoutMs)
{
    Read result;

    if (fd < 0)
    {
        result.kind = Read::Kind::failed;
        result.error = EBADF;
        return result;
    }

    pollfd waitFor{fd, POLLIN, 0};
    const int ready = ::poll (&waitFor, 1, timeoutMs);

    if (ready == 0 || (ready < 0 && errno == EINTR))
        return result;

    if (ready < 0)
    {
        result.kind = Read::Kind::failed;
        result.error = errno;
        return result;
    }

    if ((waitFor.revents & POLLIN) == 0)
    {
        result.kind = Read::Kind::failed;
        result.error = EIO;
        return result;
    }

    // Larger than any report: the node hands out one report a read, and a
    // report longer than the buffer would come in pieces.
    std::uint8_t buffer[1024];
    const ssize_t got = ::read (fd, buffer, sizeof buffer);

    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return result;

    if (got <= 0)
    {
        result.kind = Read::Kind::failed;
        result.error = got < 0 ? errno : 0;
        return result;
    }

    result.kind = Read::Kind::report;
    result.bytes.assign (buffer, buffer + got);
    return result;
}

bool HidgLink::write (const Report& report, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (fd >= 0)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

        if (left < 0)
            return false;

        // The node takes the next input report once the host has fetched the last one.
        pollfd waitFor{fd, POLLOUT, 0};

        if (::poll (&waitFor, 1, static_cast<int> (left)) < 0 && errno != EINTR)
            return false;

        const ssize_t sent = ::write (fd, report.data(), report.size());

        if (sent == static_cast<ssize_t> (report.size()))
            return true;

        if (sent >= 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }

    return false;
}
} // namespace usbvm
