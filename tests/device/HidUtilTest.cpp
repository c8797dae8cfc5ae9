// HidUtil against a scripted bus: what it asks the bus, and that the
// enumeration walk stays inside its 128 entries.

#include "DeviceTestSupport.h"

#include "device/HidBus.h"
#include "device/HidCtrl.h"
#include "device/HidUtil.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace
{
/** A bus that lists whatever the test says, reports more devices than it may,
    and notes every device it is asked about. */
class ScriptedBus final : public HidBusBackend
{
public:
    std::vector<std::int32_t> numbers;
    std::vector<std::int32_t> types;
    std::optional<int> claimedCount; // what enumerateDevices returns instead of the real count
    std::vector<std::int32_t> typeQueries;
    std::vector<std::int32_t> versionQueries;
    std::vector<std::int32_t> writes;

    bool initialize() override { return true; }
    bool start (Events&) override { return true; }
    void stop() override {}
    void finalize() override {}

    int enumerateDevices (std::int32_t* out, int capacity) override
    {
        const int n = std::min (capacity, static_cast<int> (numbers.size()));
        std::copy (numbers.begin(), numbers.begin() + n, out);
        return claimedCount.value_or (n);
    }

    std::int32_t deviceType (std::int32_t device) override
    {
        typeQueries.push_back (device);

        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == device)
                return types[i];

        return -1;
    }

    std::int32_t firmwareVersion (std::int32_t typeCode) override
    {
        versionQueries.push_back (typeCode);
        return 204;
    }

    /** Each device's queued input reports, handed out oldest first as the real bus does. */
    std::map<std::int32_t, std::deque<std::vector<std::uint8_t>>> input;

    int readInput (std::int32_t device, std::uint8_t* buffer, int capacity) override
    {
        auto& queue = input[device];

        if (queue.empty())
            return 0;

        const int n = std::min (capacity, int (queue.front().size()));
        std::copy (queue.front().begin(), queue.front().begin() + n, buffer);
        queue.pop_front();
        return n;
    }

    bool write (std::int32_t device, const std::uint8_t*) override
    {
        writes.push_back (device);
        return true;
    }
};

class HidUtilTest : public ::testing::Test
{
protected:
    void TearDown() override { util.shutdown(); }

    ScriptedBus bus;
    ScopedBackend installed{bus};
    HidUtil util;
};

TEST_F (HidUtilTest, NewObjectHoldsNothing)
{
    EXPECT_EQ (util.controller, nullptr);
    EXPECT_EQ (util.selector, 0);
    EXPECT_EQ (util.moduleHandle, nullptr);
    EXPECT_EQ (util.window, nullptr);
    EXPECT_EQ (util.selectedDevice.load(), -1);
    EXPECT_EQ (util.queryFirmwareVersion(), 0);
    EXPECT_FALSE (util.releaseDevice());
}

TEST_F (HidUtilTest, EnumerationCountBeyondTheArrayIsNotWalkedPast)
{
    // 200 devices on the bus, and the bus claims even more than it could write.
    for (int i = 0; i < 200; ++i)
    {
        bus.numbers.push_back (1000 + i);
        bus.types.push_back (3);
    }
    bus.claimedCount = 100000;
    ASSERT_TRUE (util.init (nullptr, 1));

    EXPECT_FALSE (util.selectDevice());
    ASSERT_EQ (bus.typeQueries.size(), std::size_t (busMaxDevices));
    EXPECT_EQ (bus.typeQueries.back(), 1000 + busMaxDevices - 1);
}

TEST_F (HidUtilTest, NegativeCountWalksNothing)
{
    bus.numbers = {5};
    bus.types = {14};
    bus.claimedCount = -5;
    ASSERT_TRUE (util.init (nullptr, 1));

    EXPECT_FALSE (util.selectDevice());
    EXPECT_TRUE (bus.typeQueries.empty());
}

TEST_F (HidUtilTest, FirmwareQueryNamesTheTypeCodeAndSelectionSticks)
{
    bus.numbers = {7, 9};
    bus.types = {14, 14};
    ASSERT_TRUE (util.init (nullptr, 1));
    ASSERT_TRUE (util.selectDevice());

    EXPECT_EQ (util.queryFirmwareVersion(), 204);
    EXPECT_EQ (bus.versionQueries, (std::vector<std::int32_t>{14}));

    // Selected stays selected: no new enumeration.
    bus.typeQueries.clear();
    EXPECT_TRUE (util.selectDevice());
    EXPECT_TRUE (bus.typeQueries.empty());
    EXPECT_EQ (util.selectedDevice.load(), 7);
}

