/*
 * Exposes the Bus_ functions over whichever HidBusBackend is installed, each returning 1 on
 * success and 0 otherwise. The backend's events become window messages through one shared
 * MessagePoster. The expected order is Bus_Initialize, Bus_SetCallback and Bus_Start, then
 * enumeration, reads and writes, then Bus_Stop and Bus_Finalize. Calls made with no backend
 * installed fail or do nothing.
 */
#include "device/HidBus.h"
#include "device/HidBusBackend.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
// Atomic, so one thread can swap the backend while bus calls read it from another.
std::atomic<HidBusBackend*> installedBackend{nullptr};

/** Turns backend events into the registered messages. Events that come while
    the bus is not running, or before a window was registered, are dropped. */
class MessagePoster final : public HidBusBackend::Events
{
public:
    void setCallback (WindowHandle newWindow, std::uint32_t input, std::uint32_t arrival,
                      std::uint32_t removal)
    {
        const std::lock_guard<std::mutex> l (lock);
        window = newWindow;
        inputMessage = input;
        arrivalMessage = arrival;
        removalMessage = removal;
    }

    void setRunning (bool shouldRun)
    {
        const std::lock_guard<std::mutex> l (lock);
        running = shouldRun;
    }

    void deviceArrived (std::int32_t device) override { post (arrivalMessage, device); }
    void deviceRemoved (std::int32_t device) override { post (removalMessage, device); }
    void inputAvailable (std::int32_t device) override { post (inputMessage, device); }

private:
    // The lock is held through the post, so once setRunning(false) returns, no post is under way.
    // A message id of 0 counts as not registered.
    void post (const std::uint32_t& message, std::int32_t device)
    {
        const std::lock_guard<std::mutex> l (lock);

        if (running && window != nullptr && message != 0)
            postNotifyMessage (window, message, static_cast<MessageParam> (device), 0);
    }

    std::mutex lock;
    WindowHandle window = nullptr;
    std::uint32_t inputMessage = 0, arrivalMessage = 0, removalMessage = 0;
    bool running = false;
};

MessagePoster& poster()
{
    // One poster for the whole process, created on first use.
    static MessagePoster p;
    return p;
}

constexpr int reportSize = 64;
} // namespace

// Returns the backend it replaces.
HidBusBackend* setHidBusBackend (HidBusBackend* backend) noexcept
{
    return installedBackend.exchange (backend);
}

HidBusBackend* getHidBusBackend() noexcept
{
    return installedBackend.load();
}

std::int32_t Bus_Initialize (ModuleHandle)
{
    auto* backend = getHidBusBackend();
    return backend != nullptr && backend->initialize() ? 1 : 0;
}

std::int32_t Bus_SetCallback (WindowHandle window, std::uint32_t inputMessage, std::uint32_t arrivalMessage,
                              std::uint32_t removalMessage)
{
    poster().setCallback (window, inputMessage, arrivalMessage, removalMessage);
    return 1;
}

std::int32_t Bus_Start()
{
    auto* backend = getHidBusBackend();

    if (backend == nullptr)
        return 0;

    // Set before the backend starts, so events it raises while starting are posted; undone if the
    // start fails.
    poster().setRunning (true);

    if (backend->start (poster()))
        return 1;

    poster().setRunning (false);
    return 0;
}

std::int32_t Bus_EnumDevices (std::int32_t* devices)
{
    auto* backend = getHidBusBackend();

    if (backend == nullptr || devices == nullptr)
        return 0;

    // The count is held between 0 and busMaxDevices, so an error from the backend reads as no
    // devices. devices must have room for busMaxDevices entries.
    return std::clamp (backend->enumerateDevices (devices, busMaxDevices), 0, busMaxDevices);
}

std::int32_t Bus_GetDeviceType (std::int32_t device)
{
    auto* backend = getHidBusBackend();
    return backend != nullptr ? backend->deviceType (device) : -1;
}

std::int32_t Bus_GetFirmwareVersion (std::int32_t typeCode, std::int32_t* versions, std::int32_t count)
{
    auto* backend = getHidBusBackend();

    if (backend == nullptr || versions == nullptr || count < 1)
        return 0;

    const auto version = backend->firmwareVersion (typeCode);

    if (version < 0)
        return 0;

    // Only the first entry is filled; a negative version from the backend means there is none.
    versions[0] = version;
    return 1;
}

std::int32_t Bus_Input (std::int32_t device, std::uint8_t* buffer, std::int32_t* length)
{
    if (length == nullptr)
        return 0;

    // length carries the buffer's capacity in and the bytes read out, and it is zeroed first so
    // every failure reports 0. Example: a capacity of 64 and a backend result of 70 give 64.
    const auto capacity = *length;
    *length = 0;
    auto* backend = getHidBusBackend();

    if (backend == nullptr || buffer == nullptr || capacity <= 0)
        return 0;

    *length = std::clamp (backend->readInput (device, buffer, capacity), 0, capacity);
    return *length > 0 ? 1 : 0;
}

std::int32_t Bus_Write (std::int32_t device, const std::uint8_t* report, std::int32_t length)
{
    auto* backend = getHidBusBackend();

    if (backend == nullptr || report == nullptr || length <= 0 || length > reportSize)
        return 0;

    // The backend always gets a full 64-byte report: a 10-byte report goes out with bytes 10 to 63
    // set to zero.
    std::uint8_t padded[reportSize]{};
    std::memcpy (padded, report, static_cast<std::size_t> (length));
    return backend->write (device, padded) ? 1 : 0;
}

std::int32_t Bus_Stop()
{
    // Posts are cut off first, then the backend joins its threads; a thread
    // that was about to post finds the bus stopped.
    poster().setRunning (false);

    if (auto* backend = getHidBusBackend())
        backend->stop();

    return 1;
}

std::int32_t Bus_Finalize()
{
    if (auto* backend = getHidBusBackend())
        backend->finalize();

    return 1;
}
