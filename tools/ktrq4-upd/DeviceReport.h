#pragma once

#include "device/bus/usb/UsbHidBus.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What `ktrq4-upd devices` prints and the exit status it ends with. */
struct DeviceReport
{
    juce::String text;
    int exitStatus = 0;
};

/** Exit statuses of `devices`. */
enum DevicesStatus
{
    devicesMixerReady = 0, // at least one mixer that this user can open
    devicesNoMixer =
        1, // no mixer: no device of the id table, or only ones whose HID reports are not the mixer's
    devicesNoAccess = 3 // mixers found, none of them can be opened
};

/** Describes the devices of the id table as the bus listed them: a table for people, or one
    JSON object for scripts. hotplugAnnounced tells whether udev announces hot-plug. */
DeviceReport describeDevices (const std::vector<UsbHidBus::Listing>& devices, bool json,
                              bool hotplugAnnounced);

/** Why the updater cannot use a device and what fixes it, on one line:
    "cannot open /dev/hidraw4: Permission denied; install the udev rule: …", or
    "/dev/hidraw4 is not a KTR-Q4 in update mode; …" for a device that only shares the mixer's ids. */
juce::String unusableDeviceText (const UsbHidBus::Listing& device);

/** The English steps that tell how to connect the mixer and start it in update mode, from the
    program's own texts, one line each. */
juce::String connectionSteps();