// Reports a device sent while it was not selected answered nothing the
// program sent: the device becomes selected with none of them left, and
// another device's reports stay where they are.
TEST_F (HidUtilTest, ADeviceBecomesSelectedWithNoReportsQueued)
{
    bus.numbers = {7, 9};
    bus.types = {14, 14};
    bus.input[7] = {{0xF9}, {0xFB}, {0xFC}};
    bus.input[9] = {{0xF7}, {0xF7}};
    ASSERT_TRUE (util.init (nullptr, 1));
    ASSERT_TRUE (util.selectDevice());

    EXPECT_EQ (util.selectedDevice.load(), 7);
    EXPECT_TRUE (bus.input[7].empty());
    EXPECT_EQ (bus.input[9].size(), 2u);
}

// The controller's first answer after a selection is the answer to what it
// sent, not a report that waited in the queue: none lags behind.
TEST_F (HidUtilTest, TheFirstInputAfterSelectionIsTheFreshReport)
{
    bus.numbers = {7};
    bus.types = {14};
    bus.input[7] = {{0xF9, 1}, {0xFB, 2}, {0xFC, 3}};
    HidCtrl ctrl;
    ASSERT_TRUE (ctrl.start (nullptr, 1));
    ASSERT_EQ (ctrl.deviceState.load(), HidCtrl::DeviceState::present);
    EXPECT_EQ (ctrl.inputLength, 0);

    bus.input[7].push_back ({0xF8, 0});
    HidUtil::windowProc (ctrl.util->window, busMessageInput, 7, 0);
    ASSERT_EQ (ctrl.inputLength, 2);
    EXPECT_EQ (ctrl.input[0], 0xF8);
    ctrl.stop();
}

TEST_F (HidUtilTest, ReadAndWriteRefuseBadArgumentsAndNoDevice)
{
    std::uint8_t buffer[256]{};
    EXPECT_EQ (util.readReport (buffer, 256), 0);
    EXPECT_FALSE (util.writeReport (buffer, 64));

    bus.numbers = {7};
    bus.types = {14};
    ASSERT_TRUE (util.init (nullptr, 1));
    ASSERT_TRUE (util.selectDevice());

    EXPECT_EQ (util.readReport (nullptr, 256), 0);
    EXPECT_EQ (util.readReport (buffer, 0), 0);
    EXPECT_FALSE (util.writeReport (nullptr, 64));
    EXPECT_FALSE (util.writeReport (buffer, 0));
    EXPECT_TRUE (bus.writes.empty());

    EXPECT_TRUE (util.writeReport (buffer, 64));
    EXPECT_EQ (bus.writes, (std::vector<std::int32_t>{7}));
}

TEST_F (HidUtilTest, InitIsRefusedWhileAnotherIsActiveAndShutdownFreesTheSlot)
{
    ASSERT_TRUE (util.init (nullptr, 1));
    EXPECT_EQ (HidUtil::activeInstance, &util);
    EXPECT_NE (util.window, nullptr);

    HidUtil other;
    EXPECT_FALSE (other.init (nullptr, 1));
    EXPECT_EQ (other.window, nullptr);
    EXPECT_EQ (HidUtil::activeInstance, &util);

    util.shutdown();
    util.shutdown();
    EXPECT_EQ (HidUtil::activeInstance, nullptr);
    EXPECT_EQ (util.window, nullptr);

    EXPECT_TRUE (other.init (nullptr, 1));
    other.shutdown();
}

TEST_F (HidUtilTest, WindowProcedureIgnoresMessagesWithoutAnActiveInstance)
{
    // No instance: the bus messages reach no one and go on to the default
    // procedure. A mixer is on the bus, so an arrival that was handled would
    // have asked for its type.
    bus.numbers = {7};
    bus.types = {14};

    EXPECT_EQ (HidUtil::windowProc (nullptr, busMessageArrived, 7, 0), 0);
    EXPECT_EQ (HidUtil::windowProc (nullptr, busMessageInput, 7, 0), 0);
    EXPECT_TRUE (bus.typeQueries.empty());
    EXPECT_TRUE (bus.versionQueries.empty());
}

TEST_F (HidUtilTest, ControllerWriteWithNoDeviceNeverCallsTheBus)
{
    bus.numbers = {4};
    bus.types = {9};
    RecordingHandler handler;
    HidCtrl ctrl;
    ASSERT_TRUE (ctrl.start (&handler, 1));

    const std::uint8_t report[64]{0xF2};
    EXPECT_FALSE (ctrl.write (report, 64));
    EXPECT_TRUE (bus.writes.empty());
    EXPECT_EQ (ctrl.deviceState.load(), HidCtrl::DeviceState::none);
    ctrl.stop();
}
} // namespace
