// The simulated bus's own thread: it delivers arrivals, removals and answers
// when they are due, from an ordered schedule.

#include "device/bus/sim/SimulatedHidBus.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace
{
// An answer is due at an absolute time (the write's time plus the turnaround).
// The bus thread sleeps until this long before it and spins for the rest: a
// sleeping wait on this machine wakes anywhere from a few to a hundred
// microseconds late, which would swamp a 125 µs turnaround and add some 5 % to
// 1 ms. The timer slack of the thread is cut to 1 ns so that the sleep itself
// ends on time. The spin costs CPU only in this last stretch: nothing at a
// turnaround of 0, some 15-20 % of a core at 1 ms, about 1 % at 10 ms
// (ktrq4_bench_device prints it).
constexpr auto spinWindow = std::chrono::microseconds (150);

/** Tells the CPU that this is a spin-wait (it saves power and frees the core's
    other hardware thread); no system call. */
inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/** Timed waits of the calling thread end when due rather than up to the
    default 50 µs of timer slack later (Linux; elsewhere nothing). */
void tightenTimerSlack() noexcept
{
#if defined(__linux__)
    prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}
} // namespace

void SimulatedHidBus::schedule (Clock::time_point due, EventKind kind, int id, std::int32_t number,
                                const SimulatedMixer::Report& bytes)
{
    const auto sequence = nextSequence++;
    events.emplace (std::make_pair (due, sequence), Event{due, sequence, kind, id, number, bytes});
}

bool SimulatedHidBus::start (Events& newListener)
{
    stop();

    const std::lock_guard<std::mutex> l (lock);
    listener = &newListener;
    running = true;
    events.clear();
    thread = std::thread ([this] { run(); });
    return true;
}

void SimulatedHidBus::stop()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        running = false;
        wake.notify_all();
        idle.notify_all();
    }

    if (thread.joinable())
        thread.join();

    const std::lock_guard<std::mutex> l (lock);
    listener = nullptr;
    events.clear();
}

bool SimulatedHidBus::waitUntilIdle (std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> l (lock);
    return idle.wait_for (l, timeout, [this] { return !running || (events.empty() && !delivering); });
}

void SimulatedHidBus::run()
{
    tightenTimerSlack();
    std::unique_lock<std::mutex> l (lock);

    while (running)
    {
        if (events.empty())
        {
            idle.notify_all();
            wake.wait (l);
            continue;
        }

        const auto due = events.begin()->first.first;

        if (const auto now = Clock::now(); now < due)
        {
            // Sleep until shortly before the due time (a write wakes the thread earlier and the
            // earliest event is looked at again), then spin, without the lock, to the due time.
            if (due - now > spinWindow)
            {
                wake.wait_until (l, due - spinWindow);
            }
            else
            {
                l.unlock();

                while (Clock::now() < due)
                    cpuRelax();

                l.lock();
            }

            continue;
        }

        const auto event = events.begin()->second;
        events.erase (events.begin());
        delivering = true;
        auto* d = find (event.id);
        auto* target = listener;

        // What the device did is applied under the lock; the listener hears of it without the lock,
        // so that it may call back into the bus.
        switch (event.kind)
        {
            case EventKind::answer:
                // An answer of a connection that has ended is lost with it.
                if (d == nullptr || d->number != event.number)
                {
                    delivering = false;
                    continue;
                }

                d->input.push_back (event.bytes);
                l.unlock();
                target->inputAvailable (event.number);
                break;

            case EventKind::arrived:
                l.unlock();
                target->deviceArrived (event.number);
                break;

            case EventKind::removed:
                l.unlock();
                target->deviceRemoved (event.number);
                break;

            case EventKind::replug:
                if (d != nullptr && d->number < 0)
                    plugInLocked (event.id);

                delivering = false;
                continue;
        }

        l.lock();
        delivering = false;
    }
}
