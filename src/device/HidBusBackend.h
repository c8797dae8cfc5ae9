#pragma once

#include <cstdint>

/** What answers the Bus_* calls: the real USB bus or the simulated mixer.

    A program installs exactly one backend with setHidBusBackend before it calls
    Bus_Initialize, and keeps it alive until Bus_Finalize has returned. The
    Bus_* functions turn the backend's events into the registered notification
    messages; a backend never sees a window or a message number.
*/
class HidBusBackend
{
public:
    /** Receives the backend's events, from any of its threads. */
    class Events
    {
    public:
        virtual ~Events() = default;
        virtual void deviceArrived (std::int32_t device) = 0;
        virtual void deviceRemoved (std::int32_t device) = 0;
        virtual void inputAvailable (std::int32_t device) = 0;
    };

    virtual ~HidBusBackend() = default;

    /** Prepares the backend; called by Bus_Initialize. Returns false when it cannot work at all. */
    virtual bool initialize() = 0;

    /** Numbers the devices already connected (without events) and starts reporting to events. */
    virtual bool start (Events& events) = 0;

    /** Stops every thread; no event may be reported once this returns. Safe to call when not started. */
    virtual void stop() = 0;

    /** Closes every device and releases what initialize set up. */
    virtual void finalize() = 0;

    /** Connected device numbers in the order first seen, at most capacity of them; returns how many. */
    virtual int enumerateDevices (std::int32_t* devices, int capacity) = 0;

    /** Type code of a connected device, -1 when the number names none. */
    virtual std::int32_t deviceType (std::int32_t device) = 0;

    /** Firmware version of the first connected device of the type, -1 when there is none. */
    virtual std::int32_t firmwareVersion (std::int32_t typeCode) = 0;

    /** Moves the device's oldest pending input report into buffer (at most capacity bytes); returns its
        length, 0 when nothing is pending or the device is unknown. */
    virtual int readInput (std::int32_t device, std::uint8_t* buffer, int capacity) = 0;

    /** Sends a 64-byte output report; true when the device took it. Called from any thread. */
    virtual bool write (std::int32_t device, const std::uint8_t* report64) = 0;
};

/** Installs the backend that answers the Bus_* calls (null for none) and returns the previous one.
    Not owned. Install before Bus_Initialize and only while the bus is not started. */
HidBusBackend* setHidBusBackend (HidBusBackend* backend) noexcept;

/** The backend currently installed, or null. */
HidBusBackend* getHidBusBackend() noexcept;
