#pragma once

#include "device/HidHandler.h"

#include <atomic>
#include <cstdint>

class HidUtil;

/** The program's one view of the mixer: the state of the single selected
    device, its firmware version and its latest input report. Passes the
    notification window's events on to its listener (the main component), and
    sends every output report of the transfer.

    start, stop, the three notifications and the listener's reads of the fields
    run on the message thread; write runs on the transfer's worker thread.
*/
class HidCtrl : public HidHandler
{
public:
    enum class DeviceState : std::int32_t
    {
        none = 0,    // no device selected
        present = 1, // a device is selected
        updating = 2 // at least one report was written to it since it was selected
    };

    static constexpr int inputCapacity = 256;

    HidCtrl() = default;
    virtual ~HidCtrl();

    HidCtrl (const HidCtrl&) = delete;
    HidCtrl& operator= (const HidCtrl&) = delete;

    /** Sets up device access and selects a mixer that is already connected, without notifying anyone.
        selector 1 looks for the mixer (type 14), 0 for type 0. False when the notification window
        could not be set up (then util is null and deviceState none). */
    bool start (HidHandler* listener, std::int32_t selector);

    /** Ends device access and notifications; safe to call twice. */
    void stop();

    /** Sends one output report to the selected device; true when the bus took it. False, sending
        nothing, while no device is selected. Worker thread. */
    bool write (const std::uint8_t* report, std::int32_t length);

    void deviceRemoved() override;
    void deviceArrived() override;
    void inputReceived() override;

    HidHandler* listener = nullptr;
    HidUtil* util = nullptr;

    /** Written on the message thread and by the worker's write, hence atomic. */
    std::atomic<DeviceState> deviceState{DeviceState::none};
    std::int32_t firmwareVersion = 0;
    std::uint8_t input[inputCapacity]{};
    std::int32_t inputLength = 0;

private:
    std::int32_t readInput (std::uint8_t* buffer, std::int32_t capacity);
    void refreshDevice();
    void clearDevice();
};
