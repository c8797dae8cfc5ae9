// ktrq4-upd devices: what the USB bus sees of the mixer, for a service bench
// or a user whose mixer is "not recognized".

#include "Commands.h"
#include "DeviceReport.h"
#include "Manual.h"

#include <cstdio>

namespace
{
struct IgnoredEvents final : HidBusBackend::Events
{
    void deviceArrived (std::int32_t) override {}
    void deviceRemoved (std::int32_t) override {}
    void inputAvailable (std::int32_t) override {}
};
} // namespace

int runDevices (const juce::StringArray& args)
{
    bool json = false;

    for (const auto& arg : args)
    {
        if (arg == "--json")
            json = true;
        else
            return usageError ("devices takes no argument but --json, not " + arg.quoted());
    }

    // One scan of a bus of our own, exactly as the updater's would see the
    // devices: numbered in the order found, only the ones that open offered.
    auto bus = UsbHidBus::createForSystem();
    IgnoredEvents events;

    if (!bus->start (events))
    {
        std::fprintf (stderr, "ktrq4-upd devices: the USB HID library could not be initialised\n");
        return exitFailed;
    }

    const auto devices = bus->listDevices();
    const bool announced = bus->hotplugAnnounced();
    bus->finalize();

    const auto report = describeDevices (devices, json, announced);
    std::fputs (report.text.toRawUTF8(), stdout);

    // A user whose mixer is not usable gets the page that walks through the
    // causes; scripts reading the JSON get the object alone.
    if (!json && report.exitStatus != devicesMixerReady)
        std::fputs (notRecognizedHelpLine().toRawUTF8(), stdout);

    return report.exitStatus;
}
