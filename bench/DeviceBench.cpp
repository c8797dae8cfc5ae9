// Round trips of a 64-byte report through the whole device path, as the
// transfer will use it: HidCtrl::write on a worker thread, the simulated mixer,
// the bus thread's input message, the notification window on the message
// thread, HidUtil, HidCtrl::inputReceived, and the listener waking the worker.
//
// Each figure is printed beside a baseline measured in the same run (RATIO
// lines, BenchRatios.h), rounds taking turns:
// - the round trip at a turnaround of 0 against a bare chain of the same thread
//   hops and primitives with no device code (worker -> condition variable ->
//   "bus" thread -> AsyncUpdater -> message thread -> WaitableEvent -> worker),
//   median and p99;
// - the round trip at 125 µs and 1 ms against the set turnaround plus the bare
//   chain;
// - the simulated mixer's own answer time (from SimulatedHidBus::write to the
//   bus thread's inputAvailable) against the turnaround it is set to, and the
//   CPU time its bus thread spends per answer.
// With --gbench, runs the Google Benchmark case instead. Asserts nothing.

#include "device/HidBusBackend.h"
#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"

#include "BenchRatios.h"
#include "MessageThreadBenchmarks.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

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

/** The same thread hops as a report's round trip, with nothing else: the
    worker wakes a "bus" thread through a condition variable, that thread
    triggers an AsyncUpdater, whose update on the message thread signals the
    WaitableEvent the worker waits on. */
class BareChain final : private juce::AsyncUpdater
{
public:
    BareChain()
        : thread ([this] { run(); })
    {
    }

    ~BareChain() override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            quit = true;
        }

        wake.notify_all();
        thread.join();
        cancelPendingUpdate();
    }

    bool roundTrip()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            pending = true;
        }

        wake.notify_all();
        return done.wait (1000);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l (lock);

        while (true)
        {
            wake.wait (l, [this] { return pending || quit; });

            if (quit)
                return;

            pending = false;
            l.unlock();
            triggerAsyncUpdate();
            l.lock();
        }
    }

    void handleAsyncUpdate() override { done.signal(); }

    std::mutex lock;
    std::condition_variable wake;
    bool pending = false, quit = false;
    juce::WaitableEvent done;
    std::thread thread;
};

/** Times the simulated bus's answers where they leave it: on its own thread,
    as inputAvailable is called. */
class AnswerClock final : public HidBusBackend::Events
{
public:
    void deviceArrived (std::int32_t) override {}
    void deviceRemoved (std::int32_t) override {}

    void inputAvailable (std::int32_t) override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            answeredAt = bench::Clock::now();
            answered = true;
        }

        wake.notify_all();
    }

    /** Waits for the next answer; the time it was reported, or nothing after a second. */
    bool waitForAnswer (bench::Clock::time_point& at)
    {
        std::unique_lock<std::mutex> l (lock);

        if (!wake.wait_for (l, std::chrono::seconds (1), [this] { return answered; }))
            return false;

        answered = false;
        at = answeredAt;
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool answered = false;
    bench::Clock::time_point answeredAt;
};

double cpuSeconds (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return double (t.tv_sec) + double (t.tv_nsec) * 1e-9;
}

SimulatedHidBus* simulatedBus = nullptr;
HidCtrl* controller = nullptr;
WakingHandler* handler = nullptr;
BareChain* bareChain = nullptr;

const std::uint8_t statusReport[64]{0xF2};

double microsecondsSince (bench::Clock::time_point start)
{
    return bench::secondsSince (start) * 1e6;
}

/** One report's round trip through the device path, in µs (negative when unanswered). */
double deviceRoundTrip()
{
    const auto start = bench::Clock::now();
    controller->write (statusReport, 64);
    return handler->answered.wait (1000) ? microsecondsSince (start) : -1.0;
}

double bareRoundTrip()
{
    const auto start = bench::Clock::now();
    return bareChain->roundTrip() ? microsecondsSince (start) : -1.0;
}

