/*
 * Wraps the hidapi library as a device source: initialize and finalize bracket all use of the
 * library with hid_init and hid_exit, enumerate copies every device hidapi lists, and open turns a
 * path into a connection. The connection owns the hid_device handle and closes it when destroyed.
 */
#include "device/bus/usb/UsbDeviceSource.h"

#include <hidapi.h>

#include <climits>

namespace
{
class HidapiConnection final : public UsbConnection
{
public:
    explicit HidapiConnection (hid_device* d)
        : device (d)
    {
    }
    ~HidapiConnection() override { hid_close (device); }

    int read (std::uint8_t* buffer, int capacity, int timeoutMs) override
    {
        // The result of hid_read_timeout is passed straight on: the report's length, 0 on timeout
        // or -1 on error.
        return hid_read_timeout (device, buffer, static_cast<size_t> (capacity), timeoutMs);
    }

    int write (const std::uint8_t* data, int length) override
    {
        return hid_write (device, data, static_cast<size_t> (length));
    }

private:
    hid_device* const device;
};

class HidapiDeviceSource final : public UsbDeviceSource
{
public:
    bool initialize() override { return hid_init() == 0; }
    void finalize() override { hid_exit(); }

    std::vector<UsbDeviceInfo> enumerate() override
    {
        std::vector<UsbDeviceInfo> found;
        // Vendor and product 0 ask hidapi for every HID device. Paths are copied into strings
        // because the list is freed before returning.
        auto* list = hid_enumerate (0, 0);

        for (auto* info = list; info != nullptr; info = info->next)
        {
            // An entry without a path could never be opened by path, so it is left out.
            if (info->path == nullptr)
                continue;

            found.push_back ({info->path, info->vendor_id, info->product_id, info->release_number});
        }

        hid_free_enumeration (list);
        return found;
    }

    std::unique_ptr<UsbConnection> open (const std::string& path) override
    {
        auto* device = hid_open_path (path.c_str());

        if (device == nullptr)
            return nullptr;

        return std::make_unique<HidapiConnection> (device);
    }
};
} // namespace

std::unique_ptr<UsbDeviceSource> createHidapiDeviceSource()
{
    return std::make_unique<HidapiDeviceSource>();
}
