// The real USB bus without hardware: the id table, BCD versions, device
// numbering, notifications and input over a fake device source (the same bus
// on Linux and in hidbus.dll on Windows); and, on Linux, the udev watcher, the
// hidraw connection and an enumeration of this machine's real hidraw devices.

#include "device/bus/usb/UsbHidBus.h"
#include "device/bus/usb/HidReportDescriptor.h"
#include "device/bus/usb/UsbDeviceTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// The bus tests plug in a mixer with the first pair of the build's id table, so
// that they run in a build for the real mixer as well. The table of the
// default build is pinned on its own below.
const std::uint16_t mixerVendor = usbDeviceTable[0].vendorId, mixerProduct = usbDeviceTable[0].productId;

constexpr bool defaultUsbIds = KTRQ4_TESTS_DEFAULT_USB_IDS != 0;

TEST (UsbDeviceTable, TheDefaultBuildLooksForThePlaceholderIdsOnly)
{
    if (!defaultUsbIds)
        GTEST_SKIP() << "built with KTRQ4_MIXER_USB_IDS other than 1209:0001";

    ASSERT_EQ (usbDeviceTableSize, 1);
    EXPECT_EQ (usbDeviceTable[0].vendorId, 0x1209);
    EXPECT_EQ (usbDeviceTable[0].productId, 0x0001);
    EXPECT_EQ (usbDeviceTable[0].typeCode, 14);
    EXPECT_STREQ (usbDeviceTable[0].name, "KTR-Q4 (update mode)");
    EXPECT_TRUE (usbDeviceTable[0].placeholderIds);

    EXPECT_TRUE (usbIdsArePlaceholders());
    EXPECT_EQ (usbDeviceIdsText(), "1209:0001");
    const std::string notice = usbIdsPlaceholderNotice();
    EXPECT_NE (notice.find ("placeholder USB ids 1209:0001"), std::string::npos) << notice;
    EXPECT_NE (notice.find ("-DKTRQ4_MIXER_USB_IDS="), std::string::npos) << notice;
    EXPECT_EQ (notice.find ('\n'), std::string::npos) << notice;

    const struct
    {
        std::uint16_t vendorId, productId;
        std::int32_t typeCode;
    } lookups[] = {
        {0x1209, 0x0001, 14}, {0x1209, 0x0002, -1}, {0x046d, 0x0001, -1},
        {0x0001, 0x1209, -1}, {0x0000, 0x0000, -1},
    };

    for (const auto& lookup : lookups)
        EXPECT_EQ (usbDeviceTypeCode (lookup.vendorId, lookup.productId), lookup.typeCode)
            << std::hex << lookup.vendorId << ":" << lookup.productId;
}

// What holds for any KTRQ4_MIXER_USB_IDS: every entry is the mixer, has ids of
// its own, and is a placeholder exactly when its ids are 1209:0001; the build is
// a placeholder build when any entry is, and only then has a notice.
TEST (UsbDeviceTable, EveryEntryIsTheMixerAndOnlyThePlaceholderPairIsMarked)
{
    ASSERT_GE (usbDeviceTableSize, 1);

    std::set<std::pair<int, int>> ids;
    bool anyPlaceholder = false;

    for (int i = 0; i < usbDeviceTableSize; ++i)
    {
        const auto& entry = usbDeviceTable[i];
        EXPECT_TRUE (ids.insert ({entry.vendorId, entry.productId}).second);
        EXPECT_NE (entry.vendorId, 0);
        EXPECT_EQ (entry.typeCode, 14);
        EXPECT_STREQ (entry.name, "KTR-Q4 (update mode)");
        EXPECT_EQ (entry.placeholderIds, entry.vendorId == 0x1209 && entry.productId == 0x0001);
        EXPECT_EQ (usbDeviceTypeCode (entry.vendorId, entry.productId), 14);
        anyPlaceholder = anyPlaceholder || entry.placeholderIds;
    }

    EXPECT_EQ (usbIdsArePlaceholders(), anyPlaceholder);
    EXPECT_EQ (std::string (usbIdsPlaceholderNotice()).empty(), !anyPlaceholder);
}

TEST (UsbDeviceTable, UdevRulesCoverEveryEntryWithUserAccess)
{
    const auto rules = makeUdevRules();

    for (int i = 0; i < usbDeviceTableSize; ++i)
    {
        char ids[80];
        std::snprintf (ids, sizeof (ids), "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"",
                       usbDeviceTable[i].vendorId, usbDeviceTable[i].productId);
        EXPECT_NE (rules.find (ids), std::string::npos) << rules;
    }

    EXPECT_NE (rules.find ("SUBSYSTEM==\"hidraw\""), std::string::npos);
    EXPECT_NE (rules.find ("TAG+=\"uaccess\""), std::string::npos);
    EXPECT_EQ (rules.find ("MODE"), std::string::npos);
}

TEST (UsbDeviceTable, FirmwareVersionFromBcd)
{
    const std::pair<std::uint16_t, int> cases[] = {
        {0x0105, 105}, {0x0100, 100}, {0x0099, 99}, {0x1234, 1234}, {0x9999, 9999},
        {0x0000, 0},   {0x010A, 0},   {0x0A00, 0},  {0xF105, 0},
    };

    for (const auto& [bcd, version] : cases)
        EXPECT_EQ (firmwareVersionFromBcd (bcd), version) << std::hex << bcd;
}

// The report descriptor of the mixer in update mode, byte by byte: usage page
// 0xFF00, usage 1, an application collection holding one 64-byte input report
// (usage 2) and one 64-byte output report (usage 3), no report ids.
const std::vector<std::uint8_t> mixerDescriptor = {
    0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01,                                     //
    0x09, 0x02, 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, //
    0x09, 0x03, 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, //
    0xc0,
};

// A boot keyboard's: generic desktop page, one application collection with
// modifier bits, a reserved byte, LED output bits and six key codes.
const std::vector<std::uint8_t> keyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01,                                     //
    0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, //
    0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,             //
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, //
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                                     //
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, //
    0x29, 0x65, 0x81, 0x00, 0xc0,
};

/** The descriptor with `bytes` put in at `at`, `length` bytes from there left out. */
std::vector<std::uint8_t> edited (std::vector<std::uint8_t> descriptor, std::size_t at, std::size_t length,
                                  std::vector<std::uint8_t> bytes = {})
{
    descriptor.erase (descriptor.begin() + std::ptrdiff_t (at),
                      descriptor.begin() + std::ptrdiff_t (at + length));
    descriptor.insert (descriptor.begin() + std::ptrdiff_t (at), bytes.begin(), bytes.end());
    return descriptor;
}

