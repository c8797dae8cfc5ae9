// Prints what the USB id table of one build holds: every entry, the placeholder
// answers, the id text and the udev rules. MixerUsbIdsTest.cmake compiles it
// with the table and a header made from a KTRQ4_MIXER_USB_IDS value of its own
// and compares the output with the text it expects.

#include "device/bus/usb/UsbDeviceTable.h"

#include <cstdio>

int main()
{
    for (int i = 0; i < usbDeviceTableSize; ++i)
    {
        const auto& entry = usbDeviceTable[i];
        std::printf ("entry %04x:%04x type %d lookup %d placeholder %d name %s\n", entry.vendorId,
                     entry.productId, int (entry.typeCode),
                     int (usbDeviceTypeCode (entry.vendorId, entry.productId)), entry.placeholderIds ? 1 : 0,
                     entry.name);
    }

    std::printf ("placeholders %d\nids %s\nnotice [%s]\n%s", usbIdsArePlaceholders() ? 1 : 0,
                 usbDeviceIdsText().c_str(), usbIdsPlaceholderNotice(), makeUdevRules().c_str());
    return 0;
}
