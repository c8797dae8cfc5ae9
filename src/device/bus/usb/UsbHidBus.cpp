#include "device/bus/usb/UsbHidBus.h"
#include "device/bus/usb/HidReportDescriptor.h"
#include "device/bus/usb/UsbDeviceTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace
{
// The bus's own threads take no signals: a signal that interrupted a read
// would look like an unplugged device. Signals go to the threads that want
// them (the program's main thread). Windows has no signals that interrupt a
// wait.
void blockSignalsInThisThread()
{
#if !defined(_WIN32)
    sigset_t all;
    sigfillset (&all);
    pthread_sigmask (SIG_BLOCK, &all, nullptr);
#endif
}
} // namespace

UsbHidBus::UsbHidBus (std::unique_ptr<UsbDeviceSource> s, std::unique_ptr<HotplugWatcher> w, Timing t,
                      std::int32_t base)
    : source (std::move (s))
    , watcher (std::move (w))
    , timing (t)
    , numberBase (base)
    , nextNumber (base)
{
}

std::int32_t UsbHidBus::randomNumberBase()
{
    constexpr std::uint32_t lowest = 0x10000, end = 0x7FFF0000;

    // The system's random source, mixed with the clock in case it is a fixed sequence.
    std::random_device device;
    const auto clock =
        static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<std::uint32_t> (clock),
                       static_cast<std::uint32_t> (clock >> 32)};
    std::mt19937 generator (seed);
    return static_cast<std::int32_t> (
        std::uniform_int_distribution<std::uint32_t> (lowest, end - 1) (generator));
}

UsbHidBus::~UsbHidBus()
{
    finalize();
}

std::unique_ptr<UsbHidBus> UsbHidBus::createForSystem()
{
#if defined(_WIN32)
    return std::make_unique<UsbHidBus> (createHidClassDeviceSource(), createDeviceChangeWatcher());
#else
    return std::make_unique<UsbHidBus> (createHidrawDeviceSource(), createUdevHotplugWatcher());
#endif
}

bool UsbHidBus::initialize()
{
    if (!initialized)
        initialized = source->initialize();

    return initialized;
}

bool UsbHidBus::start (Events& newEvents)
{
    stop();

    if (!initialize())
        return false;

    events.store (&newEvents);

    {
        // Devices already connected are numbered and opened without being reported.
        const std::lock_guard<std::mutex> l (scanLock);
        running.store (true);
        readFailures.clear();
        // A fixed base (tests) goes on rising from start to start; otherwise each start draws a
        // new base, so that the numbers differ from run to run.
        if (numberBase == randomNumbers)
            nextNumber = randomNumberBase();
        scanLocked (false);
    }

    if (watcher != nullptr)
        watcherThread = std::thread (
            [this]
            {
                blockSignalsInThisThread();
                watch();
            });

    return true;
}

void UsbHidBus::stop()
{
    running.store (false);

    if (watcher != nullptr)
        watcher->interrupt();

    if (watcherThread.joinable())
        watcherThread.join();

    std::vector<std::shared_ptr<Device>> closing;

    {
        const std::lock_guard<std::mutex> l (devicesLock);
        closing.swap (devices);
        unopened.clear();
    }

    for (auto& d : closing)
        d->stopReading.store (true);

    for (auto& d : closing)
        closeDevice (*d);

    events.store (nullptr);
}

void UsbHidBus::finalize()
{
    stop();

    if (initialized)
    {
        source->finalize();
        initialized = false;
    }
}

void UsbHidBus::rescan()
{
    const std::lock_guard<std::mutex> l (scanLock);

    if (running.load())
        scanLocked (true);
}

