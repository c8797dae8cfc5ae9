// Round trips of a 64-byte report through the whole device path, as the
// transfer will use it: HidCtrl::write on a worker thread, the simulated mixer,
// the bus thread's input message, the notification window on the message
// thread, HidUtil, HidCtrl::inputReceived, and the listener waking the worker.
// Prints round trips per second for the mixer's turnaround times of 0, 125 µs
// (high-speed USB) and 1 ms (full-speed); asserts nothing about speed.

#include "device/HidBusBackend.h"
#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"

#include "MessageThreadBenchmarks.h"

namespace
{
/** Wakes the worker on each input report, as the main component will. */
class WakingHandler : public HidHandler
{
public:
    virtual ~WakingHandler() = default;

    void deviceRemoved() override {}
    void deviceArrived() override {}
    void inputReceived() override { answered.signal(); }

    juce::WaitableEvent answered;
};

SimulatedHidBus* simulatedBus = nullptr;
HidCtrl* controller = nullptr;
WakingHandler* handler = nullptr;

void reportRoundTrip (benchmark::State& state)
{
    simulatedBus->setTurnaround (std::chrono::microseconds (state.range (0)));
    const std::uint8_t status[64]{0xF2};
    std::int64_t missed = 0;

    for (auto _ : state)
    {
        controller->write (status, 64);

        if (!handler->answered.wait (1000))
            ++missed;
    }

    state.SetItemsProcessed (state.iterations());
    state.counters["missed"] = static_cast<double> (missed);
}
BENCHMARK (reportRoundTrip)->Arg (0)->Arg (125)->Arg (1000)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    SimulatedHidBus bus;
    bus.setRecordReports (false);
    bus.setStatusSteps (bus.plugIn (14, 100), 1 << 30); // answers 0xF7 for as long as it is asked
    setHidBusBackend (&bus);

    WakingHandler waking;
    HidCtrl ctrl;
    ctrl.start (&waking, 1);

    simulatedBus = &bus;
    controller = &ctrl;
    handler = &waking;

    runBenchmarksOffTheMessageThread();

    ctrl.stop();
    setHidBusBackend (nullptr);
    benchmark::Shutdown();
    return 0;
}
