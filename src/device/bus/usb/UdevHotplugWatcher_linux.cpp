#include "device/bus/usb/UsbDeviceSource.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace
{
/** Waits on a udev monitor of the hidraw subsystem and on an eventfd that interrupt() writes to. */
class UdevHotplugWatcher final : public HotplugWatcher
{
public:
    explicit UdevHotplugWatcher (const char* controlPath)
    {
        wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

        // Without a udev daemon the kernel's events are never passed on to monitors: polling is
        // the only way to see a device come or go.
        if (controlPath == nullptr || ::access (controlPath, F_OK) != 0)
            return;

        udevContext = udev_new();

        if (udevContext != nullptr)
            monitor = udev_monitor_new_from_netlink (udevContext, "udev");

        if (monitor != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype (monitor, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving (monitor) < 0))
        {
            udev_monitor_unref (monitor);
            monitor = nullptr;
        }
    }

    ~UdevHotplugWatcher() override
    {
        if (monitor != nullptr)
            udev_monitor_unref (monitor);

        if (udevContext != nullptr)
            udev_unref (udevContext);

        if (wakeFd >= 0)
            close (wakeFd);
    }

    bool waitForChange (int timeoutMs) override
    {
        pollfd fds[2]{};
        nfds_t count = 0;

        if (wakeFd >= 0)
            fds[count++] = {wakeFd, POLLIN, 0};

        const nfds_t monitorSlot = count;

        if (monitor != nullptr)
            fds[count++] = {udev_monitor_get_fd (monitor), POLLIN, 0};

        // Without a monitor every timeout counts as a possible change: the bus then polls.
        const int ready = poll (fds, count, timeoutMs);

        if (ready == 0)
            return monitor == nullptr;

        if (ready < 0)
            return false;

        bool changed = false;

        if (wakeFd >= 0 && (fds[0].revents & POLLIN) != 0)
        {
            std::uint64_t value = 0;
            [[maybe_unused]] auto n = ::read (wakeFd, &value, sizeof (value));
        }

        if (monitor != nullptr && (fds[monitorSlot].revents & POLLIN) != 0)
        {
            // Drain every queued event; one rescan covers them all.
            while (auto* device = udev_monitor_receive_device (monitor))
            {
                udev_device_unref (device);
                changed = true;
            }
        }

        return changed;
    }

    bool announcesChanges() const override { return monitor != nullptr; }

    void interrupt() override
    {
        if (wakeFd >= 0)
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write (wakeFd, &one, sizeof (one));
        }
    }

private:
    int wakeFd = -1;
    udev* udevContext = nullptr;
    udev_monitor* monitor = nullptr;
};
} // namespace

std::unique_ptr<HotplugWatcher> createUdevHotplugWatcher (const char* controlPath)
{
    return std::make_unique<UdevHotplugWatcher> (controlPath);
}