std::vector<std::uint8_t> operator+ (std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST (HidReportDescriptor, ReadsTheMixersLayout)
{
    const auto layout = parseHidReportDescriptor (mixerDescriptor.data(), mixerDescriptor.size());
    ASSERT_TRUE (layout.has_value());
    EXPECT_EQ (layout->topLevelCollections, 1);
    EXPECT_TRUE (layout->firstIsApplication);
    EXPECT_EQ (layout->firstUsagePage, 0xFF00u);
    EXPECT_EQ (layout->inputBits, 512u);
    EXPECT_EQ (layout->outputBits, 512u);
    EXPECT_EQ (layout->featureBits, 0u);
    EXPECT_FALSE (layout->reportIds);

    const auto keyboard = parseHidReportDescriptor (keyboardDescriptor.data(), keyboardDescriptor.size());
    ASSERT_TRUE (keyboard.has_value());
    EXPECT_EQ (keyboard->firstUsagePage, 0x01u);
    EXPECT_EQ (keyboard->inputBits, 64u);
    EXPECT_EQ (keyboard->outputBits, 8u);
}

// Only the mixer in update mode passes; a descriptor that is not well formed
// gives nothing at all.
TEST (HidReportDescriptor, TellsTheMixerInUpdateModeFromEveryOtherDevice)
{
    const auto& mixer = mixerDescriptor;
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool wellFormed;
        bool mixer;
    } cases[] = {
        {"the mixer's", mixer, true, true},
        {"a boot keyboard's", keyboardDescriptor, true, false},
        {"the mixer's with a report id", edited (mixer, 7, 0, {0x85, 0x01}), true, false},
        {"the mixer's with 32-byte reports", edited (edited (mixer, 17, 1, {0x20}), 30, 1, {0x20}), true,
         false},
        {"a 32-byte input report", edited (mixer, 17, 1, {0x20}), true, false},
        {"input only", edited (mixer, 20, 13), true, false},
        {"two top-level collections", mixer + mixer, true, false},
        {"the mixer's and a keyboard's", mixer + keyboardDescriptor, true, false},
        {"on the generic desktop page", edited (mixer, 0, 3, {0x05, 0x01}), true, false},
        {"a physical collection", edited (mixer, 6, 1, {0x00}), true, false},
        {"a 65-byte feature report besides", edited (mixer, 33, 0, {0x95, 0x41, 0xb1, 0x02}), true, true},
        {"a long item among the items", edited (mixer, 7, 0, {0xfe, 0x02, 0x10, 0xaa, 0xbb}), true, true},
        {"another input report between Push and Pop",
         edited (mixer, 20, 0, {0xa4, 0x95, 0x20, 0x81, 0x02, 0xb4}), true, false},
        {"a pushed report count popped before the output", edited (mixer, 20, 0, {0xa4, 0x95, 0x20, 0xb4}),
         true, true},
        {"the page in a 32-bit usage", edited (mixer, 0, 5, {0x05, 0x01, 0x0b, 0x01, 0x00, 0x00, 0xff}), true,
         true},
        {"empty", {}, true, false},
        {"cut inside an item", edited (mixer, 12, 22), false, false},
        {"cut inside a long item", {0xfe, 0x04, 0x10, 0xaa}, false, false},
        {"no End Collection", edited (mixer, 33, 1), false, false},
        {"an End Collection too many", mixer + std::vector<std::uint8_t>{0xc0}, false, false},
        {"a Pop without a Push", edited (mixer, 7, 0, {0xb4}), false, false},
        {"collections nested too deep",
         std::vector<std::uint8_t> (100, 0xa0) + std::vector<std::uint8_t> (100, 0xc0), false, false},
        {"too many Pushes", std::vector<std::uint8_t> (100, 0xa4), false, false},
    };

    for (const auto& c : cases)
    {
        const auto layout = parseHidReportDescriptor (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (layout.has_value(), c.wellFormed) << c.name;
        EXPECT_EQ (layout.has_value() && isMixerUpdateInterface (*layout), c.mixer) << c.name;
    }
}

/** A device the test plugs in: input reports the test feeds, writes it records. */
struct FakeDevice
{
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<std::uint8_t>> pendingInput;
    std::vector<std::vector<std::uint8_t>> written;
    bool gone = false;
    bool readsFail = false; // it opens, but every read fails (a broken device)
    int openConnections = 0;
    int interruptedReads = 0;       // reads still to end as if a signal cut them short
    bool readerTookSignals = false; // a read ran on a thread that would take SIGINT or SIGTERM

    /** The device stops answering (its reads fail and it cannot be opened) or answers again. */
    void setGone (bool isGone)
    {
        const std::lock_guard<std::mutex> l (lock);
        gone = isGone;
        ready.notify_all();
    }

    void feed (std::vector<std::uint8_t> report)
    {
        const std::lock_guard<std::mutex> l (lock);
        pendingInput.push_back (std::move (report));
        ready.notify_all();
    }

    /** Waits until the reader has taken every report fed and come back for the next: whatever
        it does with a report (queue it, notify) is then done. */
    bool waitUntilReaderIdle()
    {
        std::unique_lock<std::mutex> l (lock);
        return ready.wait_for (l, std::chrono::seconds (5),
                               [this] { return pendingInput.empty() && reads > readOfLastReport; });
    }

    int reads = 0;            // reads begun
    int readOfLastReport = 0; // the read that took the last report
};

class FakeConnection final : public UsbConnection
{
public:
    explicit FakeConnection (std::shared_ptr<FakeDevice> d)
        : device (std::move (d))
    {
        const std::lock_guard<std::mutex> l (device->lock);
        ++device->openConnections;
    }

    ~FakeConnection() override
    {
        const std::lock_guard<std::mutex> l (device->lock);
        --device->openConnections;
    }

    int read (std::uint8_t* buffer, int capacity, int timeoutMs) override
    {
        std::unique_lock<std::mutex> l (device->lock);

#if !defined(_WIN32)
        sigset_t blocked;
        pthread_sigmask (SIG_BLOCK, nullptr, &blocked);

        if (!sigismember (&blocked, SIGINT) || !sigismember (&blocked, SIGTERM))
            device->readerTookSignals = true;
#endif

        ++device->reads;
        device->ready.notify_all();

        if (device->interruptedReads > 0)
        {
            --device->interruptedReads;
            errno = EINTR;
            return -1;
        }

        device->ready.wait_for (
            l, std::chrono::milliseconds (timeoutMs),
            [this] { return device->gone || device->readsFail || !device->pendingInput.empty(); });

        if (device->gone || device->readsFail)
            return -1;

        if (device->pendingInput.empty())
            return 0;

        auto report = std::move (device->pendingInput.front());
        device->pendingInput.pop_front();
        device->readOfLastReport = device->reads;
        const int n = std::min (capacity, static_cast<int> (report.size()));
        std::memcpy (buffer, report.data(), std::size_t (n));
        return n;
    }

    int write (const std::uint8_t* data, int length) override
    {
        const std::lock_guard<std::mutex> l (device->lock);

        if (device->gone)
            return -1;

        device->written.emplace_back (data, data + length);
        return length;
    }

private:
    std::shared_ptr<FakeDevice> device;
};

class FakeSource final : public UsbDeviceSource
{
public:
    struct Entry
    {
        UsbDeviceInfo info;
        std::shared_ptr<FakeDevice> device;
        int openError = 0;
        std::vector<std::uint8_t> descriptor = mixerDescriptor;
        int opens = 0; // times the bus tried to open it
    };

    bool initialize() override { return true; }
    void finalize() override {}

    std::vector<UsbDeviceInfo> enumerate() override
    {
        const std::lock_guard<std::mutex> l (lock);
        ++scanCount;
        std::vector<UsbDeviceInfo> infos;

        // hidapi gives an enumeration that fails as an empty list.
        if (failingEnumerations > 0)
        {
            --failingEnumerations;
            return infos;
        }

        for (auto& e : entries)
            infos.push_back (e.info);

        return infos;
    }

    UsbOpenResult open (const std::string& path) override
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
        {
            if (e.info.path != path)
                continue;

            ++e.opens;

            if (e.openError != 0)
                return {nullptr, e.openError};

            {
                // A device that stopped answering has no node to open any more (hidraw: ENODEV).
                const std::lock_guard<std::mutex> dl (e.device->lock);

                if (e.device->gone)
                    return {nullptr, ENODEV};
            }

            return {std::make_unique<FakeConnection> (e.device), 0};
        }

        return {nullptr, ENOENT};
    }

    bool isGone (const std::string& path) override
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
        {
            if (e.info.path == path)
            {
                const std::lock_guard<std::mutex> dl (e.device->lock);
                return e.device->gone;
            }
        }

        return true;
    }

    std::optional<HidReportLayout> reportLayout (const std::string& path) override
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
            if (e.info.path == path)
                return parseHidReportDescriptor (e.descriptor.data(), e.descriptor.size());

        return std::nullopt;
    }

    /** Gives the device another report descriptor. */
    void setDescriptor (const std::string& path, std::vector<std::uint8_t> descriptor)
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
            if (e.info.path == path)
                e.descriptor = descriptor;
    }

    /** How often the bus tried to open the device. */
    int opens (const std::string& path)
    {
        const std::lock_guard<std::mutex> l (lock);
        int count = 0;

        for (auto& e : entries)
            if (e.info.path == path)
                count += e.opens;

        return count;
    }

    /** The next `count` enumerations fail: they list nothing, while every device stays. */
    void failEnumerations (int count)
    {
        const std::lock_guard<std::mutex> l (lock);
        failingEnumerations = count;
    }

    /** Makes opening the device fail with this errno value (0: it opens again). */
    void setOpenError (const std::string& path, int error)
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
            if (e.info.path == path)
                e.openError = error;
    }

    int scans()
    {
        const std::lock_guard<std::mutex> l (lock);
        return scanCount;
    }

    std::shared_ptr<FakeDevice> plug (const std::string& path, std::uint16_t vendor, std::uint16_t product,
                                      std::uint16_t release)
    {
        const std::lock_guard<std::mutex> l (lock);
        entries.push_back ({{path, vendor, product, release}, std::make_shared<FakeDevice>()});
        return entries.back().device;
    }

    void unplug (const std::string& path)
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if (it->info.path == path)
            {
                {
                    const std::lock_guard<std::mutex> dl (it->device->lock);
                    it->device->gone = true;
                    it->device->ready.notify_all();
                }
                entries.erase (it);
                return;
            }
        }
    }