void UsbHidBus::scanLocked (bool report)
{
    auto found = source->enumerate();

    // Only the devices of the id table are on this bus.
    found.erase (std::remove_if (found.begin(), found.end(),
                                 [] (const UsbDeviceInfo& info)
                                 { return usbDeviceTypeCode (info.vendorId, info.productId) < 0; }),
                 found.end());

    // hidapi lists a node once for each top-level collection of its device, every time with the
    // same path: the node is one device.
    for (auto it = found.begin(); it != found.end();)
    {
        const auto& path = it->path;

        if (std::any_of (found.begin(), it,
                         [&path] (const UsbDeviceInfo& info) { return info.path == path; }))
            it = found.erase (it);
        else
            ++it;
    }

    std::vector<std::shared_ptr<Device>> removed;
    std::vector<UsbDeviceInfo> unknown;

    {
        const std::lock_guard<std::mutex> l (devicesLock);

        // A device leaves only on evidence from the device itself: its reader lost it, or its
        // node is gone. One enumeration that misses it is none: an enumeration that fails
        // looks exactly like one that finds nothing, and taking that for an unplug would end an
        // update in progress. A node whose reader failed but that is still listed is tried
        // again below like any device not open.
        for (auto it = devices.begin(); it != devices.end();)
        {
            const auto& d = *it;
            const bool listed =
                std::any_of (found.begin(), found.end(),
                             [&d] (const UsbDeviceInfo& info) { return info.path == d->info.path; });

            if (!d->readFailed.load() && (listed || !source->isGone (d->info.path)))
            {
                ++it;
                continue;
            }

            removed.push_back (d);
            it = devices.erase (it);
        }

        for (const auto& info : found)
            if (std::none_of (devices.begin(), devices.end(),
                              [&info] (const std::shared_ptr<Device>& d)
                              { return d->info.path == info.path; }))
                unknown.push_back (info);
    }

    const auto now = std::chrono::steady_clock::now();

    // A path whose reader failed while it is still listed is held back like one that cannot be
    // opened: tried again only once the backstop has passed, not at the very next scan. A device
    // that opens but whose reads fail at once would otherwise be removed and offered again under
    // a new number at every scan, and the screen would flip between ready and not recognized.
    // It is forgotten once it leaves the listing (unplugged: plugged in again it opens at once).
    for (auto& d : removed)
    {
        if (!d->readFailed.load())
            continue;

        const auto& path = d->info.path;
        readFailures.erase (std::remove_if (readFailures.begin(), readFailures.end(),
                                            [&path] (const ReadFailure& f) { return f.path == path; }),
                            readFailures.end());
        readFailures.push_back ({path, now});
    }

    readFailures.erase (std::remove_if (readFailures.begin(), readFailures.end(),
                                        [&found] (const ReadFailure& f)
                                        {
                                            return std::none_of (found.begin(), found.end(),
                                                                 [&f] (const UsbDeviceInfo& info)
                                                                 { return info.path == f.path; });
                                        }),
                        readFailures.end());

    for (auto& d : removed)
    {
        d->stopReading.store (true);
        closeDevice (*d);

        if (report)
            if (auto* e = events.load())
                e->deviceRemoved (d->number);
    }

    // A device is offered only once it is open: one that cannot be opened would be shown as a
    // mixer ready for an update that then could not send a single report.
    std::vector<std::shared_ptr<Device>> added;
    std::vector<Unopened> stillUnopened;

    for (const auto& info : unknown)
    {
        // The mixer's ids are not its own alone (the placeholder ids are an open registry's test
        // pair, used by hobby boards and keyboards): only a device whose HID reports are the
        // mixer's in update mode is opened at all. Another is never written to.
        const auto layout = source->reportLayout (info.path);

        if (!layout.has_value() || !isMixerUpdateInterface (*layout))
        {
            stillUnopened.push_back ({info, 0, true});
            continue;
        }

        const bool heldBack = std::any_of (
            readFailures.begin(), readFailures.end(),
            [&] (const ReadFailure& f)
            { return f.path == info.path && now - f.when < std::chrono::milliseconds (timing.backstopMs); });

        if (heldBack)
        {
            stillUnopened.push_back ({info, EIO, false});
            continue;
        }

        auto opened = source->open (info.path);

        if (opened.connection == nullptr)
        {
            stillUnopened.push_back ({info, opened.error, false});
            continue;
        }

        auto d = std::make_shared<Device>();
        d->info = info;
        d->typeCode = usbDeviceTypeCode (info.vendorId, info.productId);
        d->version = firmwareVersionFromBcd (info.releaseNumber);
        d->connection = std::move (opened.connection);
        added.push_back (std::move (d));
    }

    {
        const std::lock_guard<std::mutex> l (devicesLock);

        for (auto& d : added)
        {
            d->number = nextNumber++;
            devices.push_back (d);
        }

        unopened = std::move (stillUnopened);
    }

    for (auto& d : added)
    {
        // The arrival goes out before the reader starts, so no input of the
        // device is ever reported before the device itself.
        if (report)
            if (auto* e = events.load())
                e->deviceArrived (d->number);

        startReader (d);
    }
}

void UsbHidBus::startReader (const std::shared_ptr<Device>& device)
{
    Device* d = device.get();

    d->reader = std::thread (
        [this, d]
        {
            blockSignalsInThisThread();
            std::uint8_t buffer[reportSize + 1];

            while (!d->stopReading.load())
            {
                errno = 0;
                const int n = d->connection->read (buffer, reportSize, timing.readerPollMs);

                // A wait cut short by a signal (a stopped and continued
                // process, say) is no unplugged device: read again.
                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                {
                    // The device is gone (or broken): the next scan ends its connection.
                    d->readFailed.store (true);

                    if (watcher != nullptr)
                        watcher->interrupt();

                    return;
                }

                if (n == 0)
                    continue;

                bool droppedOne = false;

                {
                    const std::lock_guard<std::mutex> l (d->inputLock);

                    if (d->input.size() >= maxQueuedReports)
                    {
                        d->input.pop_front();
                        droppedOne = true;
                    }

                    d->input.emplace_back (buffer, buffer + n);
                }

                // One notification for each report queued: the dropped report's notification
                // stands for this one, so that none is left without a report.
                if (!droppedOne && running.load())
                    if (auto* e = events.load())
                        e->inputAvailable (d->number);
            }
        });
}