void roundTripFigures()
{
    std::fprintf (stderr, "ktrq4_bench_device: round trips through the device path against the bare chain\n");

    simulatedBus->setTurnaround (std::chrono::microseconds (0));

    for (int i = 0; i < 500; ++i)
    {
        deviceRoundTrip();
        bareRoundTrip();
    }

    // Turnarounds 0, 125 µs and 1 ms; every round also times the bare chain.
    struct Case
    {
        int turnaroundUs, rounds, perRound;
        bench::Samples device, bare;
    };
    Case cases[] = {{0, 40, 250, {}, {}}, {125, 10, 100, {}, {}}, {1000, 10, 50, {}, {}}};
    int missed = 0;

    for (int round = 0; round < 40; ++round)
        for (auto& c : cases)
        {
            if (round >= c.rounds)
                continue;

            simulatedBus->setTurnaround (std::chrono::microseconds (c.turnaroundUs));

            for (int i = 0; i < c.perRound; ++i)
            {
                const auto bare = bareRoundTrip();
                const auto device = deviceRoundTrip();

                if (bare < 0 || device < 0)
                    ++missed;
                else
                {
                    c.bare.add (bare);
                    c.device.add (device);
                }
            }
        }

    if (missed > 0)
        std::fprintf (stderr, "ktrq4_bench_device: %d round trips were not answered within a second\n", missed);

    auto& zero = cases[0];
    const auto samples = std::to_string (zero.bare.size());
    bench::printRatio ("report_round_trip_0us_median", zero.device.median(), "us", zero.bare.median(), "ratio<=1.1",
                       "bare chain of the same thread hops, median of " + samples + " taking turns");
    bench::printRatio ("report_round_trip_0us_p99", zero.device.quantile (0.99), "us", zero.bare.quantile (0.99), "-",
                       "bare chain of the same thread hops, p99 of " + samples);

    for (int i = 1; i < 3; ++i)
    {
        auto& c = cases[i];
        const auto name = std::to_string (c.turnaroundUs) + "us";
        bench::printRatio ("report_round_trip_" + name + "_median", c.device.median(), "us",
                           c.turnaroundUs + c.bare.median(), "-",
                           "set turnaround + bare chain median, " + std::to_string (c.bare.size()) + " taking turns");
    }
}

void answerTimeFigures()
{
    std::fprintf (stderr, "ktrq4_bench_device: the simulated mixer's answer time against its set turnaround\n");

    SimulatedHidBus bus;
    bus.setRecordReports (false);
    bus.setStatusSteps (bus.plugIn (SimulatedHidBus::mixerTypeCode, 100), 1 << 30);
    AnswerClock clock;
    bus.start (clock);
    std::int32_t device = -1;
    bus.enumerateDevices (&device, 1);
    std::uint8_t scratch[64];

    struct Case
    {
        int turnaroundUs, count;
        const char* cpuGoal;
    };

    for (const auto& c : {Case{125, 2000, nullptr}, Case{1000, 1000, "ratio<=0.25"}, Case{10000, 60, "ratio<=0.05"}})
    {
        bus.setTurnaround (std::chrono::microseconds (c.turnaroundUs));
        bench::Samples answers;
        int lost = 0;

        const auto processCpuBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto ownCpuBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);

        for (int i = 0; i < c.count; ++i)
        {
            bench::Clock::time_point answeredAt;
            const auto start = bench::Clock::now();
            bus.write (device, statusReport);

            if (!clock.waitForAnswer (answeredAt))
            {
                ++lost;
                continue;
            }

            answers.add (std::chrono::duration<double, std::micro> (answeredAt - start).count());
            bus.readInput (device, scratch, 64);
        }

        // Everything else in the process is idle meanwhile: what the process used
        // beyond this thread is the bus thread's.
        const auto busCpu = (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore)
                            - (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - ownCpuBefore);

        if (lost > 0)
            std::fprintf (stderr, "ktrq4_bench_device: %d answers lost at %d us\n", lost, c.turnaroundUs);

        const auto name = std::to_string (c.turnaroundUs) + "us";
        const auto what = "set turnaround; " + std::to_string (answers.size()) + " answers";
        bench::printRatio ("sim_answer_time_" + name + "_median", answers.median(), "us", c.turnaroundUs,
                           c.turnaroundUs == 10000 ? "-" : "0.98<=ratio<=1.02", what);
        bench::printRatio ("sim_answer_time_" + name + "_mean", answers.mean(), "us", c.turnaroundUs, "-", what);
        bench::printRatio ("sim_answer_time_" + name + "_p99", answers.quantile (0.99), "us", c.turnaroundUs, "-",
                           what);

        if (c.cpuGoal != nullptr)
            bench::printRatio ("sim_bus_cpu_per_answer_" + name, busCpu * 1e6 / double (c.count), "us",
                               c.turnaroundUs, c.cpuGoal, "set turnaround (ratio: the bus thread's CPU share)");
    }

    bus.stop();
}

void runRatios()
{
    roundTripFigures();
    answerTimeFigures();
}

// Google Benchmark case (--gbench) -----------------------------------------------

void reportRoundTrip (benchmark::State& state)
{
    simulatedBus->setTurnaround (std::chrono::microseconds (state.range (0)));
    std::int64_t missed = 0;

    for (auto _ : state)
    {
        controller->write (statusReport, 64);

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
    const bool googleBenchmark = bench::takeGoogleBenchmarkFlag (argc, argv);

    if (googleBenchmark)
        benchmark::Initialize (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;

    SimulatedHidBus bus;
    bus.setRecordReports (false);
    bus.setStatusSteps (bus.plugIn (14, 100), 1 << 30); // answers 0xF7 for as long as it is asked
    setHidBusBackend (&bus);

    WakingHandler waking;
    HidCtrl ctrl;
    ctrl.start (&waking, 1);
    BareChain bare;

    simulatedBus = &bus;
    controller = &ctrl;
    handler = &waking;
    bareChain = &bare;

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
