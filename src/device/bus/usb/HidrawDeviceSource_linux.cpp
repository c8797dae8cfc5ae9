#include "device/bus/usb/UsbDeviceSource.h"

#include <hidapi.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** An open hidraw node. The kernel keeps a queue of input reports per open file and takes a
    read and a write on it at once, so the reader's wait needs no lock against the writer. */
class HidrawConnection final : public UsbConnection
{
public:
    explicit HidrawConnection (int openFd)
        : fd (openFd)
    {
    }

    ~HidrawConnection() override { ::close (fd); }

    int read (std::uint8_t* buffer, int capacity, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll (&p, 1, timeoutMs);

        if (ready < 0)
            return -1; // errno tells: EINTR for a signal

        if (ready == 0)
            return 0;

        // Reports still queued are read first, also when the node hangs up at the same time: the
        // mixer's last answer, sent just before it resets, is queued when the unplug is seen.
        if ((p.revents & POLLIN) != 0)
        {
            const auto n = ::read (fd, buffer, static_cast<size_t> (capacity));

            if (n > 0)
                return static_cast<int> (n);

            if (n < 0 && errno != EAGAIN)
                return -1; // errno tells: EINTR for a signal
        }

        // Nothing (more) to read: an unplugged device's node reports a hang-up or an error.
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            errno = ENODEV;
            return -1;
        }

        return 0;
    }

    int write (const std::uint8_t* data, int length) override
    {
        // hidraw hands an output report to the device in one piece: the report-ID byte first,
        // then the report (dropped again for an unnumbered report, ID 0).
        for (;;)
        {
            const auto n = ::write (fd, data, static_cast<size_t> (length));

            if (n < 0 && errno == EINTR)
                continue;

            return static_cast<int> (n);
        }
    }

private:
    const int fd;
};

class HidrawDeviceSource final : public UsbDeviceSource
{
    static constexpr std::size_t maxDescriptorSize = 4096;

public:
    bool initialize() override { return hid_init() == 0; }
    void finalize() override { hid_exit(); }

    std::vector<UsbDeviceInfo> enumerate() override
    {
        std::vector<UsbDeviceInfo> found;
        auto* list = hid_enumerate (0, 0);

        for (auto* info = list; info != nullptr; info = info->next)
        {
            if (info->path == nullptr)
                continue;

            found.push_back ({info->path, info->vendor_id, info->product_id, info->release_number});
        }

        hid_free_enumeration (list);
        return found;
    }

    UsbOpenResult open (const std::string& path) override
    {
        UsbOpenResult result;
        int fd = -1;

        do
            fd = ::open (path.c_str(), O_RDWR | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);

        if (fd < 0)
        {
            result.error = errno;
            return result;
        }

        // hidraw lets any number of programs open a node, and each of them gets every input
        // report: two updaters would interleave their reports in one mixer. The lock keeps out
        // every program that asks for it (every updater, of any user) until this one closes
        // the node, which lets the lock go with it.
        int locked = -1;

        do
            locked = ::flock (fd, LOCK_EX | LOCK_NB);
        while (locked < 0 && errno == EINTR);

        if (locked < 0)
        {
            result.error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close (fd);
            return result;
        }

        result.connection = std::make_unique<HidrawConnection> (fd);
        return result;
    }

    std::optional<HidReportLayout> reportLayout (const std::string& path) override
    {
        // sysfs gives every hidraw node's report descriptor to anyone, without opening the node:
        // /dev/hidrawN's is /sys/class/hidraw/hidrawN/device/report_descriptor.
        const auto slash = path.find_last_of ('/');
        const std::string name = slash == std::string::npos ? path : path.substr (slash + 1);

        if (name.rfind ("hidraw", 0) != 0 || name.find ('.') != std::string::npos)
            return std::nullopt;

        const std::string descriptorPath = "/sys/class/hidraw/" + name + "/device/report_descriptor";
        int fd = -1;

        do
            fd = ::open (descriptorPath.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);

        if (fd < 0)
            return std::nullopt;

        // The kernel keeps at most 4096 bytes of a descriptor; one byte more tells a longer one.
        std::uint8_t bytes[maxDescriptorSize + 1];
        std::size_t size = 0;
        bool failed = false;

        while (size < sizeof (bytes))
        {
            const auto n = ::read (fd, bytes + size, sizeof (bytes) - size);

            if (n < 0 && errno == EINTR)
                continue;

            failed = n < 0;

            if (n <= 0)
                break;

            size += std::size_t (n);
        }

        ::close (fd);

        if (failed || size > maxDescriptorSize)
            return std::nullopt;

        return parseHidReportDescriptor (bytes, size);
    }

    bool isGone (const std::string& path) override
    {
        // A hidraw node is removed with its device.
        struct stat status
        {
        };

        return ::stat (path.c_str(), &status) != 0 &&
               (errno == ENOENT || errno == ENOTDIR || errno == ENODEV);
    }
};
} // namespace

std::unique_ptr<UsbConnection> makeHidrawConnection (int fd)
{
    return std::make_unique<HidrawConnection> (fd);
}

std::unique_ptr<UsbDeviceSource> createHidrawDeviceSource()
{
    return std::make_unique<HidrawDeviceSource>();
}
