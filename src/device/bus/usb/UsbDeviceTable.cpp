#include "device/bus/usb/UsbDeviceTable.h"

#include <cstdio>

// PLACEHOLDER ids: the KTR-Q4's real vendor and product id in update mode are
// not known yet. 0x1209 is pid.codes' open vendor id; product 0x0001 is one of
// its test products. Replace both with the mixer's own ids.
const UsbDeviceId usbDeviceTable[] = {
    {0x1209, 0x0001, 14, "KTR-Q4 (update mode)", true},
};

const int usbDeviceTableSize = static_cast<int> (sizeof (usbDeviceTable) / sizeof (usbDeviceTable[0]));

std::int32_t usbDeviceTypeCode (std::uint16_t vendorId, std::uint16_t productId) noexcept
{
    for (int i = 0; i < usbDeviceTableSize; ++i)
        if (usbDeviceTable[i].vendorId == vendorId && usbDeviceTable[i].productId == productId)
            return usbDeviceTable[i].typeCode;

    return -1;
}

std::int32_t firmwareVersionFromBcd (std::uint16_t bcd) noexcept
{
    std::int32_t version = 0;

    for (int shift = 12; shift >= 0; shift -= 4)
    {
        const int digit = (bcd >> shift) & 0xf;

        if (digit > 9)
            return 0;

        version = version * 10 + digit;
    }

    return version;
}

std::string makeUdevRules()
{
    std::string rules = "# USB HID devices of the KTR-Q4 updater: access for the logged-in user.\n";

    for (int i = 0; i < usbDeviceTableSize; ++i)
    {
        char line[320];
        std::snprintf (
            line, sizeof (line),
            "# %s%s\nSUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
            "TAG+=\"uaccess\"\n",
            usbDeviceTable[i].name,
            usbDeviceTable[i].placeholderIds ? " (PLACEHOLDER ids, not the device's real ones)" : "",
            usbDeviceTable[i].vendorId, usbDeviceTable[i].productId);
        rules += line;
    }

    return rules;
}
