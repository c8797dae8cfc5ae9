// The updater on a simulated mixer: a KTR-Q4 in update mode with firmware
// 1.00, connected at start, answering each report after 1 ms as a full-speed
// USB device would, so that the progress can be watched. Beside the updater's
// window, the mixer's panel lets a tester plug it in and out, change what it
// reports and how fast it answers, and plant a fault in the next update.

#include "app/Application.h"
#include "app/QuitSignals.h"
#include "app/sim/SimulatorPanel.h"
#include "device/HidBusBackend.h"
#include "device/bus/sim/SimulatedHidBus.h"

int main (int argc, char* argv[])
{
    QuitSignals::blockInProcess();

    SimulatedHidBus bus;
    bus.setTurnaround (std::chrono::milliseconds (1));
    bus.setRecordReports (false);
    const int mixer = bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
    setHidBusBackend (&bus);

    CompanionWindow panel;
    panel.make = [&bus, mixer]() -> std::unique_ptr<juce::Component>
    { return std::make_unique<SimulatorPanelWindow> (bus, mixer); };
    panel.arrange = arrangeUpdaterAndPanel;
    const int result = runUpdaterProgram (argc, argv, std::move (panel));

    setHidBusBackend (nullptr);
    return result;
}