private:
    std::mutex lock;
    std::vector<Entry> entries;
    int scanCount = 0;
    int failingEnumerations = 0;
};

struct RecordedEvents final : HidBusBackend::Events
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<char, std::int32_t>> events; // 'a', 'r', 'i' with the device number

    void deviceArrived (std::int32_t d) override
    {
        // A slow receiver of arrivals lets a reader that was started too
        // early overtake the arrival with the device's input.
        if (const int ms = arrivalDelayMs.load(); ms > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));

        add ('a', d);
    }

    std::atomic<int> arrivalDelayMs{0};
    void deviceRemoved (std::int32_t d) override { add ('r', d); }
    void inputAvailable (std::int32_t d) override { add ('i', d); }

    void add (char kind, std::int32_t device)
    {
        const std::lock_guard<std::mutex> l (lock);
        events.emplace_back (kind, device);
        changed.notify_all();
    }

    bool waitFor (std::size_t count)
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, std::chrono::seconds (5), [&] { return events.size() >= count; });
    }

    std::vector<std::pair<char, std::int32_t>> snapshot()
    {
        const std::lock_guard<std::mutex> l (lock);
        return events;
    }
};

class UsbHidBusTest : public ::testing::Test
{
protected:
    UsbHidBusTest()
    {
        auto s = std::make_unique<FakeSource>();
        source = s.get();
        bus = std::make_unique<UsbHidBus> (std::move (s), nullptr, UsbHidBus::Timing{}, 1);
    }

    std::vector<std::int32_t> listed()
    {
        std::int32_t numbers[128]{};
        const int n = bus->enumerateDevices (numbers, 128);
        return {numbers, numbers + n};
    }

    FakeSource* source = nullptr;
    std::unique_ptr<UsbHidBus> bus;
    RecordedEvents events;
};

