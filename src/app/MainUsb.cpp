// The updater on the real USB bus.

#include "app/Application.h"
#include "app/QuitSignals.h"

#if !defined(_WIN32)
#include "device/HidBusBackend.h"
#include "device/bus/usb/UsbHidBus.h"
#endif

int main (int argc, char* argv[])
{
    // Before any thread starts, so that every thread inherits the block.
    QuitSignals::blockInProcess();

#if defined(_WIN32)
    // The bus is hidbus.dll's: the program imports the Bus_* calls from it, and
    // the library brings its own USB bus.
    return runUpdaterProgram (argc, argv);
#else
    auto bus = UsbHidBus::createForSystem();
    setHidBusBackend (bus.get());

    const int result = runUpdaterProgram (argc, argv);

    setHidBusBackend (nullptr);
    return result;
#endif
}
