// Prints the udev rules that give the logged-in user access to the USB HID
// devices of the bus's id table, so that the installed rule file is always made
// from the same table the program looks devices up in:
//
//   ktrq4-udev-rules > /etc/udev/rules.d/70-ktrq4-mixer.rules

#include "device/bus/usb/UsbDeviceTable.h"

#include <cstdio>

int main()
{
    const auto rules = makeUdevRules();
    return std::fputs (rules.c_str(), stdout) >= 0 ? 0 : 1;
}
