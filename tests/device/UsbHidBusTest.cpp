// The real USB bus without hardware: the id table, BCD versions, device
// numbering, notifications and input over a fake device source; and an
// enumeration of this machine's real hidraw devices.

#include "device/bus/usb/UsbHidBus.h"
#include "device/bus/usb/UsbDeviceTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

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

/** A device the test plugs in: input reports the test feeds, writes it records. */
struct FakeDevice
{
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<std::uint8_t>> pendingInput;
    std::vector<std::vector<std::uint8_t>> written;
    bool gone = false;
    int openConnections = 0;
    int interruptedReads = 0;       // reads still to end as if a signal cut them short
    bool readerTookSignals = false; // a read ran on a thread that would take SIGINT or SIGTERM

    void feed (std::vector<std::uint8_t> report)
    {
        const std::lock_guard<std::mutex> l (lock);
        pendingInput.push_back (std::move (report));
        ready.notify_all();
    }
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
        sigset_t blocked;
        pthread_sigmask (SIG_BLOCK, nullptr, &blocked);

        std::unique_lock<std::mutex> l (device->lock);

        if (!sigismember (&blocked, SIGINT) || !sigismember (&blocked, SIGTERM))
            device->readerTookSignals = true;

        if (device->interruptedReads > 0)
        {
            --device->interruptedReads;
            errno = EINTR;
            return -1;
        }

        device->ready.wait_for (l, std::chrono::milliseconds (timeoutMs),
                                [this] { return device->gone || !device->pendingInput.empty(); });

        if (device->gone)
            return -1;

        if (device->pendingInput.empty())
            return 0;

        auto report = std::move (device->pendingInput.front());
        device->pendingInput.pop_front();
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
    };

    bool initialize() override { return true; }
    void finalize() override {}

    std::vector<UsbDeviceInfo> enumerate() override
    {
        const std::lock_guard<std::mutex> l (lock);
        std::vector<UsbDeviceInfo> infos;

        for (auto& e : entries)
            infos.push_back (e.info);

        return infos;
    }

    std::unique_ptr<UsbConnection> open (const std::string& path) override
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& e : entries)
            if (e.info.path == path)
                return std::make_unique<FakeConnection> (e.device);

        return nullptr;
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
        bus = std::make_unique<UsbHidBus> (std::move (s), nullptr);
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

TEST_F (UsbHidBusTest, ReaderThatLosesItsDeviceEndsTheConnectionOnTheNextScan)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    {
        // The device stops answering reads but its node is still listed (a quick replug, say).
        const std::lock_guard<std::mutex> l (device->lock);
        device->gone = true;
        device->ready.notify_all();
    }

    // Wait for the reader to see it, then scan: the old connection ends and the node is a new device.
    for (int i = 0; i < 200 && listed() == std::vector<std::int32_t>{1}; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        bus->rescan();
    }

    EXPECT_EQ (listed(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ (events.snapshot(), (std::vector<std::pair<char, std::int32_t>>{{'r', 1}, {'a', 2}}));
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
    std::this_thread::sleep_for (std::chrono::milliseconds (2 * UsbHidBus::readerPollMs));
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
// reports only.
TEST_F (UsbHidBusTest, TheInputQueueKeepsTheNewestReportsWithinItsLimit)
{
    auto device = source->plug ("/dev/hidraw0", mixerVendor, mixerProduct, 0x0100);
    ASSERT_TRUE (bus->start (events));

    const int fed = int (UsbHidBus::maxQueuedReports) + 44;

    for (int i = 0; i < fed; ++i)
        device->feed ({std::uint8_t (i >> 8), std::uint8_t (i & 0xff)});

    ASSERT_TRUE (events.waitFor (std::size_t (fed)));

    std::uint8_t buffer[64]{};
    int handedOut = 0;
    int firstIndex = -1;

    while (bus->readInput (1, buffer, 64) > 0)
    {
        if (firstIndex < 0)
            firstIndex = buffer[0] << 8 | buffer[1];

        ++handedOut;
    }

    EXPECT_EQ (handedOut, int (UsbHidBus::maxQueuedReports));
    EXPECT_EQ (firstIndex, 44);
    bus->stop();
}

TEST (UsbHidBusSystem, EnumeratesTheRealHidrawDevices)
{
    // This machine may have no HID devices at all (and none of ours): the bus must start, list what
    // it finds of its own table, and stop cleanly.
    auto bus = UsbHidBus::createForSystem();
    RecordedEvents events;
    ASSERT_TRUE (bus->initialize());
    ASSERT_TRUE (bus->start (events));

    std::int32_t numbers[128]{};
    const int count = bus->enumerateDevices (numbers, 128);
    EXPECT_GE (count, 0);

    for (int i = 0; i < count; ++i)
        EXPECT_GE (bus->deviceType (numbers[i]), 0);

    bus->stop();
    bus->finalize();
    EXPECT_TRUE (events.snapshot().empty());
}
} // namespace
