#include "device/bus/sim/SimulatedHidBus.h"

#include <algorithm>
#include <cstring>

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
    asm volatile ("yield");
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

/** Wakes the bus thread when it goes out of scope: declared before the lock guard of a call that may
    schedule an event, it notifies after the lock is released, so that the woken thread does not wake
    only to wait for the lock. */
class WakeOnExit
{
public:
    explicit WakeOnExit (std::condition_variable& c) noexcept
        : wake (c)
    {
    }

    ~WakeOnExit() { wake.notify_all(); }

    WakeOnExit (const WakeOnExit&) = delete;
    WakeOnExit& operator= (const WakeOnExit&) = delete;

private:
    std::condition_variable& wake;
};
} // namespace

SimulatedHidBus::SimulatedHidBus() = default;

SimulatedHidBus::~SimulatedHidBus()
{
    stop();
}

SimulatedHidBus::Device* SimulatedHidBus::find (int id)
{
    return id >= 0 && id < static_cast<int> (devices.size()) ? &devices[static_cast<std::size_t> (id)]
                                                             : nullptr;
}

const SimulatedHidBus::Device* SimulatedHidBus::find (int id) const
{
    return id >= 0 && id < static_cast<int> (devices.size()) ? &devices[static_cast<std::size_t> (id)]
                                                             : nullptr;
}

SimulatedHidBus::Device* SimulatedHidBus::findByNumber (std::int32_t number)
{
    if (number < 0)
        return nullptr;

    for (auto& d : devices)
        if (d.number == number)
            return &d;

    return nullptr;
}

void SimulatedHidBus::schedule (Clock::time_point due, EventKind kind, int id, std::int32_t number,
                                const SimulatedMixer::Report& bytes)
{
    const auto sequence = nextSequence++;
    events.emplace (std::make_pair (due, sequence), Event{due, sequence, kind, id, number, bytes});
}

void SimulatedHidBus::plugInLocked (int id)
{
    auto* d = find (id);
    d->number = nextNumber++;
    d->mixer.reset();
    d->input.clear();

    // Before the start a device is simply there; afterwards its arrival is reported from the bus thread.
    if (running)
        schedule (Clock::now(), EventKind::arrived, id, d->number);
}

void SimulatedHidBus::unplugLocked (int id)
{
    auto* d = find (id);
    const auto number = d->number;
    d->number = -1;
    d->input.clear();

    if (running)
        schedule (Clock::now(), EventKind::removed, id, number);
}

int SimulatedHidBus::plugIn (std::int32_t typeCode, std::int32_t version)
{
    const WakeOnExit wakeBusThread (wake);
    const std::lock_guard<std::mutex> l (lock);
    devices.emplace_back();
    devices.back().typeCode = typeCode;
    devices.back().version = version;
    const int id = static_cast<int> (devices.size()) - 1;
    plugInLocked (id);
    return id;
}

bool SimulatedHidBus::unplug (int id)
{
    const WakeOnExit wakeBusThread (wake);
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);

    if (d == nullptr || d->number < 0)
        return false;

    unplugLocked (id);
    return true;
}

bool SimulatedHidBus::plugInAgain (int id)
{
    const WakeOnExit wakeBusThread (wake);
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);

    if (d == nullptr || d->number >= 0)
        return false;

    plugInLocked (id);
    return true;
}

std::int32_t SimulatedHidBus::deviceNumber (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);
    return d != nullptr ? d->number : -1;
}

void SimulatedHidBus::setFirmwareVersion (int id, std::int32_t version)
{
    const std::lock_guard<std::mutex> l (lock);

    if (auto* d = find (id))
        d->version = version;
}

void SimulatedHidBus::setStatusSteps (int id, int steps)
{
    const std::lock_guard<std::mutex> l (lock);

    if (auto* d = find (id))
        d->mixer.setStatusSteps (steps);
}

void SimulatedHidBus::setLastChunkCode (int id, std::uint8_t code)
{
    const std::lock_guard<std::mutex> l (lock);

    if (auto* d = find (id))
        d->mixer.setLastChunkCode (code);
}

void SimulatedHidBus::addFault (int id, const Fault& fault)
{
    const std::lock_guard<std::mutex> l (lock);

    if (auto* d = find (id))
        d->faults.push_back (fault);
}

void SimulatedHidBus::setNextUpdateFault (int id, std::optional<Fault> fault)
{
    const std::lock_guard<std::mutex> l (lock);

    if (auto* d = find (id))
        d->nextUpdateFault = fault;
}

SimulatedHidBus::Summary SimulatedHidBus::summary (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    Summary s;
    auto* d = find (id);

    if (d == nullptr)
        return s;

    s.known = true;
    s.number = d->number;
    s.firmwareVersion = d->version;
    s.reportsReceived = d->reportsReceived;
    s.headerReceived = d->mixer.headerReceived();
    s.reportsThisUpdate = s.headerReceived ? d->reportsReceived - d->latestHeaderIndex : 0;
    s.announcedVersion = d->mixer.announcedVersion();
    s.imageComplete = d->mixer.headerReceived() && d->mixer.imageComplete();
    s.faultArmed = d->nextUpdateFault.has_value();

    for (int i = 0; i < SimulatedMixer::sectionCount; ++i)
    {
        const auto& section = d->mixer.section (i);
        auto& out = s.sections[static_cast<std::size_t> (i)];
        out.announced = section.announced;
        out.size = section.size;
        out.received = section.received.size();
        out.complete = section.complete;
        out.failed = section.failed;
    }

    return s;
}

