// A whole update through the transfer engine and the whole device path, with
// the simulated mixer answering after 0, 125 µs (high-speed USB) or 1 ms
// (full-speed), against the same number of bare round trips of a status report
// through the same path (the host's sendReport, the simulated mixer, the
// notification window, the mailbox relay and the mailbox the engine waits on),
// measured in the same run, rounds taking turns: the engine's own cost per
// report. Prints RATIO lines (BenchRatios.h); with --gbench, runs the Google
// Benchmark case instead (section bytes and reports per second). Asserts
// nothing.

#include "device/HidBusBackend.h"
#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"
#include "update/MailboxRelay.h"
#include "update/PackageBuilder.h"
#include "update/TransferReports.h"
#include "update/UpdateTransfer.h"

#include "BenchRatios.h"
#include "MessageThreadBenchmarks.h"

#include <string>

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

/** One whole update, in ms, and the reports it took; a negative time when it failed. */
double timedUpdate (std::int64_t& reports)
{
    host->reports = 0;
    double devicePercent = 0.0;
    host->mailbox.resetSignal();
    const auto start = bench::Clock::now();
    const bool ok = runUpdateTransfer (package, packageFile, host->mailbox, *host, devicePercent);
    const auto ms = bench::secondsSince (start) * 1e3;
    reports = host->reports;
    return ok ? ms : -1.0;
}

/** `count` round trips of a status report through the same path, in ms; negative when one went unanswered. */
double timedRoundTrips (std::int64_t count)
{
    const auto status = makeStatusReport();
    ReplyMailbox::Reply reply;
    bool unanswered = false;
    const auto start = bench::Clock::now();

    for (std::int64_t i = 0; i < count; ++i)
    {
        host->sendReport (status);
        unanswered = !host->mailbox.waitForReply (1000, reply) || unanswered;
    }

    const auto ms = bench::secondsSince (start) * 1e3;
    return unanswered ? -1.0 : ms;
}

void runRatios()
{
    std::fprintf (stderr, "ktrq4_bench_transfer: whole updates against the same number of bare round trips\n");
    simulatedBus->setStatusSteps (mixerId, 0); // every status report is answered 0xFC

    // The first update marks the mailbox's transfer as started, so that the
    // bare round trips reach it too.
    std::int64_t reports = 0;
    simulatedBus->setTurnaround (std::chrono::microseconds (0));
    timedUpdate (reports);

    struct Case
    {
        int turnaroundUs, rounds;
    };

    // Rounds of an update and as many bare round trips take turns; this machine
    // is shared and switches for seconds at a time between round trips of some
    // 7 µs and some 45 µs at a turnaround of 0, so a single round of either side
    // means little. The medians are compared; the fastest rounds are printed too.
    for (const auto& c : {Case{0, 41}, Case{125, 9}, Case{1000, 7}})
    {
        simulatedBus->setTurnaround (std::chrono::microseconds (c.turnaroundUs));
        bench::Samples updates, roundTrips;
        int failed = 0;

        for (int round = 0; round < c.rounds; ++round)
        {
            // Every other round the other way round, so that neither side always comes first.
            double update = 0.0, bare = 0.0;

            if (round % 2 == 0)
            {
                update = timedUpdate (reports);
                bare = timedRoundTrips (reports);
            }
            else
            {
                bare = timedRoundTrips (reports);
                update = timedUpdate (reports);
            }

            if (update < 0 || bare < 0)
                ++failed;
            else
            {
                updates.add (update);
                roundTrips.add (bare);
            }
        }

        if (failed > 0)
            std::fprintf (stderr, "ktrq4_bench_transfer: %d rounds failed at %d us\n", failed, c.turnaroundUs);

        const auto name = "whole_update_" + std::to_string (c.turnaroundUs) + "us";
        const auto what = "the same number (" + std::to_string (reports)
                          + ") of bare status round trips through the same path, ";
        const auto rounds = std::to_string (updates.size()) + " rounds taking turns";
        bench::printRatio (name, updates.median(), "ms", roundTrips.median(), "ratio<=1.05",
                           what + "median of " + rounds);
        bench::printRatio (name + "_fastest", updates.min(), "ms", roundTrips.min(), "-", what + "fastest of " + rounds);
    }
}

} // namespace

int main (int argc, char** argv)
{
    const bool googleBenchmark = bench::takeGoogleBenchmarkFlag (argc, argv);

    if (googleBenchmark)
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

    if (googleBenchmark)
        runBenchmarksOffTheMessageThread();
    else
        runOffTheMessageThread (runRatios);

    ctrl.stop();
    setHidBusBackend (nullptr);

    if (googleBenchmark)
        benchmark::Shutdown();

    return 0;
}
