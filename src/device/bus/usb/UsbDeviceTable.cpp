/*
 * Builds the table of known USB ids from the generated mixer id list and answers queries on it.
 * These give the type code for a pair of ids, whether any entry holds placeholder ids, every id as
 * text, a firmware version from a BCD release number, and udev rules that give the logged-in user
 * access. Each query walks the whole constant table in order, with no other shared state.
 */
#include "device/bus/usb/UsbDeviceTable.h"

#include "device/MixerUsbIds.h"

#include <cstdio>

namespace
{
constexpr std::int32_t mixerTypeCode = 14;
constexpr const char* mixerName = "KTR-Q4 (update mode)";
} // namespace

// One entry of the mixer per pair of KTRQ4_MIXER_USB_IDS; the generated header
// lists them and marks the placeholder pair 1209:0001 (see cmake/MixerUsbIds.cmake).
#define KTRQ4_MIXER_ENTRY(vendorId, productId, placeholder)                                                  \
    {vendorId, productId, mixerTypeCode, mixerName, placeholder},

const UsbDeviceId usbDeviceTable[] = {KTRQ4_FOR_EACH_MIXER_USB_ID (KTRQ4_MIXER_ENTRY)};

#undef KTRQ4_MIXER_ENTRY

// The count is taken from the array itself, so it follows however many pairs the macro expands to.
const int usbDeviceTableSize = static_cast<int> (sizeof (usbDeviceTable) / sizeof (usbDeviceTable[0]));

std::int32_t usbDeviceTypeCode (std::uint16_t vendorId, std::uint16_t productId) noexcept
{
    for (int i = 0; i < usbDeviceTableSize; ++i)
        if (usbDeviceTable[i].vendorId == vendorId && usbDeviceTable[i].productId == productId)
            return usbDeviceTable[i].typeCode;

    // -1 marks ids the table does not know; the bus drops such devices from its scans.
    return -1;
}

bool usbIdsArePlaceholders() noexcept
{
    for (int i = 0; i < usbDeviceTableSize; ++i)
        if (usbDeviceTable[i].placeholderIds)
            return true;

    return false;
}

const char* usbIdsPlaceholderNotice() noexcept
{
    return usbIdsArePlaceholders()
               ? "this build looks for the placeholder USB ids 1209:0001, not the KTR-Q4's own; "
                 "rebuild with -DKTRQ4_MIXER_USB_IDS=VVVV:PPPP"
               : "";
}

std::string usbDeviceIdsText()
{
    std::string text;

    for (int i = 0; i < usbDeviceTableSize; ++i)
    {
        // 16 bytes hold the longest entry, " vvvv:pppp" plus the terminator, which is 11 bytes.
        char pair[16];
        std::snprintf (pair, sizeof (pair), "%s%04x:%04x", i > 0 ? " " : "", usbDeviceTable[i].vendorId,
                       usbDeviceTable[i].productId);
        text += pair;
    }

    return text;
}

std::int32_t firmwareVersionFromBcd (std::uint16_t bcd) noexcept
{
    std::int32_t version = 0;

    // Reads four BCD digits from the top nibble down. 0x0105 gives 0, 1, 10, 105; 0x01A0 stops at
    // digit 10 and gives 0.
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
