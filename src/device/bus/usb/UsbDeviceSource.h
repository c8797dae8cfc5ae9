#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** One open HID device. The bus calls read on its reader thread while the update's worker calls
    write, at the same time. Not safe with hidapi 0.13.1 (Debian 12) in every case: both calls
    replace the device's error string without a lock, so two calls that fail at once may free it
    twice. Serialising them without holding every write up behind a read's wait is not done yet. */
class UsbConnection
{
public:
    virtual ~UsbConnection() = default;

    /** Waits up to timeoutMs for an input report; its length, 0 on timeout, -1 when the device is gone. */
    virtual int read (std::uint8_t* buffer, int capacity, int timeoutMs) = 0;

    /** Sends bytes (report-ID byte first); the number written or -1. */
    virtual int write (const std::uint8_t* data, int length) = 0;
};

/** A HID device as enumeration reports it. */
struct UsbDeviceInfo
{
    std::string path; // stays the same while the device stays connected
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0; // bcdDevice
};

/** Where the USB bus finds devices: hidapi on the real system, a fake in tests. */
class UsbDeviceSource
{
public:
    virtual ~UsbDeviceSource() = default;

    virtual bool initialize() = 0;
    virtual void finalize() = 0;
    virtual std::vector<UsbDeviceInfo> enumerate() = 0;

    /** Opens a device by path; null when it cannot be opened (gone, or no permission). */
    virtual std::unique_ptr<UsbConnection> open (const std::string& path) = 0;
};

/** Tells when the set of HID devices may have changed. */
class HotplugWatcher
{
public:
    virtual ~HotplugWatcher() = default;

    /** Waits up to timeoutMs for a change; true when something changed (or may have). */
    virtual bool waitForChange (int timeoutMs) = 0;

    /** Makes a pending or the next waitForChange return at once. From any thread. */
    virtual void interrupt() = 0;
};

/** hidapi (hidraw) on the real system. */
std::unique_ptr<UsbDeviceSource> createHidapiDeviceSource();

/** A libudev monitor on the hidraw subsystem; when udev cannot be watched, it reports a possible change
    once a second, so that the bus falls back to polling the enumeration. */
std::unique_ptr<HotplugWatcher> createUdevHotplugWatcher();
