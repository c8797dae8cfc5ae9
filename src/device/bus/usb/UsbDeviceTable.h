#pragma once

#include <cstdint>
#include <string>

/** The USB devices the bus knows, with the device type code each one reports.

    This is the one table of USB ids in the program: the bus lists only devices
    found here, and the udev rule that gives the logged-in user access to them
    is made from it (makeUdevRules).

    The KTR-Q4's ids in update mode come from the build: the CMake cache
    variable KTRQ4_MIXER_USB_IDS lists them as VVVV:PPPP pairs, and every pair
    becomes an entry of type code 14. The mixer's own ids are not known to us,
    so the default is the placeholder pair 1209:0001 (pid.codes' open vendor id,
    one of its test products); a build with it cannot find a real mixer and
    says so (usbIdsArePlaceholders, usbIdsPlaceholderNotice).
*/
struct UsbDeviceId
{
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::int32_t typeCode;
    const char* name;
    bool placeholderIds; // the ids are the stand-in pair 1209:0001, not the device's own
};

/** The table itself and its length. */
extern const UsbDeviceId usbDeviceTable[];
extern const int usbDeviceTableSize;

/** The type code of a device with these ids, -1 when the table does not know it. */
std::int32_t usbDeviceTypeCode (std::uint16_t vendorId, std::uint16_t productId) noexcept;

/** True when any entry of the table holds the placeholder ids. */
bool usbIdsArePlaceholders() noexcept;

/** One line that says the build looks for the placeholder ids and how to build
    for the real mixer; empty when no entry is a placeholder. */
const char* usbIdsPlaceholderNotice() noexcept;

/** The ids of every entry as VVVV:PPPP in lower-case hex, separated by spaces,
    in table order: "1209:0001". */
std::string usbDeviceIdsText();

/** The firmware version (major × 100 + minor) of a USB release number in BCD:
    0x0105 is 1.05, so 105; 0x1234 is 1234. 0 when a digit is not decimal
    (the version is then unknown, as when a query fails). */
std::int32_t firmwareVersionFromBcd (std::uint16_t bcdDevice) noexcept;

/** The udev rules that give the logged-in user access to every device of the table
    (one line per entry, hidraw subsystem, TAG+="uaccess"); for a file that sorts before
    73-seat-late.rules, such as 70-ktrq4-mixer.rules. */
std::string makeUdevRules();
