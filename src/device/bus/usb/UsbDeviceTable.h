#pragma once

#include <cstdint>
#include <string>

/** The USB devices the bus knows, with the device type code each one reports.

    This is the one table of USB ids in the program: the bus lists only devices
    found here, and the udev rule that gives the logged-in user access to them
    is made from it (makeUdevRules).

    The KTR-Q4's own ids in update mode are not known to us. The entry for it
    holds PLACEHOLDER ids (pid.codes' test vendor 0x1209, product 0x0001) and
    must be replaced by the mixer's real vendor and product id before the
    program can find a real mixer.
*/
struct UsbDeviceId
{
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::int32_t typeCode;
    const char* name;
    bool placeholderIds; // the ids are stand-ins until the device's real ones are known
};

/** The table itself and its length. */
extern const UsbDeviceId usbDeviceTable[];
extern const int usbDeviceTableSize;

/** The type code of a device with these ids, -1 when the table does not know it. */
std::int32_t usbDeviceTypeCode (std::uint16_t vendorId, std::uint16_t productId) noexcept;

/** The firmware version (major × 100 + minor) of a USB release number in BCD:
    0x0105 is 1.05, so 105; 0x1234 is 1234. 0 when a digit is not decimal
    (the version is then unknown, as when a query fails). */
std::int32_t firmwareVersionFromBcd (std::uint16_t bcdDevice) noexcept;

/** The udev rules that give the logged-in user access to every device of the table
    (one line per entry, hidraw subsystem, TAG+="uaccess"); for a file that sorts before
    73-seat-late.rules, such as 70-ktrq4-mixer.rules. */
std::string makeUdevRules();
