// The device controller and the notification window over the simulated bus:
// selection, release, the deviceState moves and what the listener hears.

#include "DeviceTestSupport.h"

#include "device/HidBus.h"
#include "device/HidCtrl.h"
#include "device/HidUtil.h"
#include "device/bus/sim/SimulatedHidBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using State = HidCtrl::DeviceState;
using Events = std::vector<std::string>;

class HidCtrlTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ctrl.stop();
        EXPECT_TRUE (handler.allOnMessageThread);
    }

    /** Lets everything the bus has to say reach the window procedure. */
    void settle()
    {
        ASSERT_TRUE (bus.waitUntilIdle());
        pumpFor (30);
    }

    bool waitForEvents (std::size_t count)
    {
        return pumpUntil ([&] { return handler.events.size() >= count; });
    }

    bool sendStatus() { return ctrl.write (statusReport, 64); }

    std::int32_t selected() const { return ctrl.util != nullptr ? ctrl.util->selectedDevice.load() : -2; }

    SimulatedHidBus bus;
    ScopedBackend installed{bus};
    RecordingHandler handler;
    HidCtrl ctrl;
    std::uint8_t statusReport[64]{0xF2};
};

TEST_F (HidCtrlTest, MixerConnectedBeforeStartIsSelectedWithoutNotification)
{
    const int mixer = bus.plugIn (14, 105);

    ASSERT_TRUE (ctrl.start (&handler, 1));
    settle();

    EXPECT_EQ (ctrl.deviceState.load(), State::present);
    EXPECT_EQ (ctrl.firmwareVersion, 105);
    EXPECT_EQ (selected(), bus.deviceNumber (mixer));
    EXPECT_EQ (ctrl.inputLength, 0);
    EXPECT_TRUE (handler.events.empty());
}

TEST_F (HidCtrlTest, NothingConnectedAtStart)
{
    ASSERT_TRUE (ctrl.start (&handler, 1));

    EXPECT_EQ (ctrl.deviceState.load(), State::none);
    EXPECT_EQ (ctrl.firmwareVersion, 0);
    EXPECT_EQ (selected(), -1);
}

TEST_F (HidCtrlTest, FirstMixerInEnumerationOrderIsSelectedAndRemovingTheOtherChangesNothing)
{
    bus.plugIn (3, 900); // another kind of device comes first
    const int first = bus.plugIn (14, 101);
    const int second = bus.plugIn (14, 102);
    ASSERT_TRUE (ctrl.start (&handler, 1));
    ASSERT_EQ (selected(), bus.deviceNumber (first));
    EXPECT_EQ (ctrl.firmwareVersion, 101);

    bus.unplug (second);
    settle();

    EXPECT_TRUE (handler.events.empty());
    EXPECT_EQ (selected(), bus.deviceNumber (first));
    EXPECT_EQ (ctrl.deviceState.load(), State::present);
}

TEST_F (HidCtrlTest, RemovalOfTheSelectedMixerBeforeAnyWriteSelectsTheSecond)
{
    const int first = bus.plugIn (14, 101);
    const int second = bus.plugIn (14, 102);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    bus.unplug (first);
    ASSERT_TRUE (waitForEvents (1));
    settle();

    EXPECT_EQ (handler.events, (Events{"arrived"}));
    EXPECT_EQ (ctrl.deviceState.load(), State::present);
    EXPECT_EQ (selected(), bus.deviceNumber (second));
    EXPECT_EQ (ctrl.firmwareVersion, 102);
}

TEST_F (HidCtrlTest, RemovalOfTheSelectedMixerAfterAWriteLeavesNoDevice)
{
    const int first = bus.plugIn (14, 101);
    bus.plugIn (14, 102);
    ASSERT_TRUE (ctrl.start (&handler, 1));
    ASSERT_TRUE (sendStatus());
    ASSERT_TRUE (waitForEvents (1)); // the status answer
    EXPECT_EQ (ctrl.deviceState.load(), State::updating);

    bus.unplug (first);
    ASSERT_TRUE (waitForEvents (2));
    settle();

    EXPECT_EQ (handler.events, (Events{"input", "removed"}));
    EXPECT_EQ (ctrl.deviceState.load(), State::none);
    EXPECT_EQ (selected(), -1);
    EXPECT_EQ (ctrl.firmwareVersion, 0);
    EXPECT_EQ (ctrl.inputLength, 0);
    EXPECT_EQ (ctrl.input[0], 0);
}

