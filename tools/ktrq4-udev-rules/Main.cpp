// Prints the udev rules that give the logged-in user access to the USB HID
// devices of the bus's id table, so that the installed rule file is always made
// from the same table the program looks devices up in:
//
//   ktrq4-udev-rules > /etc/udev/rules.d/70-ktrq4-mixer.rules
//
// --version prints the tool's version and the USB ids the build looks for.

#include "device/bus/usb/UsbDeviceTable.h"

#include <cstdio>
#include <cstring>

int main (int argc, char* argv[])
{
    if (argc == 2 && std::strcmp (argv[1], "--version") == 0)
    {
        std::printf ("ktrq4-udev-rules %s\nUSB ids: %s\n", KTRQ4_VERSION, usbDeviceIdsText().c_str());

        if (usbIdsArePlaceholders())
            std::printf ("%s\n", usbIdsPlaceholderNotice());

        return 0;
    }

    if (argc > 1)
    {
        std::fputs ("usage: ktrq4-udev-rules [--version]\n", stderr);
        return 2;
    }

    const auto rules = makeUdevRules();
    return std::fputs (rules.c_str(), stdout) >= 0 ? 0 : 1;
}
