#include "device/HidUtil.h"
#include "device/HidBus.h"
#include "device/HidCtrl.h"

HidUtil* HidUtil::activeInstance = nullptr;

HidUtil::~HidUtil()
{
    shutdown();
}

std::int32_t HidUtil::wantedType() const noexcept
{
    // A selector outside the table never matches a real type code.
    return selector >= 0 && selector < 2 ? deviceTypeCodes[selector] : -1;
}

bool HidUtil::init (HidCtrl* newController, std::int32_t newSelector)
{
    if (activeInstance != nullptr)
        return false;

    activeInstance = this;
    controller = newController;
    selector = newSelector;

    moduleHandle = getProgramModuleHandle();

    if (moduleHandle == nullptr)
    {
        shutdown();
        return false;
    }

    registerNotifyWindowClass (windowClassName, &HidUtil::windowProc, moduleHandle);
    window = createNotifyWindow (windowClassName, windowClassName, moduleHandle);

    if (window == nullptr)
    {
        shutdown();
        return false;
    }

    Bus_Initialize (moduleHandle);
    Bus_SetCallback (window, busMessageInput, busMessageArrived, busMessageRemoved);
    Bus_Start();
    return true;
}

void HidUtil::shutdown()
{
    releaseDevice();

    if (activeInstance == this)
        activeInstance = nullptr;

    controller = nullptr;

    if (moduleHandle != nullptr && window != nullptr)
    {
        Bus_Stop();
        Bus_SetCallback (nullptr, 0, 0, 0);
        Bus_Finalize();
        destroyNotifyWindow (window);
        unregisterNotifyWindowClass (windowClassName, moduleHandle);
        window = nullptr;
    }

    // The module handle is only borrowed; forgetting it undoes a half-done init as well.
    moduleHandle = nullptr;
}

bool HidUtil::selectDevice()
{
    if (selectedDevice.load() != -1)
        return true;

    std::int32_t devices[busMaxDevices]{};
    const auto count = Bus_EnumDevices (devices);

    // The count comes from the bus: the walk never goes past the array.
    for (std::int32_t i = 0; i < count && i < busMaxDevices; ++i)
    {
        if (Bus_GetDeviceType (devices[i]) == wantedType())
        {
            discardPendingInput (devices[i]);
            selectedDevice.store (devices[i]);
            return true;
        }
    }

    releaseDevice();
    return false;
}

void HidUtil::discardPendingInput (std::int32_t device)
{
    // Reports that came while the device was not selected were read by nobody. Left queued,
    // they would answer the first reports sent to it, and every answer after them would lag
    // behind its report. A device that keeps sending cannot hold the selection up: the bus
    // queues a bounded number of reports, and this takes at most a few times that many.
    constexpr int mostDiscarded = 1024;
    std::uint8_t scratch[256];

    for (int i = 0; i < mostDiscarded; ++i)
    {
        std::int32_t length = sizeof (scratch);

        if (Bus_Input (device, scratch, &length) == 0)
            break;
    }
}

bool HidUtil::releaseDevice()
{
    if (selectedDevice.load() == -1)
        return false;

    selectedDevice.store (-1);
    return true;
}

std::int32_t HidUtil::queryFirmwareVersion()
{
    if (selectedDevice.load() == -1)
        return 0;

    std::int32_t versions[2] = {0, 0};
    Bus_GetFirmwareVersion (wantedType(), versions, 1);
    return versions[0];
}

std::int32_t HidUtil::readReport (std::uint8_t* buffer, std::int32_t capacity)
{
    const auto device = selectedDevice.load();

    if (buffer == nullptr || capacity <= 0 || device == -1)
        return 0;

    std::int32_t length = capacity;
    Bus_Input (device, buffer, &length);
    return length;
}

bool HidUtil::writeReport (const std::uint8_t* report, std::int32_t length)
{
    // One read of the selected device: a removal on the message thread either
    // comes before it (nothing is sent) or after it (the bus refuses a device
    // that is gone).
    const auto device = selectedDevice.load();

    if (report == nullptr || length <= 0 || device == -1)
        return false;

    return Bus_Write (device, report, length) != 0;
}

MessageLong HidUtil::windowProc (WindowHandle window, std::uint32_t message, MessageParam wParam,
                                 MessageLong lParam)
{
    if (auto* util = activeInstance)
    {
        const auto device = static_cast<std::int32_t> (wParam);

        switch (message)
        {
            case busMessageRemoved:
                if (device == util->selectedDevice.load() && util->releaseDevice() &&
                    util->controller != nullptr)
                    util->controller->deviceRemoved();
                break;

            case busMessageArrived:
                if (util->selectedDevice.load() == -1 && util->selectDevice() && util->controller != nullptr)
                    util->controller->deviceArrived();
                break;

            case busMessageInput:
                if (device == util->selectedDevice.load() && util->controller != nullptr)
                    util->controller->inputReceived();
                break;

            default:
                break;
        }
    }

    return defaultNotifyWindowProc (window, message, wParam, lParam);
}