TEST_F (HidCtrlTest, ArrivalsOfOtherTypesAreIgnoredUntilAMixerArrives)
{
    ASSERT_TRUE (ctrl.start (&handler, 1));

    bus.plugIn (0, 100);
    bus.plugIn (7, 100);
    settle();
    EXPECT_TRUE (handler.events.empty());
    EXPECT_EQ (ctrl.deviceState.load(), State::none);

    const int mixer = bus.plugIn (14, 110);
    ASSERT_TRUE (waitForEvents (1));

    EXPECT_EQ (handler.events, (Events{"arrived"}));
    EXPECT_EQ (ctrl.deviceState.load(), State::present);
    EXPECT_EQ (ctrl.firmwareVersion, 110);
    EXPECT_EQ (selected(), bus.deviceNumber (mixer));
}

TEST_F (HidCtrlTest, SelectorZeroSelectsOnlyTypeZero)
{
    bus.plugIn (14, 101);
    const int typeZero = bus.plugIn (0, 3);
    ASSERT_TRUE (ctrl.start (&handler, 0));

    EXPECT_EQ (selected(), bus.deviceNumber (typeZero));
    EXPECT_EQ (ctrl.firmwareVersion, 3);
}

TEST_F (HidCtrlTest, InputOfAnotherDeviceIsIgnored)
{
    const int selectedMixer = bus.plugIn (14, 101);
    const int other = bus.plugIn (14, 102);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    // The other mixer answers a report that did not come through the controller.
    ASSERT_NE (Bus_Write (bus.deviceNumber (other), statusReport, 64), 0);
    settle();
    EXPECT_TRUE (handler.events.empty());
    EXPECT_EQ (ctrl.inputLength, 0);

    ASSERT_TRUE (sendStatus());
    ASSERT_TRUE (waitForEvents (1));
    EXPECT_EQ (handler.events, (Events{"input"}));
    EXPECT_EQ (ctrl.inputLength, 64);
    EXPECT_EQ (ctrl.input[0], 0xF7);
    EXPECT_EQ (bus.reportCount (selectedMixer), 1u);
}

TEST_F (HidCtrlTest, WriteWithNoDeviceSendsNothing)
{
    const int other = bus.plugIn (5, 100);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    EXPECT_FALSE (sendStatus());
    EXPECT_EQ (ctrl.deviceState.load(), State::none);
    EXPECT_EQ (bus.reportCount (other), 0u);
}

TEST_F (HidCtrlTest, WriteRefusedByTheBusKeepsUpdating)
{
    const int mixer = bus.plugIn (14, 101);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    // Gone from the bus but not yet heard of on the message thread.
    bus.unplug (mixer);
    EXPECT_FALSE (sendStatus());
    EXPECT_EQ (ctrl.deviceState.load(), State::updating);

    ASSERT_TRUE (waitForEvents (1));
    EXPECT_EQ (handler.events, (Events{"removed"}));
    EXPECT_EQ (ctrl.deviceState.load(), State::none);
}

TEST_F (HidCtrlTest, UnplugAndReplugDuringTheUpdateIsARemovalThenAnArrival)
{
    const int mixer = bus.plugIn (14, 101);
    bus.addFault (mixer, {1, SimulatedHidBus::FaultKind::unplugAndReplug, 0, std::chrono::microseconds (0)});
    ASSERT_TRUE (ctrl.start (&handler, 1));
    const auto firstNumber = bus.deviceNumber (mixer);

    ASSERT_TRUE (sendStatus());
    ASSERT_TRUE (waitForEvents (1));
    ASSERT_TRUE (sendStatus()); // report 1: the mixer drops off the bus and comes back
    ASSERT_TRUE (waitForEvents (3));
    settle();

    EXPECT_EQ (handler.events, (Events{"input", "removed", "arrived"}));
    EXPECT_EQ (ctrl.deviceState.load(), State::present);
    EXPECT_NE (bus.deviceNumber (mixer), firstNumber);
    EXPECT_EQ (selected(), bus.deviceNumber (mixer));
}