void UsbHidBus::closeDevice (Device& d)
{
    if (d.reader.joinable())
        d.reader.join();

    const std::lock_guard<std::mutex> l (d.connectionLock);
    d.connection.reset();
}

std::shared_ptr<UsbHidBus::Device> UsbHidBus::findDevice (std::int32_t number)
{
    const std::lock_guard<std::mutex> l (devicesLock);

    for (auto& d : devices)
        if (d->number == number)
            return d;

    return nullptr;
}

int UsbHidBus::enumerateDevices (std::int32_t* out, int capacity)
{
    const std::lock_guard<std::mutex> l (devicesLock);
    int count = 0;

    for (auto& d : devices)
    {
        if (count >= capacity)
            break;

        out[count++] = d->number;
    }

    return count;
}

std::int32_t UsbHidBus::deviceType (std::int32_t number)
{
    auto d = findDevice (number);
    return d != nullptr ? d->typeCode : -1;
}

std::int32_t UsbHidBus::firmwareVersion (std::int32_t typeCode)
{
    const std::lock_guard<std::mutex> l (devicesLock);

    for (auto& d : devices)
        if (d->typeCode == typeCode)
            return d->version;

    return -1;
}

int UsbHidBus::readInput (std::int32_t number, std::uint8_t* buffer, int capacity)
{
    auto d = findDevice (number);

    if (d == nullptr || buffer == nullptr || capacity <= 0)
        return 0;

    const std::lock_guard<std::mutex> l (d->inputLock);

    if (d->input.empty())
        return 0;

    const auto& report = d->input.front();
    const int count = std::min (capacity, static_cast<int> (report.size()));
    std::memcpy (buffer, report.data(), static_cast<std::size_t> (count));
    d->input.pop_front();
    return count;
}

bool UsbHidBus::write (std::int32_t number, const std::uint8_t* report64)
{
    auto d = findDevice (number);

    if (d == nullptr)
        return false;

    // hidraw wants the report-ID byte first; the mixer's reports are unnumbered (ID 0).
    std::uint8_t bytes[reportSize + 1];
    bytes[0] = 0;
    std::memcpy (bytes + 1, report64, reportSize);

    const std::lock_guard<std::mutex> l (d->connectionLock);
    return d->connection != nullptr && d->connection->write (bytes, reportSize + 1) == reportSize + 1;
}

std::vector<UsbHidBus::Listing> UsbHidBus::listDevices()
{
    const std::lock_guard<std::mutex> l (devicesLock);
    std::vector<Listing> listing;

    for (auto& d : devices)
        listing.push_back (
            {d->number, d->info.path, d->info.vendorId, d->info.productId, d->typeCode, d->version, 0});

    for (auto& u : unopened)
        listing.push_back ({0, u.info.path, u.info.vendorId, u.info.productId,
                            usbDeviceTypeCode (u.info.vendorId, u.info.productId),
                            firmwareVersionFromBcd (u.info.releaseNumber), u.error, u.notMixer});

    return listing;
}

bool UsbHidBus::hotplugAnnounced() const
{
    return watcher != nullptr && watcher->announcesChanges();
}

void UsbHidBus::watch()
{
    using Clock = std::chrono::steady_clock;
    auto lastScan = Clock::now();

    while (running.load())
    {
        const bool changed = watcher->waitForChange (timing.watcherPollMs);
        bool scan = changed;

        {
            const std::lock_guard<std::mutex> l (devicesLock);

            // A reader that just failed: its device is removed now, not at the next change.
            scan =
                scan || std::any_of (devices.begin(), devices.end(),
                                     [] (const std::shared_ptr<Device>& d) { return d->readFailed.load(); });

            // A device that could not be opened may open later (a udev rule applied, the node's
            // owner changed, a busy device let go), which no hot-plug event announces.
            // (A device whose reports are another device's stays that until it is plugged in
            // again, which is announced.)
            scan = scan || (std::any_of (unopened.begin(), unopened.end(),
                                         [] (const Unopened& u) { return u.error != 0; }) &&
                            Clock::now() - lastScan >= std::chrono::milliseconds (timing.backstopMs));

            // A watcher that announces changes may still never report one (a container with the
            // host's /run/udev bound in has the daemon's control file, but no event reaches it):
            // the bus looks now and then all the same.
            scan = scan || Clock::now() - lastScan >= std::chrono::milliseconds (timing.quietRescanMs);
        }

        if (scan)
        {
            rescan();
            lastScan = Clock::now();
        }
    }
}