void SimulatedHidBus::setTurnaround (std::chrono::microseconds newTurnaround)
{
    const std::lock_guard<std::mutex> l (lock);
    turnaround = std::max (newTurnaround, std::chrono::microseconds (0));
}

std::chrono::microseconds SimulatedHidBus::getTurnaround() const
{
    const std::lock_guard<std::mutex> l (lock);
    return turnaround;
}

void SimulatedHidBus::setRecordReports (bool shouldRecord)
{
    const std::lock_guard<std::mutex> l (lock);
    recordReports = shouldRecord;
}

std::uint64_t SimulatedHidBus::reportCount (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);
    return d != nullptr ? d->reportsReceived : 0;
}

std::vector<SimulatedMixer::Report> SimulatedHidBus::reports (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);
    return d != nullptr ? d->log : std::vector<SimulatedMixer::Report>{};
}

SimulatedMixer SimulatedHidBus::mixer (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);
    return d != nullptr ? d->mixer : SimulatedMixer{};
}

bool SimulatedHidBus::waitUntilIdle (std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> l (lock);
    return idle.wait_for (l, timeout, [this] { return !running || (events.empty() && !delivering); });
}

int SimulatedHidBus::pendingInputCount (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = find (id);
    return d != nullptr ? static_cast<int> (d->input.size()) : 0;
}

bool SimulatedHidBus::initialize()
{
    return true;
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

void SimulatedHidBus::finalize()
{
    stop();
}

int SimulatedHidBus::enumerateDevices (std::int32_t* out, int capacity)
{
    const std::lock_guard<std::mutex> l (lock);
    std::vector<std::int32_t> numbers;

    for (auto& d : devices)
        if (d.number >= 0)
            numbers.push_back (d.number);

    // Numbers rise with every connection, so their order is the order the devices were seen in.
    std::sort (numbers.begin(), numbers.end());
    const int count = std::min (capacity, static_cast<int> (numbers.size()));
    std::copy (numbers.begin(), numbers.begin() + count, out);
    return count;
}

std::int32_t SimulatedHidBus::deviceType (std::int32_t number)
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = findByNumber (number);
    return d != nullptr ? d->typeCode : -1;
}

std::int32_t SimulatedHidBus::firmwareVersion (std::int32_t typeCode)
{
    const std::lock_guard<std::mutex> l (lock);
    const Device* first = nullptr;

    for (auto& d : devices)
        if (d.number >= 0 && d.typeCode == typeCode && (first == nullptr || d.number < first->number))
            first = &d;

    return first != nullptr ? first->version : -1;
}

int SimulatedHidBus::readInput (std::int32_t number, std::uint8_t* buffer, int capacity)
{
    const std::lock_guard<std::mutex> l (lock);
    auto* d = findByNumber (number);

    if (d == nullptr || d->input.empty() || buffer == nullptr || capacity <= 0)
        return 0;

    const auto count = std::min (capacity, SimulatedMixer::reportSize);
    std::memcpy (buffer, d->input.front().data(), static_cast<std::size_t> (count));
    d->input.pop_front();
    return count;
}

bool SimulatedHidBus::write (std::int32_t number, const std::uint8_t* report64)
{
    const WakeOnExit wakeBusThread (wake);
    const std::lock_guard<std::mutex> l (lock);
    auto* d = findByNumber (number);

    if (!running || d == nullptr)
        return false;

    const int id = static_cast<int> (d - devices.data());
    const auto index = d->reportsReceived++;

    if (recordReports)
    {
        d->log.emplace_back();
        std::memcpy (d->log.back().data(), report64, SimulatedMixer::reportSize);
    }

    // The fault armed for the next update is placed once its header is here.
    if (report64[0] == SimulatedMixer::headerCommand)
    {
        d->latestHeaderIndex = index;

        if (d->nextUpdateFault.has_value())
        {
            auto f = *d->nextUpdateFault;
            f.reportIndex += index;
            d->faults.push_back (f);
            d->nextUpdateFault.reset();
        }
    }

    const Fault* fault = nullptr;

    for (auto& f : d->faults)
        if (f.reportIndex == index)
            fault = &f;

    if (fault != nullptr)
    {
        switch (fault->kind)
        {
            case FaultKind::noAnswer:
                return true;

            case FaultKind::unplug:
                unplugLocked (id);
                return true;

            case FaultKind::unplugAndReplug:
                schedule (Clock::now() + fault->replugDelay, EventKind::replug, id, -1);
                unplugLocked (id);
                return true;

            case FaultKind::answerCode:
                break;
        }
    }

    auto answer = d->mixer.handleReport (report64);

    if (!answer.given)
        return true;

    if (fault != nullptr && fault->kind == FaultKind::answerCode)
        answer.bytes[0] = fault->code;

    schedule (Clock::now() + turnaround, EventKind::answer, id, number, answer.bytes);
    return true;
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