TEST_F (UsbHidBusTest, NumbersDevicesAsFirstSeenAndNeverReusesANumber)
{
    source->plug ("/dev/hidraw3", mixerVendor, mixerProduct, 0x0105);
    source->plug ("/dev/hidraw0", 0x046d, 0xc52b, 0x1201); // a receiver that is not ours
    source->plug ("/dev/hidraw1", mixerVendor, mixerProduct, 0x0207);
    ASSERT_TRUE (bus->start (events));

    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ (bus->deviceType (1), 14);
    EXPECT_EQ (bus->deviceType (7), -1);
    EXPECT_EQ (bus->firmwareVersion (14), 105); // the first of the type
    EXPECT_EQ (bus->firmwareVersion (0), -1);
    EXPECT_TRUE (events.snapshot().empty()); // devices present at the start are not announced

    source->unplug ("/dev/hidraw3");
    bus->rescan();
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ (bus->firmwareVersion (14), 207);

    // The same node comes back: a new connection, a new number.
    source->plug ("/dev/hidraw3", mixerVendor, mixerProduct, 0x0106);
    bus->rescan();
    bus->rescan(); // nothing changed: nothing reported
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'r', 1}, {'a', 3}}));
    bus->stop();
}

// Without a base given, the numbers start at a base chosen at each start, far
// above the small numbers that another program's broadcast of the removal
// message could carry, and different from run to run; a device keeps its
// number while it stays connected.
TEST (UsbHidBusNumbers, NumbersStartFromARandomBaseWellAboveSmallIntegers)
{
    std::set<std::int32_t> firstNumbers;

    for (int run = 0; run < 3; ++run)
    {
        auto s = std::make_unique<FakeSource>();
        auto* source = s.get();
        UsbHidBus bus (std::move (s), nullptr);
        RecordedEvents events;

        source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
        ASSERT_TRUE (bus.start (events));
        source->plug ("/dev/hidraw1", mixerVendor, mixerProduct, 0x0100);
        bus.rescan();

        std::int32_t numbers[4]{};
        ASSERT_EQ (bus.enumerateDevices (numbers, 4), 2);
        EXPECT_GE (numbers[0], 0x10000);
        EXPECT_LT (numbers[0], 0x7FFF0000);
        EXPECT_EQ (numbers[1], numbers[0] + 1);
        EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'a', numbers[1]}}));

        // Rescans keep the numbers of the devices still connected.
        source->unplug ("/dev/hidraw1");
        bus.rescan();
        bus.rescan();
        std::int32_t after[4]{};
        ASSERT_EQ (bus.enumerateDevices (after, 4), 1);
        EXPECT_EQ (after[0], numbers[0]);

        firstNumbers.insert (numbers[0]);
        bus.stop();
    }

    EXPECT_EQ (firstNumbers.size(), 3u);
}

// hidapi lists a node once per top-level collection, each time with the same
// path: one device, one number, one line in the listing, opened or not.
TEST_F (UsbHidBusTest, ANodeListedTwiceIsOneDevice)
{
    source->plug ("/dev/hidraw4", mixerVendor, mixerProduct, 0x0105);
    source->plug ("/dev/hidraw4", mixerVendor, mixerProduct, 0x0105);
    source->plug ("/dev/hidraw6", mixerVendor, mixerProduct, 0x0105);
    source->plug ("/dev/hidraw6", mixerVendor, mixerProduct, 0x0105);
    source->setOpenError ("/dev/hidraw6", EACCES);
    ASSERT_TRUE (bus->start (events));

    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1}));
    bus->rescan();
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1}));

    const auto listing = bus->listDevices();
    ASSERT_EQ (listing.size(), 2u);
    EXPECT_EQ (listing[0].path, "/dev/hidraw4");
    EXPECT_EQ (listing[1].path, "/dev/hidraw6");
    EXPECT_EQ (listing[1].openError, EACCES);
    EXPECT_TRUE (events.snapshot().empty());
    bus->stop();
}

// A device with the mixer's ids whose HID reports are another device's (a
// keyboard, a hobby board) is listed as not the mixer, and never opened nor
// offered; a descriptor that is not well formed counts the same.
TEST_F (UsbHidBusTest, ADeviceWhoseReportsAreNotTheMixersIsNeverOpenedNorOffered)
{
    source->plug ("/dev/hidraw1", mixerVendor, mixerProduct, 0x0105);
    source->plug ("/dev/hidraw2", mixerVendor, mixerProduct, 0x0110);
    source->setDescriptor ("/dev/hidraw2", keyboardDescriptor);
    ASSERT_TRUE (bus->start (events));

    source->plug ("/dev/hidraw3", mixerVendor, mixerProduct, 0x0100);
    source->setDescriptor ("/dev/hidraw3", {0x06, 0x00});
    bus->rescan();

    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ (bus->firmwareVersion (14), 105);
    EXPECT_TRUE (events.snapshot().empty());

    const auto listing = bus->listDevices();
    ASSERT_EQ (listing.size(), 3u);
    EXPECT_EQ (listing[0].path, "/dev/hidraw1");
    EXPECT_FALSE (listing[0].notMixer);

    for (const auto* path : {"/dev/hidraw2", "/dev/hidraw3"})
    {
        const auto it =
            std::find_if (listing.begin(), listing.end(), [&] (const auto& l) { return l.path == path; });
        ASSERT_NE (it, listing.end()) << path;
        EXPECT_EQ (it->number, 0) << path;
        EXPECT_TRUE (it->notMixer) << path;
        EXPECT_EQ (it->openError, 0) << path;
        EXPECT_EQ (source->opens (path), 0) << path;
    }

    bus->stop();
}

// An enumeration that fails lists nothing, exactly as one that finds nothing:
// the open mixer stays, with its number, its reader and its queued input,
// until the device itself says it is gone.
TEST_F (UsbHidBusTest, AnEmptyEnumerationRemovesNoDeviceThatIsStillThere)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    source->failEnumerations (2);
    bus->rescan();
    device->feed (std::vector<std::uint8_t> (64, 0xF9));
    bus->rescan();

    ASSERT_TRUE (events.waitFor (1));
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'i', 1}}));
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1}));
    ASSERT_EQ (bus->listDevices().size(), 1u);

    std::uint8_t buffer[64]{};
    EXPECT_EQ (bus->readInput (1, buffer, 64), 64);
    const std::uint8_t report[64]{0xF2};
    EXPECT_TRUE (bus->write (1, report));

    // Unplugged while the enumeration fails again: its node says it is gone.
    source->failEnumerations (1);
    source->unplug ("/dev/hidraw0");
    bus->rescan();
    EXPECT_TRUE (listed().empty());
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'i', 1}, {'r', 1}}));
    bus->stop();
}

