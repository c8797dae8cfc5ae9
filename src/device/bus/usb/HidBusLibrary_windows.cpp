// hidbus.dll: the ten Bus_* calls of HidBus.h, exported with C names
// (hidbus.def), answered by this system's USB bus. The program imports them;
// another build of the same ten exports can take this library's place.
//
// Inside the library the calls are the same dispatch as in every other build
// (HidBus.cpp); the backend it installs when it is loaded makes the USB bus at
// Bus_Initialize and deletes it at Bus_Finalize, so the bus's threads (its
// device-change window, its readers) start and end in those calls, never while
// Windows loads or unloads the library.

#include "device/HidBusBackend.h"
#include "device/bus/usb/UsbHidBus.h"

#include <memory>

namespace
{
class LibraryBus final : public HidBusBackend
{
public:
    ~LibraryBus() override
    {
        // Reached only when the library is unloaded without Bus_Finalize (the
        // process is ending): the bus's threads are gone or going, and joining
        // them while Windows holds its loader lock could hang, so the bus is
        // left to the end of the process.
        [[maybe_unused]] auto* left = bus.release();
    }

    bool initialize() override
    {
        if (bus == nullptr)
            bus = UsbHidBus::createForSystem();

        return bus->initialize();
    }

    bool start (Events& events) override { return bus != nullptr && bus->start (events); }

    void stop() override
    {
        if (bus != nullptr)
            bus->stop();
    }

    void finalize() override
    {
        if (bus != nullptr)
        {
            bus->finalize();
            bus.reset();
        }
    }

    int enumerateDevices (std::int32_t* devices, int capacity) override
    {
        return bus != nullptr ? bus->enumerateDevices (devices, capacity) : 0;
    }

    std::int32_t deviceType (std::int32_t device) override
    {
        return bus != nullptr ? bus->deviceType (device) : -1;
    }

    std::int32_t firmwareVersion (std::int32_t typeCode) override
    {
        return bus != nullptr ? bus->firmwareVersion (typeCode) : -1;
    }

    int readInput (std::int32_t device, std::uint8_t* buffer, int capacity) override
    {
        return bus != nullptr ? bus->readInput (device, buffer, capacity) : 0;
    }

    bool write (std::int32_t device, const std::uint8_t* report64) override
    {
        return bus != nullptr && bus->write (device, report64);
    }

private:
    std::unique_ptr<UsbHidBus> bus;
};

LibraryBus libraryBus;

// Installed while the library is loaded, before the program can call it.
[[maybe_unused]] const bool installed = (setHidBusBackend (&libraryBus), true);
} // namespace
