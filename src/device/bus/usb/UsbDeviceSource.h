#pragma once

#include "device/bus/usb/HidReportDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** One open HID device. The bus calls read on the device's reader thread while the update's
    worker calls write, at the same time: an implementation must allow exactly that (one read
    and one write at once) without a lock that holds a write up behind a read's wait. */
class UsbConnection
{
public:
    virtual ~UsbConnection() = default;

    /** Waits up to timeoutMs for an input report; its length, 0 on timeout, -1 when the device
        is gone or broken. A wait cut short by a signal returns -1 with errno EINTR: the caller
        reads again. */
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

/** What opening a device gave: the connection, or the errno value of why there is none
    (EACCES without the udev rule, EBUSY while another program holds it, ENODEV or ENOENT for a
    device that just left). */
struct UsbOpenResult
{
    std::unique_ptr<UsbConnection> connection;
    int error = 0;
};

/** Where the USB bus finds devices: hidapi and the hidraw nodes on Linux, the HID class's devices on
    Windows, a fake in tests. */
class UsbDeviceSource
{
public:
    virtual ~UsbDeviceSource() = default;

    virtual bool initialize() = 0;
    virtual void finalize() = 0;
    virtual std::vector<UsbDeviceInfo> enumerate() = 0;

    /** Opens a device for this program alone: while the connection lives, every other open of
        it (by this or another updater) fails with EBUSY. The claim ends with the connection. */
    virtual UsbOpenResult open (const std::string& path) = 0;

    /** True when the device's node itself says that the device is gone (no such node, no such
        device). The bus asks this of an open device that an enumeration did not list: a list
        that comes back short is no evidence, since an enumeration that fails gives the same
        empty list as one that finds nothing. */
    virtual bool isGone (const std::string& path) = 0;

    /** What the device's HID reports are, from its report descriptor or what the system makes
        of it; nothing when that cannot be read or is not well formed. Asked before the device
        is opened, so that a device that is not the mixer is never opened. */
    virtual std::optional<HidReportLayout> reportLayout (const std::string& path) = 0;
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

    /** False when changes are not announced and every timeout counts as a possible change. */
    virtual bool announcesChanges() const { return true; }
};

/** Linux: hidapi lists the HID devices; each is opened and read and written on its
    hidraw node directly, under an exclusive flock on the node (hidraw itself lets any number of
    programs open a node). hidapi 0.13.1 (Debian 12) keeps one error string per device and
    replaces it without a lock in both its read and its write, so a read and a write at once on
    one hidapi handle may free that string twice; the node itself takes a read and a write at
    once, and a poll of our own lets the reader wait without holding anything. */
std::unique_ptr<UsbDeviceSource> createHidrawDeviceSource();

/** Linux: the connection that the hidraw source makes of an open node, for a node opened some
    other way (tests: a pipe). It reads the reports still queued before it reports a hang-up, and
    closes fd when it goes. */
std::unique_ptr<UsbConnection> makeHidrawConnection (int fd);

/** The file whose presence says that a udev daemon runs and announces devices. */
inline constexpr const char* udevControlPath = "/run/udev/control";

/** Linux: a libudev monitor on the hidraw subsystem. Where no udev daemon runs (controlPath absent:
    containers, minimal systems) libudev still hands out a monitor, but nothing ever arrives on
    it; there, and where the monitor cannot be made, every timeout of waitForChange counts as a
    possible change, so that the bus polls the enumeration instead. */
std::unique_ptr<HotplugWatcher> createUdevHotplugWatcher (const char* controlPath = udevControlPath);

/** Windows: the HID class's device interfaces, listed with SetupAPI, their ids and release number
    from HidD_GetAttributes, each open device read and written with overlapped I/O and shared for
    reading only, so that no other program writes to it meanwhile. Report-ID byte 0 is taken off
    input reports, as hidraw does. Open errors are given as the errno values above (EACCES for
    access denied, EBUSY for a sharing violation, ENOENT, else ENODEV). */
std::unique_ptr<UsbDeviceSource> createHidClassDeviceSource();

/** Windows: the connection that the HID class source makes of an open device handle, for a
    handle opened some other way (tests: a named pipe). handle must be opened for overlapped I/O;
    the lengths are the device's input and output report lengths, report-ID byte included. It
    closes handle when it goes, after cancelling a pending read and waiting for it to end. */
std::unique_ptr<UsbConnection> makeHidClassConnection (void* handle, int inputReportLength,
                                                       int outputReportLength);

/** Windows: a hidden window of the watcher's own, on its own thread, registered for the HID class's
    device interface arrivals and removals (RegisterDeviceNotificationA). Where the registration
    fails every timeout counts as a possible change, as without udev. */
std::unique_ptr<HotplugWatcher> createDeviceChangeWatcher();
