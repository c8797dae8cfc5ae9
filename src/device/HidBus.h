#pragma once

#include "device/NotifyWindow.h"

#include <cstdint>

/** The HID bus: the program's only way to the mixer.

    Ten calls and three notification messages. The calls are answered by the
    backend installed with setHidBusBackend (HidBusBackend.h) before
    Bus_Initialize: the real USB bus, or the simulated mixer. Every call made
    while no backend is installed does nothing and returns 0.

    Order of use: Bus_Initialize, Bus_SetCallback (window, 0x403, 0x402, 0x401),
    Bus_Start; then the queries, Bus_Input and Bus_Write in any order; at the
    end Bus_Stop, Bus_SetCallback (nullptr, 0, 0, 0), Bus_Finalize.

    Bus_Write may be called from any thread; every other call from the thread
    that owns the notification window (the message thread).

    Notifications are posted to the window given to Bus_SetCallback, with the
    device number as wParam and lParam 0:
      - the removal message when a device was unplugged,
      - the arrival message when a device was plugged in,
      - the input message when a device has an input report to read.
    Nothing is posted for devices that are already connected at Bus_Start, and
    nothing is posted once Bus_Stop has returned.

    A device number names one connection of one device: it is given when the
    device is first seen, stays the same while it stays connected and is never
    given again during the run.

    The calls have C linkage and take only integers, handles and pointers, so
    that a library built apart from the program can answer them: on Windows the
    real program imports them from hidbus.dll (see HidBusLibrary_windows.cpp),
    and any build of that library with the same ten exports can replace it.
*/

/** Notification message numbers, as the program registers them. */
constexpr std::uint32_t busMessageRemoved = 0x401;
constexpr std::uint32_t busMessageArrived = 0x402;
constexpr std::uint32_t busMessageInput = 0x403;

/** How many device numbers Bus_EnumDevices may write: the caller's array holds this many. */
constexpr int busMaxDevices = 128;

extern "C"
{
    /** Starts the installed backend's library side; moduleHandle is the program's module. */
    std::int32_t Bus_Initialize (ModuleHandle moduleHandle);

    /** Where notifications go and with which message numbers; a null window stops them. */
    std::int32_t Bus_SetCallback (WindowHandle window, std::uint32_t inputMessage,
                                  std::uint32_t arrivalMessage, std::uint32_t removalMessage);

    /** Starts watching the bus: devices already connected are numbered, hot-plug and input are reported. */
    std::int32_t Bus_Start();

    /** Writes the numbers of the connected devices, at most busMaxDevices of them, into devices, in the
        order they were first seen; returns how many it wrote. devices may be null only to ask for nothing
        (then 0 is returned). */
    std::int32_t Bus_EnumDevices (std::int32_t* devices);

    /** The device type code of a connected device; -1 for a number that names no connected device. */
    std::int32_t Bus_GetDeviceType (std::int32_t device);

    /** Writes the firmware version (major × 100 + minor) of the first connected device of the given type
        code into versions[0]; count says how many integers versions holds (the program passes 1).
        Returns nonzero when a device of that type was found; otherwise versions is left as it was. */
    std::int32_t Bus_GetFirmwareVersion (std::int32_t typeCode, std::int32_t* versions, std::int32_t count);

    /** Hands out the oldest pending input report of a device: *length holds the buffer's capacity on entry
        and the number of bytes written on return (0 when nothing was pending). Returns nonzero when a report
        was delivered. */
    std::int32_t Bus_Input (std::int32_t device, std::uint8_t* buffer, std::int32_t* length);

    /** Sends one output report (length bytes, at most 64; the rest of the 64 are zero) to a device.
        Returns nonzero when the device took it. Safe from any thread. */
    std::int32_t Bus_Write (std::int32_t device, const std::uint8_t* report, std::int32_t length);

    /** Stops every thread of the backend; after it returns nothing more is posted. */
    std::int32_t Bus_Stop();

    /** Closes every device and releases what Bus_Initialize set up. */
    std::int32_t Bus_Finalize();
}
