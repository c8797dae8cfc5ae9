// A whole update through the transfer engine and the whole device path, with
// the simulated mixer answering after 0, 125 µs (high-speed USB) or 1 ms
// (full-speed): section bytes per second and reports per second, to set
// against the device's bound of one report per turnaround. Asserts nothing
// about speed.

#include "device/HidBusBackend.h"
#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"
#include "update/MailboxRelay.h"
#include "update/PackageBuilder.h"
#include "update/UpdateTransfer.h"

#include "MessageThreadBenchmarks.h"

namespace
{
/** The program's side of the transfer, without a screen. */
class Host : public TransferHost
{
public:
    explicit Host (HidCtrl& c)
        : ctrl (c)
    {
    }
    virtual ~Host() = default;

    void postState (ScreenState) override {}
    void setProgress (double) override {}
    void pause (int) override {}
    bool sendReport (const OutputReport& report) override
    {
        ++reports;
        return ctrl.write (report.data(), TransferProtocol::reportSize);
    }

    HidCtrl& ctrl;
    ReplyMailbox mailbox;
    MailboxRelay relay{ctrl, mailbox};
    std::int64_t reports = 0;
};

SimulatedHidBus* simulatedBus = nullptr;
int mixerId = -1;
Host* host = nullptr;
juce::File packageFile;
UpdatePackage package;

void wholeUpdate (benchmark::State& state)
{
    simulatedBus->setTurnaround (std::chrono::microseconds (state.range (0)));
    simulatedBus->setStatusSteps (mixerId, 0); // the first status report is answered 0xFC
    host->reports = 0;
    std::int64_t failed = 0;

    for (auto _ : state)
    {
        double devicePercent = 0.0;
        host->mailbox.resetSignal();

        if (!runUpdateTransfer (package, packageFile, host->mailbox, *host, devicePercent))
            ++failed;
    }

    state.SetBytesProcessed (std::int64_t (state.iterations()) * package.payloadTotal);
    state.counters["reports/s"] = benchmark::Counter (double (host->reports), benchmark::Counter::kIsRate);
    state.counters["failed"] = double (failed);
}
BENCHMARK (wholeUpdate)->Arg (0)->Arg (125)->Arg (1000)->UseRealTime()->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // 31 kB in ten sections, all sent: 500 data reports and their starts.
    PackageSectionSources sections;
    juce::Random random (7);

    for (auto& section : sections)
    {
        section.data.setSize (3100);

        for (size_t i = 0; i < section.data.getSize(); ++i)
            static_cast<std::uint8_t*> (section.data.getData())[i] = std::uint8_t (random.nextInt (256));
    }

    juce::TemporaryFile temporary (".upd");
    packageFile = temporary.getFile();
    const auto image = buildUpdatePackage (110, sections);
    packageFile.replaceWithData (image.getData(), image.getSize());
    loadUpdatePackage (package, packageFile);

    SimulatedHidBus bus;
    bus.setRecordReports (false);
    mixerId = bus.plugIn (14, 100);
    setHidBusBackend (&bus);

    HidCtrl ctrl;
    Host transferHost (ctrl);
    ctrl.start (&transferHost.relay, 1);

    simulatedBus = &bus;
    host = &transferHost;

    runBenchmarksOffTheMessageThread();

    ctrl.stop();
    setHidBusBackend (nullptr);
    benchmark::Shutdown();
    return 0;
}
