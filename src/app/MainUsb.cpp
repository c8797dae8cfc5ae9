// The updater on the real USB bus.

#include "app/Application.h"
#include "app/QuitSignals.h"
#include "device/HidBusBackend.h"
#include "device/bus/usb/UsbHidBus.h"

int main (int argc, char* argv[])
{
    // Before any thread starts, so that every thread inherits the block.
    QuitSignals::blockInProcess();

    auto bus = UsbHidBus::createForSystem();
    setHidBusBackend (bus.get());

    const int result = runUpdaterProgram (argc, argv);

    setHidBusBackend (nullptr);
    return result;
}
