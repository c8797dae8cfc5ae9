// The updater on a simulated mixer: a KTR-Q4 in update mode with firmware
// 1.00, connected at start, answering each report after 1 ms as a full-speed
// USB device would, so that the progress can be watched.

#include "app/Application.h"
#include "app/QuitSignals.h"
#include "device/HidBusBackend.h"
#include "device/bus/sim/SimulatedHidBus.h"

int main (int argc, char* argv[])
{
    QuitSignals::blockInProcess();

    SimulatedHidBus bus;
    bus.setTurnaround (std::chrono::milliseconds (1));
    bus.setRecordReports (false);
    bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
    setHidBusBackend (&bus);

    const int result = runUpdaterProgram (argc, argv);

    setHidBusBackend (nullptr);
    return result;
}
