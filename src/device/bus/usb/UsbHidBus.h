#pragma once

#include "device/HidBusBackend.h"
#include "device/bus/usb/UsbDeviceSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** How long the bus's threads wait before they look again. */
struct UsbHidBusTiming
{
    int readerPollMs = 50;    // a reader's wait for a report, before it looks whether to stop
    int watcherPollMs = 1000; // the watcher's wait for a change (the poll interval without udev)
    int backstopMs = 3000;    // while a device failed or cannot be opened: a rescan at least this often
    int quietRescanMs = 5000; // a rescan at least this often, also where hot-plug is announced
};

/** The real USB HID bus: the devices of the USB id table (UsbDeviceTable.h) found
    through a device source, hot-plug from a watcher, one reader thread per open
    device.

    - A device gets its number when it is first seen; the number stays while the
      device stays connected and is not given again while the bus runs. Numbers
      rise from a base chosen at random at each start, in [0x10000, 0x7FFF0000):
      the notifications carry the number in wParam, and a program that
      broadcasts 0x401 with a small wParam to every top-level window must not
      hit the selected mixer's number and release it. Tests give a fixed base.
    - Its type code comes from the id table, its firmware version from its USB
      release number (bcdDevice, in BCD).
    - A device is offered only when its HID report descriptor is the mixer's in
      update mode (isMixerUpdateInterface); another device with the same ids is
      never opened, gets no number and is listed as not the mixer.
    - Only a device that opens is offered: one that cannot be opened (no
      permission, held by another program, just leaving) gets no number and no
      arrival; listDevices names it with the reason, and every scan tries it
      again. The open claims the device for this program alone.
    - A node listed more than once (once per top-level collection) is one device.
    - A device whose reader fails is removed at once, also while its node is
      still listed; it comes back, under a new number, only when it opens again,
      and while it stays listed it is tried again only once the backstop
      (Timing::backstopMs) has passed, as one that cannot be opened: listDevices
      names it with EIO meanwhile.
      Otherwise a device leaves only when its node is gone: an enumeration that
      misses it (a failed one looks empty) removes nothing.
    - Each open device has a reader that queues every input report and reports
      each report it queues once; readInput hands out the oldest pending report.
    - write sends the 64 bytes behind a report-ID byte 0.
    - stop ends the watcher and every reader and closes every device; nothing is
      reported after it returns.
*/
class UsbHidBus final : public HidBusBackend
{
public:
    using Timing = UsbHidBusTiming;

    /** The first number at each start is chosen at random (see randomNumberBase). */
    static constexpr std::int32_t randomNumbers = 0;

    /** A base in [0x10000, 0x7FFF0000), different from run to run. */
    static std::int32_t randomNumberBase();

    /** watcher may be null: then devices are only looked for by rescan. numberBase: the first
        device number at each start, or randomNumbers. */
    UsbHidBus (std::unique_ptr<UsbDeviceSource> source, std::unique_ptr<HotplugWatcher> watcher,
               Timing timing = {}, std::int32_t numberBase = randomNumbers);
    ~UsbHidBus() override;

    /** The system's devices: hidapi with a udev hot-plug monitor on Linux, the HID class's devices
        with device-change notifications on Windows. */
    static std::unique_ptr<UsbHidBus> createForSystem();

    /** Compares the connected devices with the known ones: numbers and opens the new ones, closes the
        vanished ones, and reports each arrival and removal. The watcher thread calls it on every
        change; tests call it directly. Does nothing while the bus is not started. */
    void rescan();

    /** A device of the id table as the last scan found it. */
    struct Listing
    {
        std::int32_t number = 0; // 0: not offered (it could not be opened, or is not the mixer)
        std::string path;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::int32_t typeCode = -1;
        std::int32_t version = 0;
        int openError = 0;     // errno of the failed open
        bool notMixer = false; // the mixer's ids, but its HID reports are not the mixer's in update mode
    };

    /** The offered devices in the order first seen, then the ones not offered. */
    std::vector<Listing> listDevices();

    /** True when hot-plug is announced by udev, false when the bus polls (or has no watcher). */
    bool hotplugAnnounced() const;

    /** The most input reports kept for one device; beyond it the oldest is dropped, so that a
        device nobody reads (one that is not selected) cannot make the queue grow without limit.
        The selected device's reports are taken as they arrive and never come near it. */
    static constexpr std::size_t maxQueuedReports = 256;

    bool initialize() override;
    bool start (Events& events) override;
    void stop() override;
    void finalize() override;
    int enumerateDevices (std::int32_t* devices, int capacity) override;
    std::int32_t deviceType (std::int32_t device) override;
    std::int32_t firmwareVersion (std::int32_t typeCode) override;
    int readInput (std::int32_t device, std::uint8_t* buffer, int capacity) override;
    bool write (std::int32_t device, const std::uint8_t* report64) override;

private:
    static constexpr int reportSize = 64;

    struct Device
    {
        std::int32_t number = 0;
        UsbDeviceInfo info;
        std::int32_t typeCode = -1;
        std::int32_t version = 0;

        std::mutex connectionLock; // guards connection against close while writing
        std::unique_ptr<UsbConnection> connection;

        std::mutex inputLock;
        std::deque<std::vector<std::uint8_t>> input;

        std::atomic<bool> stopReading{false};
        std::atomic<bool> readFailed{false};
        std::thread reader;
    };

    struct Unopened
    {
        UsbDeviceInfo info;
        int error = 0;         // errno of the failed open
        bool notMixer = false; // its HID reports are not the mixer's: never opened
    };

    /** A path whose reader failed while it was still listed, and when. */
    struct ReadFailure
    {
        std::string path;
        std::chrono::steady_clock::time_point when;
    };

    void scanLocked (bool report);
    void startReader (const std::shared_ptr<Device>& device);
    void closeDevice (Device& device);
    std::shared_ptr<Device> findDevice (std::int32_t number);
    void watch();

    const std::unique_ptr<UsbDeviceSource> source;
    const std::unique_ptr<HotplugWatcher> watcher;
    const Timing timing;
    const std::int32_t numberBase;

    std::mutex scanLock; // one scan at a time
    std::mutex devicesLock;
    std::vector<std::shared_ptr<Device>> devices; // in the order first seen
    std::vector<Unopened> unopened;               // found by the last scan, but not open
    std::vector<ReadFailure> readFailures;        // scanLock: held back until the backstop has passed
    std::int32_t nextNumber;

    std::atomic<Events*> events{nullptr};
    std::atomic<bool> running{false};
    bool initialized = false;
    std::thread watcherThread;
};