TEST_F (UsbHidBusTest, InputReportsQueueAndAreHandedOutOldestFirst)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    std::uint8_t buffer[256]{};
    EXPECT_EQ (bus->readInput (1, buffer, 256), 0);

    for (int code : {0xF8, 0xF9, 0xFB})
        device->feed (std::vector<std::uint8_t> (64, static_cast<std::uint8_t> (code)));

    ASSERT_TRUE (events.waitFor (3));
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'i', 1}, {'i', 1}, {'i', 1}}));

    for (int code : {0xF8, 0xF9, 0xFB})
    {
        ASSERT_EQ (bus->readInput (1, buffer, 256), 64);
        EXPECT_EQ (buffer[0], code);
    }

    EXPECT_EQ (bus->readInput (1, buffer, 256), 0);
    EXPECT_EQ (bus->readInput (2, buffer, 256), 0);
    bus->stop();
}

TEST_F (UsbHidBusTest, WriteSendsTheReportBehindReportIdZero)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    std::uint8_t report[64];

    for (int i = 0; i < 64; ++i)
        report[i] = static_cast<std::uint8_t> (0xF0 + i);

    EXPECT_TRUE (bus->write (1, report));
    EXPECT_FALSE (bus->write (9, report));

    {
        const std::lock_guard<std::mutex> l (device->lock);
        ASSERT_EQ (device->written.size(), 1u);
        ASSERT_EQ (device->written[0].size(), 65u);
        EXPECT_EQ (device->written[0][0], 0);
        EXPECT_TRUE (std::equal (report, report + 64, device->written[0].begin() + 1));
    }

    source->unplug ("/dev/hidraw0");
    EXPECT_FALSE (bus->write (1, report)); // still listed, but the device is gone
    bus->stop();
}

TEST_F (UsbHidBusTest, StopJoinsEveryReaderClosesEveryDeviceAndReportsNothingAfter)
{
    auto a = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    auto b = source->plug ("/dev/hidraw1", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));
    EXPECT_EQ (a->openConnections, 1);

    bus->stop();
    EXPECT_EQ (a->openConnections, 0);
    EXPECT_EQ (b->openConnections, 0);
    EXPECT_TRUE (listed().empty());

    a->feed (std::vector<std::uint8_t> (64, 0xF7));
    source->unplug ("/dev/hidraw1");
    bus->rescan();
    std::this_thread::sleep_for (std::chrono::milliseconds (2 * UsbHidBus::Timing{}.readerPollMs));
    EXPECT_TRUE (events.snapshot().empty());

    // Started again, the numbers go on rising.
    ASSERT_TRUE (bus->start (events));
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{3}));
    bus->finalize();
}

// A device that arrives with input already waiting: its arrival is reported
// before any of its input, in every round.
TEST_F (UsbHidBusTest, ANewDevicesArrivalComesBeforeItsInput)
{
    events.arrivalDelayMs.store (20);
    ASSERT_TRUE (bus->start (events));
    std::size_t expected = 0;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto path = "/dev/hidraw" + std::to_string (round);
        auto device = source->plug (path, mixerVendor, mixerProduct, 0x0100);
        device->feed (std::vector<std::uint8_t> (64, 0xF8));
        device->feed (std::vector<std::uint8_t> (64, 0xF9));
        bus->rescan();

        expected += 3;
        ASSERT_TRUE (events.waitFor (expected));
        const auto all = events.snapshot();
        const auto number = std::int32_t (round + 1);
        const auto first =
            std::find_if (all.begin(), all.end(), [&] (const auto& e) { return e.second == number; });
        ASSERT_NE (first, all.end());
        EXPECT_EQ (first->first, 'a');

        source->unplug (path);
        bus->rescan();
        expected += 1;
        ASSERT_TRUE (events.waitFor (expected));
    }

    bus->stop();
}

// A read cut short by a signal is no removal; and the bus's threads never
// take the quit signals themselves.
TEST_F (UsbHidBusTest, AnInterruptedReadIsNoRemovalAndReadersTakeNoSignals)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    {
        const std::lock_guard<std::mutex> l (device->lock);
        device->interruptedReads = 3;
    }

    ASSERT_TRUE (bus->start (events));
    device->feed (std::vector<std::uint8_t> (64, 0xF7));
    ASSERT_TRUE (events.waitFor (1));
    bus->rescan();

    EXPECT_EQ (listed(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'i', 1}}));

    {
        const std::lock_guard<std::mutex> l (device->lock);
        EXPECT_EQ (device->interruptedReads, 0);
        EXPECT_FALSE (device->readerTookSignals);
    }

    bus->stop();
}

// Nobody reads a device that is not selected: its queue keeps the newest
// reports only, and there is one input notification for each report it
// holds, none for a report it dropped.
TEST_F (UsbHidBusTest, TheInputQueueKeepsTheNewestReportsWithinItsLimitEachWithOneNotification)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    const int fed = int (UsbHidBus::maxQueuedReports) + 44;

    for (int i = 0; i < fed; ++i)
        device->feed ({std::uint8_t (i >> 8), std::uint8_t (i & 0xff)});

    ASSERT_TRUE (device->waitUntilReaderIdle());

    auto readAll = [this]
    {
        std::vector<int> indices;
        std::uint8_t buffer[64]{};

        while (bus->readInput (1, buffer, 64) > 0)
            indices.push_back (buffer[0] << 8 | buffer[1]);

        return indices;
    };

    auto indices = readAll();
    ASSERT_EQ (indices.size(), UsbHidBus::maxQueuedReports);
    EXPECT_EQ (indices.front(), 44);
    EXPECT_EQ (indices.back(), fed - 1);
    EXPECT_EQ (events.snapshot().size(), UsbHidBus::maxQueuedReports);

    // With room again, each new report comes with its notification.
    device->feed ({0x7F, 0x01});
    device->feed ({0x7F, 0x02});
    ASSERT_TRUE (device->waitUntilReaderIdle());
    EXPECT_EQ (readAll(), (std::vector<int>{0x7F01, 0x7F02}));
    EXPECT_EQ (events.snapshot().size(), UsbHidBus::maxQueuedReports + 2);
    bus->stop();
}

/** A hot-plug watcher the test drives: it announces a change when told to, and
    nothing else (a timeout is no change). */
class ScriptedWatcher final : public HotplugWatcher
{
public:
    bool waitForChange (int timeoutMs) override
    {
        std::unique_lock<std::mutex> l (lock);
        wake.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return announced || interrupted; });
        const bool changed = announced;
        announced = interrupted = false;
        return changed;
    }

    void interrupt() override
    {
        const std::lock_guard<std::mutex> l (lock);
        interrupted = true;
        wake.notify_all();
    }

    void announce()
    {
        const std::lock_guard<std::mutex> l (lock);
        announced = true;
        wake.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool announced = false;
    bool interrupted = false;
};