TEST_F (HidCtrlTest, InputsReachTheListenerInOrderOnTheMessageThread)
{
    const int mixer = bus.plugIn (14, 101);
    bus.setStatusSteps (mixer, 4);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    std::vector<std::pair<int, int>> seen;
    handler.onEvent = [&] (const std::string&) { seen.emplace_back (ctrl.input[0], ctrl.input[1]); };

    // All five reports go out before the loop runs: the five answers queue up in order.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (sendStatus());

    ASSERT_TRUE (waitForEvents (5));
    const std::vector<std::pair<int, int>> expected{
        {0xF7, 25}, {0xF7, 50}, {0xF7, 75}, {0xF7, 100}, {0xFC, 100}};
    EXPECT_EQ (seen, expected);
}

TEST_F (HidCtrlTest, ShutdownThenStartAgain)
{
    const int mixer = bus.plugIn (14, 101);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    // A second controller cannot start while the first holds the notification window.
    HidCtrl second;
    EXPECT_FALSE (second.start (&handler, 1));
    EXPECT_EQ (second.util, nullptr);
    EXPECT_EQ (second.deviceState.load(), State::none);

    ctrl.stop();
    ctrl.stop();
    EXPECT_EQ (HidUtil::activeInstance, nullptr);
    EXPECT_EQ (ctrl.util, nullptr);

    // Nothing reaches anyone while stopped.
    bus.unplug (mixer);
    bus.plugInAgain (mixer);
    pumpFor (30);
    EXPECT_TRUE (handler.events.empty());

    ASSERT_TRUE (ctrl.start (&handler, 1));
    EXPECT_EQ (ctrl.deviceState.load(), State::present);
    EXPECT_EQ (selected(), bus.deviceNumber (mixer));

    bus.unplug (mixer);
    ASSERT_TRUE (waitForEvents (1));
    EXPECT_EQ (handler.events, (Events{"removed"}));
}

TEST_F (HidCtrlTest, MessagesQueuedAtShutdownAreDropped)
{
    const int mixer = bus.plugIn (14, 101);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    // The answer is posted but the loop does not run before the stop.
    ASSERT_TRUE (sendStatus());
    ASSERT_TRUE (bus.waitUntilIdle());
    EXPECT_EQ (bus.pendingInputCount (mixer), 1);
    ctrl.stop();
    pumpFor (30);

    EXPECT_TRUE (handler.events.empty());
}

// Meant for the thread sanitizer: the worker writes while the message thread
// removes and selects the device.
TEST_F (HidCtrlTest, WritesFromAWorkerWhileTheDeviceComesAndGoes)
{
    const int mixer = bus.plugIn (14, 101);
    ASSERT_TRUE (ctrl.start (&handler, 1));

    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread worker (
        [&]
        {
            std::uint8_t report[64]{0xF2};

            while (!done.load())
                if (ctrl.write (report, 64))
                    ++accepted;
        });

    // A stress test, not a forced interleaving: whatever the worker's writes
    // do meanwhile, every removal must end in none and every arrival in a
    // selected device. A write that moved the state to updating after a
    // removal had set none would leave "updating" with no device, and the
    // wait for none would run out. With the compare-and-swap in
    // HidCtrl::write replaced by a check and a store, this failed in 14 of 20
    // runs on a 2-core machine.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE ("round " + std::to_string (i));
        bus.unplug (mixer);
        const bool removed = pumpUntil ([&] { return ctrl.deviceState.load() == State::none; }, 2000);
        EXPECT_TRUE (removed);
        bus.plugInAgain (mixer);
        const bool arrived = pumpUntil ([&] { return ctrl.deviceState.load() != State::none; }, 2000);
        EXPECT_TRUE (arrived);

        if (!removed || !arrived)
            break;
    }

    done.store (true);
    worker.join();
    settle();

    // Every arrival made the device present again; each removal of a device being updated made it none.
    EXPECT_GT (accepted.load(), 0);
    EXPECT_EQ (selected(), bus.deviceNumber (mixer));
    EXPECT_NE (ctrl.deviceState.load(), State::none);
}
} // namespace
