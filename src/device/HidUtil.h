#pragma once

#include "device/NotifyWindow.h"

#include <atomic>
#include <cstdint>

class HidCtrl;

/** The lowest layer of the program's device code: it owns the hidden
    notification window that the HID bus posts to, remembers which device number
    is the selected mixer, and is the only code that calls the bus.

    At most one HidUtil is active at a time (activeInstance): the window
    procedure reaches the object only through it.
*/
class HidUtil
{
public:
    HidUtil() = default;
    virtual ~HidUtil();

    HidUtil (const HidUtil&) = delete;
    HidUtil& operator= (const HidUtil&) = delete;

    /** Sets up the window and starts the bus. False, changing nothing, when
        another HidUtil is active; false after undoing its steps when the module
        handle or the window cannot be had. */
    bool init (HidCtrl* controller, std::int32_t selector);

    /** Stops the bus and removes the window; safe to call more than once. */
    void shutdown();

    /** Makes sure a device of the wanted type is selected; true when one is. A device becomes
        selected with no input pending: what it sent before is discarded. */
    bool selectDevice();

    /** Forgets the selected device; false when there was none. */
    bool releaseDevice();

    /** The selected device type's firmware version, 0 when no device is selected. */
    std::int32_t queryFirmwareVersion();

    /** Reads the selected device's pending input report; the number of bytes delivered, 0 when none. */
    std::int32_t readReport (std::uint8_t* buffer, std::int32_t capacity);

    /** Sends one output report to the selected device. Called from the transfer's worker thread. */
    bool writeReport (const std::uint8_t* report, std::int32_t length);

    /** The one active instance, or null. Message thread only. */
    static HidUtil* activeInstance;

    /** The device type codes indexed by the selector: 0 for an invalid package, 14 (the mixer) for a
        valid one. */
    static constexpr std::int32_t deviceTypeCodes[2] = {0, 14};

    /** The window class and title of the notification window. */
    static constexpr const char* windowClassName = "HID_WINDOW_CALLBACK";

    /** The window procedure of the notification window. */
    static MessageLong windowProc (WindowHandle window, std::uint32_t message, MessageParam wParam,
                                   MessageLong lParam);

    HidCtrl* controller = nullptr;
    std::int32_t selector = 0;
    ModuleHandle moduleHandle = nullptr;
    WindowHandle window = nullptr;

    /** The selected device's number, -1 when none. Written on the message thread and read by the
        worker thread's writeReport, hence atomic. */
    std::atomic<std::int32_t> selectedDevice{-1};

private:
    std::int32_t wantedType() const noexcept;
    void discardPendingInput (std::int32_t device);
};