/** The bus with its own watcher thread: nothing here calls rescan. */
class UsbHidBusWatcherTest : public ::testing::Test
{
protected:
    void makeBus (UsbHidBus::Timing timing, std::unique_ptr<HotplugWatcher> w = nullptr)
    {
        auto s = std::make_unique<FakeSource>();
        source = s.get();

        if (w == nullptr)
        {
            auto scripted = std::make_unique<ScriptedWatcher>();
            watcher = scripted.get();
            w = std::move (scripted);
        }

        bus = std::make_unique<UsbHidBus> (std::move (s), std::move (w), timing, 1);
    }

    void TearDown() override
    {
        if (bus != nullptr)
            bus->stop();
    }

    /** Waits until the bus has scanned `target` times in all (true), or 5 s passed. */
    bool waitForScans (int target)
    {
        for (int i = 0; i < 1000 && source->scans() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return source->scans() >= target;
    }

    std::vector<std::int32_t> listed()
    {
        std::int32_t numbers[128]{};
        const int n = bus->enumerateDevices (numbers, 128);
        return {numbers, numbers + n};
    }

    using Events = std::vector<std::pair<char, std::int32_t>>;

    FakeSource* source = nullptr;
    ScriptedWatcher* watcher = nullptr;
    std::unique_ptr<UsbHidBus> bus;
    RecordedEvents events;
};

TEST_F (UsbHidBusWatcherTest, AnnouncedArrivalsAndRemovalsAreReported)
{
    makeBus ({50, 1000, 60000});
    ASSERT_TRUE (bus->start (events));
    EXPECT_TRUE (bus->hotplugAnnounced());

    source->plug ("/dev/hidraw2", mixerVendor, mixerProduct, 0x0104);
    watcher->announce();
    ASSERT_TRUE (events.waitFor (1));
    EXPECT_EQ (bus->firmwareVersion (14), 104);

    source->unplug ("/dev/hidraw2");
    watcher->announce();
    ASSERT_TRUE (events.waitFor (2));
    EXPECT_EQ (events.snapshot(), (Events{{'a', 1}, {'r', 1}}));
}

// A watcher that announces hot-plug but never reports anything (a container
// with the host's /run/udev bound in): the quiet rescan still finds devices
// coming and going.
TEST_F (UsbHidBusWatcherTest, AWatcherThatNeverReportsStillSeesDevicesComeAndGo)
{
    makeBus ({50, 20, 60000, 60});
    ASSERT_TRUE (bus->start (events));
    EXPECT_TRUE (bus->hotplugAnnounced());

    source->plug ("/dev/hidraw2", mixerVendor, mixerProduct, 0x0104);
    ASSERT_TRUE (events.waitFor (1));
    source->unplug ("/dev/hidraw2");
    ASSERT_TRUE (events.waitFor (2));
    EXPECT_EQ (events.snapshot(), (Events{{'a', 1}, {'r', 1}}));
}

// A device whose reads fail while its node is still listed (a cable pulled
// before udev has caught up) is removed at once, without a change announced,
// and is not offered again under a new number while it cannot be opened; the
// backstop's rescan tries it again.
TEST_F (UsbHidBusWatcherTest, AFailedReaderRemovesItsDeviceAtOnceAndItReturnsOnlyWhenItOpens)
{
    makeBus ({50, 20, 200});
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    device->setGone (true);
    ASSERT_TRUE (events.waitFor (1));
    EXPECT_EQ (events.snapshot(), (Events{{'r', 1}}));

    // Scans while it still cannot be opened: no ghost device comes back.
    for (int i = 0; i < 2; ++i)
    {
        const int scans = source->scans();
        watcher->announce();
        ASSERT_TRUE (waitForScans (scans + 1));
    }
    EXPECT_EQ (events.snapshot(), (Events{{'r', 1}}));

    const auto listing = bus->listDevices();
    ASSERT_EQ (listing.size(), 1u);
    EXPECT_EQ (listing[0].number, 0);
    EXPECT_EQ (listing[0].path, "/dev/hidraw0");
    // Held back after its failed reads (EIO), or tried again and still gone (ENODEV).
    EXPECT_TRUE (listing[0].openError == EIO || listing[0].openError == ENODEV) << listing[0].openError;

    device->setGone (false);
    ASSERT_TRUE (events.waitFor (2));
    EXPECT_EQ (events.snapshot(), (Events{{'r', 1}, {'a', 2}}));
    EXPECT_EQ (bus->listDevices().at (0).number, 2);
}

// A device that cannot be opened is never offered: no number, no arrival, no
// version. Nothing announces the moment it can be opened (a udev rule
// installed, a busy device let go): the slow rescan finds it.
TEST_F (UsbHidBusWatcherTest, ADeviceThatCannotBeOpenedIsOfferedOnlyOnceItOpens)
{
    makeBus ({50, 20, 60});
    source->plug ("/dev/hidraw5", mixerVendor, mixerProduct, 0x0107);
    source->setOpenError ("/dev/hidraw5", EACCES);
    ASSERT_TRUE (bus->start (events));

    EXPECT_TRUE (listed().empty());
    EXPECT_EQ (bus->firmwareVersion (14), -1);

    const auto listing = bus->listDevices();
    ASSERT_EQ (listing.size(), 1u);
    EXPECT_EQ (listing[0].number, 0);
    EXPECT_EQ (listing[0].path, "/dev/hidraw5");
    EXPECT_EQ (listing[0].vendorId, 0x1209);
    EXPECT_EQ (listing[0].productId, 0x0001);
    EXPECT_EQ (listing[0].typeCode, 14);
    EXPECT_EQ (listing[0].version, 107);
    EXPECT_EQ (listing[0].openError, EACCES);

    // The slow rescans try it again and again; it still does not open.
    ASSERT_TRUE (waitForScans (source->scans() + 2));
    EXPECT_TRUE (events.snapshot().empty());

    source->setOpenError ("/dev/hidraw5", 0);
    ASSERT_TRUE (events.waitFor (1));
    EXPECT_EQ (events.snapshot(), (Events{{'a', 1}}));
    EXPECT_EQ (bus->firmwareVersion (14), 107);
    EXPECT_EQ (bus->listDevices().at (0).openError, 0);
}

// A device that opens but whose reads fail at once is held back like one that
// cannot be opened: it is not opened again at every scan (each time under a
// new number, the screen flipping between ready and not recognized), only
// once the backstop has passed, and at once when it has left the listing and
// comes back.
TEST (UsbHidBusReadFailures, ADeviceWhoseReadsFailAtOnceIsTriedAgainOnlyAtTheBackstop)
{
    const struct
    {
        const char* what;
        int backstopMs;
        int waitMs; // before the last rescans
        int reopens;
    } cases[] = {
        {"within the backstop: not opened again", 60000, 0, 0},
        {"after the backstop: opened again, once per backstop", 100, 150, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = std::make_unique<FakeSource>();
        auto* source = s.get();
        UsbHidBus bus (std::move (s), nullptr, {5, 1000, c.backstopMs});
        RecordedEvents events;

        auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
        device->readsFail = true;
        ASSERT_TRUE (bus.start (events));
        ASSERT_EQ (source->opens ("/dev/hidraw0"), 1);

        // Its reader fails: the next scan removes it.
        for (int i = 0; i < 1000 && events.snapshot().empty(); ++i)
        {
            bus.rescan();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_EQ (events.snapshot().size(), 1u);
        const auto first = events.snapshot()[0];
        EXPECT_EQ (first.first, 'r');

        for (int i = 0; i < 5; ++i)
            bus.rescan();

        EXPECT_EQ (source->opens ("/dev/hidraw0"), 1);
        auto listing = bus.listDevices();
        ASSERT_EQ (listing.size(), 1u);
        EXPECT_EQ (listing[0].number, 0);
        EXPECT_EQ (listing[0].openError, EIO);

        std::this_thread::sleep_for (std::chrono::milliseconds (c.waitMs));

        for (int i = 0; i < 5; ++i)
            bus.rescan();

        EXPECT_EQ (source->opens ("/dev/hidraw0"), 1 + c.reopens);

        // Unplugged and plugged in again, now working: opened and offered at once.
        source->unplug ("/dev/hidraw0");
        bus.rescan();
        source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
        const auto before = events.snapshot().size();
        bus.rescan();
        const auto after = events.snapshot();
        ASSERT_GT (after.size(), before);
        EXPECT_EQ (after.back().first, 'a');
        EXPECT_EQ (bus.listDevices().at (0).openError, 0);
        bus.stop();
    }
}

#if !defined(_WIN32)
// Where the tests may make temporary files: TMPDIR, as the system's tools
// take it, else /tmp.
std::string temporaryFolder()
{
    const char* dir = std::getenv ("TMPDIR");
    return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

// Without a udev daemon nothing is ever announced: the bus polls the
// enumeration, so devices still come and go.
TEST_F (UsbHidBusWatcherTest, WithoutAUdevDaemonTheBusPolls)
{
    makeBus ({50, 20, 60000}, createUdevHotplugWatcher ("/nonexistent/udev/control"));
    ASSERT_TRUE (bus->start (events));
    EXPECT_FALSE (bus->hotplugAnnounced());

    source->plug ("/dev/hidraw1", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (events.waitFor (1));
    source->unplug ("/dev/hidraw1");
    ASSERT_TRUE (events.waitFor (2));
    EXPECT_EQ (events.snapshot(), (Events{{'a', 1}, {'r', 1}}));
    EXPECT_TRUE (listed().empty());
}

TEST (UdevHotplugWatcher, PollsWhereNoUdevDaemonRunsAndWaitsForEventsWhereOneDoes)
{
    auto polling = createUdevHotplugWatcher ("/nonexistent/udev/control");
    EXPECT_FALSE (polling->announcesChanges());
    EXPECT_TRUE (polling->waitForChange (10)); // a timeout is a possible change

    polling->interrupt();
    EXPECT_FALSE (polling->waitForChange (5000)); // woken, not changed

    // With a daemon's control file present the monitor is used where the
    // system lets us make one; then a quiet timeout is no change.
    std::string controlPath = temporaryFolder() + "/ktrq4-udev-controlXXXXXX";
    const int fd = mkstemp (controlPath.data());
    ASSERT_GE (fd, 0);
    close (fd);
    auto monitoring = createUdevHotplugWatcher (controlPath.c_str());
    std::remove (controlPath.c_str());

    if (monitoring->announcesChanges())
        EXPECT_FALSE (monitoring->waitForChange (10));
    else
        EXPECT_TRUE (monitoring->waitForChange (10));
}

// The real device source's side of a device: opening a node, reading with a
// time limit, and a write that goes out while a read waits. A FIFO stands in
// for the hidraw node: what is written into it comes back to the reader.
class HidrawConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = temporaryFolder() + "/ktrq4-hidrawXXXXXX";
        ASSERT_NE (mkdtemp (folder.data()), nullptr);
        fifoPath = folder + "/hidraw";
        ASSERT_EQ (mkfifo (fifoPath.c_str(), 0600), 0);
        source = createHidrawDeviceSource();
    }

    void TearDown() override
    {
        std::remove (fifoPath.c_str());
        rmdir (folder.c_str());
    }

    std::string folder;
    std::string fifoPath;
    std::unique_ptr<UsbDeviceSource> source;
};

TEST_F (HidrawConnectionTest, OpenNamesWhyANodeCannotBeOpened)
{
    const std::pair<std::string, int> cases[] = {
        {folder + "/missing", ENOENT},
        {folder, EISDIR},
    };

    for (const auto& [path, error] : cases)
    {
        auto opened = source->open (path);
        EXPECT_EQ (opened.connection, nullptr) << path;
        EXPECT_EQ (opened.error, error) << path;
    }

    auto opened = source->open (fifoPath);
    EXPECT_NE (opened.connection, nullptr);
    EXPECT_EQ (opened.error, 0);
}

// A node is gone when it no longer exists; one that exists is there, open or not.
TEST_F (HidrawConnectionTest, ANodeIsGoneWhenItNoLongerExists)
{
    EXPECT_FALSE (source->isGone (fifoPath));
    auto opened = source->open (fifoPath);
    EXPECT_FALSE (source->isGone (fifoPath));
    EXPECT_TRUE (source->isGone (folder + "/missing"));
    EXPECT_TRUE (source->isGone (fifoPath + "/below-a-node"));
}

// A node's report descriptor comes from its sysfs entry, read without opening
// the node: a path that names no hidraw node has none. Every hidraw node of
// this machine (whatever device it is) has one that is well formed.
TEST_F (HidrawConnectionTest, AReportLayoutComesFromTheNodesSysfsEntry)
{
    for (const auto& path : {fifoPath, std::string ("/dev/hidraw9999"), std::string ("/dev/hidraw..")})
        EXPECT_FALSE (source->reportLayout (path).has_value()) << path;

    if (DIR* dir = opendir ("/sys/class/hidraw"))
    {
        while (auto* entry = readdir (dir))
        {
            if (std::string (entry->d_name).rfind ("hidraw", 0) == 0)
            {
                EXPECT_TRUE (source->reportLayout (std::string ("/dev/") + entry->d_name).has_value())
                    << entry->d_name;
            }
        }

        closedir (dir);
    }
}

// hidraw lets any number of programs open a node; the source claims it for
// one connection at a time, and the claim ends with that connection.
TEST_F (HidrawConnectionTest, ANodeIsOpenedByOneConnectionAtATime)
{
    auto first = source->open (fifoPath);
    ASSERT_NE (first.connection, nullptr);

    auto second = source->open (fifoPath);
    EXPECT_EQ (second.connection, nullptr);
    EXPECT_EQ (second.error, EBUSY);

    // Another source (another updater) is kept out the same way.
    auto otherSource = createHidrawDeviceSource();
    EXPECT_EQ (otherSource->open (fifoPath).error, EBUSY);

    first.connection.reset();
    auto third = source->open (fifoPath);
    EXPECT_NE (third.connection, nullptr);
    EXPECT_EQ (third.error, 0);
}

TEST_F (HidrawConnectionTest, AWriteGoesOutWhileAReadWaits)
{
    auto opened = source->open (fifoPath);
    ASSERT_NE (opened.connection, nullptr);
    auto& connection = *opened.connection;

    std::uint8_t buffer[80]{};
    EXPECT_EQ (connection.read (buffer, 65, 10), 0); // nothing there: the time limit

    // The read waits up to 10 s; the write must not wait for it to end. Were
    // the two serialised, the read would end empty-handed after 10 s and only
    // then let the write through.
    std::atomic<int> got{-2};
    std::thread reader ([&] { got.store (connection.read (buffer, 65, 10000)); });

    std::uint8_t report[65]{};

    for (int i = 0; i < 65; ++i)
        report[i] = std::uint8_t (i == 0 ? 0 : 0xA0 + i);

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (connection.write (report, 65), 65);
    reader.join();

    EXPECT_EQ (got.load(), 65);
    EXPECT_TRUE (std::equal (report, report + 65, buffer));
}

// At an unplug the node hangs up while reports are still queued: the mixer's
// last answer is read before the hang-up ends the connection. A pipe whose
// writer has closed is readable and hung up at once, as such a node is.
TEST (HidrawConnection, ReportsQueuedAtAHangUpAreReadFirst)
{
    int ends[2];
    ASSERT_EQ (pipe (ends), 0);
    auto connection = makeHidrawConnection (ends[0]);

    std::uint8_t report[64];

    for (int i = 0; i < 64; ++i)
        report[i] = std::uint8_t (0xFB - i);

    ASSERT_EQ (write (ends[1], report, 64), 64);
    close (ends[1]);

    std::uint8_t buffer[65]{};
    EXPECT_EQ (connection->read (buffer, 65, 1000), 64);
    EXPECT_TRUE (std::equal (report, report + 64, buffer));

    errno = 0;
    EXPECT_EQ (connection->read (buffer, 65, 1000), -1);
    EXPECT_EQ (errno, ENODEV);
}

extern "C" void ignoreSignal (int) {}

TEST_F (HidrawConnectionTest, ASignalEndsAWaitWithEintr)
{
    auto opened = source->open (fifoPath);
    ASSERT_NE (opened.connection, nullptr);

    struct sigaction action
    {
    };
    struct sigaction previous
    {
    };
    action.sa_handler = ignoreSignal;
    sigemptyset (&action.sa_mask);
    ASSERT_EQ (sigaction (SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    int result = 0, error = 0;
    std::thread reader (
        [&]
        {
            std::uint8_t buffer[65];
            result = opened.connection->read (buffer, 65, 10000);
            error = errno;
            done.store (true);
        });

    // The signal may come before the wait has begun; send it until the wait ends.
    for (int i = 0; i < 500 && !done.load(); ++i)
    {
        pthread_kill (reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    reader.join();
    sigaction (SIGUSR1, &previous, nullptr);
    EXPECT_EQ (result, -1);
    EXPECT_EQ (error, EINTR);
}

/** The hidraw nodes of this machine whose HID device has ids of the table, read
    from sysfs without hidapi (uevent line HID_ID=bus:vendor:product in hex). */
std::set<std::string> hidrawNodesOfTheTable()
{
    std::set<std::string> nodes;
    const std::string root = "/sys/class/hidraw";
    DIR* dir = opendir (root.c_str());

    if (dir == nullptr)
        return nodes;

    while (auto* entry = readdir (dir))
    {
        const std::string name = entry->d_name;

        if (name.rfind ("hidraw", 0) != 0)
            continue;

        std::ifstream uevent (root + "/" + name + "/device/uevent");
        std::string line;

        while (std::getline (uevent, line))
        {
            unsigned busType = 0, vendor = 0, product = 0;

            if (std::sscanf (line.c_str(), "HID_ID=%x:%x:%x", &busType, &vendor, &product) == 3 &&
                usbDeviceTypeCode (std::uint16_t (vendor), std::uint16_t (product)) >= 0)
                nodes.insert ("/dev/" + name);
        }
    }

    closedir (dir);
    return nodes;
}

TEST (UsbHidBusSystem, ListsExactlyTheHidrawDevicesOfTheTable)
{
    // Whatever this machine has: the bus lists every node of its table (open
    // or not) and nothing else, and tells whether udev announces hot-plug.
    auto bus = UsbHidBus::createForSystem();
    RecordedEvents events;
    ASSERT_TRUE (bus->initialize());
    ASSERT_TRUE (bus->start (events));

    std::set<std::string> listedNodes;

    for (const auto& device : bus->listDevices())
    {
        listedNodes.insert (device.path);
        EXPECT_EQ (device.typeCode, 14) << device.path;
        EXPECT_EQ (device.number == 0, device.openError != 0 || device.notMixer) << device.path;
    }

    EXPECT_EQ (listedNodes, hidrawNodesOfTheTable());

    // Where the machine has mixers (the USB test guest), say how many, so
    // that the comparison is of real nodes and not of two empty sets.
    if (const char* expected = std::getenv ("KTRQ4_EXPECT_MIXER_NODES"))
    {
        EXPECT_EQ (listedNodes.size(), size_t (std::atoi (expected)));
    }

    if (access (udevControlPath, F_OK) != 0)
    {
        EXPECT_FALSE (bus->hotplugAnnounced());
    }

    bus->stop();
    bus->finalize();
    EXPECT_TRUE (events.snapshot().empty());
}
#endif
} // namespace
