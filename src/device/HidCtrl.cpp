#include "device/HidCtrl.h"
#include "device/HidUtil.h"

#include <algorithm>
#include <cstring>

HidCtrl::~HidCtrl()
{
    stop();
}

bool HidCtrl::start (HidHandler* newListener, std::int32_t selector)
{
    listener = newListener;
    util = new HidUtil();
    deviceState.store (DeviceState::none);
    clearDevice();

    if (!util->init (this, selector))
    {
        stop();
        return false;
    }

    deviceState.store (util->selectDevice() ? DeviceState::present : DeviceState::none);

    if (deviceState.load() != DeviceState::none)
        refreshDevice();

    return true;
}

void HidCtrl::stop()
{
    listener = nullptr;

    if (util != nullptr)
    {
        util->shutdown();
        delete util;
        util = nullptr;
    }
}

bool HidCtrl::write (const std::uint8_t* report, std::int32_t length)
{
    // "Not none" and the move to updating happen as one step, so a removal on
    // the message thread cannot be overwritten by a late updating: either the
    // removal comes first and nothing is sent, or it comes after and wins.
    auto state = deviceState.load();

    while (state != DeviceState::updating)
    {
        if (state == DeviceState::none)
            return false;

        if (deviceState.compare_exchange_weak (state, DeviceState::updating))
            break;
    }

    auto* u = util;
    return u != nullptr && u->writeReport (report, length);
}

void HidCtrl::deviceRemoved()
{
    // The worker may move present to updating at any moment, so the state is
    // read once and changed with compare-and-swap: a device that was being
    // updated is gone for good; one that was only present may be replaced by
    // another of the wanted type. While another is looked for, the state is
    // none, so a report the worker writes meanwhile goes nowhere.
    auto state = deviceState.load();

    if (state == DeviceState::present && deviceState.compare_exchange_strong (state, DeviceState::none))
    {
        if (util != nullptr && util->selectDevice())
            deviceState.store (DeviceState::present);
    }
    else if (state == DeviceState::updating)
    {
        deviceState.store (DeviceState::none);
    }

    if (deviceState.load() != DeviceState::none)
    {
        refreshDevice();

        if (listener != nullptr)
            listener->deviceArrived();
    }
    else
    {
        clearDevice();

        if (listener != nullptr)
            listener->deviceRemoved();
    }
}

void HidCtrl::deviceArrived()
{
    deviceState.store (DeviceState::present);
    refreshDevice();

    if (listener != nullptr)
        listener->deviceArrived();
}

void HidCtrl::inputReceived()
{
    std::uint8_t scratch[inputCapacity];
    const auto count = std::clamp (readInput (scratch, inputCapacity), 0, inputCapacity);
    std::memcpy (input, scratch, static_cast<std::size_t> (count));
    inputLength = count;

    if (listener != nullptr)
        listener->inputReceived();
}

std::int32_t HidCtrl::readInput (std::uint8_t* buffer, std::int32_t capacity)
{
    if (buffer == nullptr || capacity <= 0)
        return 0;

    std::memset (buffer, 0, static_cast<std::size_t> (capacity));
    return util != nullptr ? util->readReport (buffer, capacity) : 0;
}

void HidCtrl::refreshDevice()
{
    firmwareVersion = util != nullptr ? util->queryFirmwareVersion() : 0;
    inputLength = readInput (input, inputCapacity);
}

void HidCtrl::clearDevice()
{
    firmwareVersion = 0;
    std::memset (input, 0, sizeof (input));
    inputLength = 0;
}
