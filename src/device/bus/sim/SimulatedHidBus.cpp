/*
 * Simulates the devices on a HID bus and answers the program's bus calls. Each device sits in the
 * devices vector at its id and carries its bus number (-1 while unplugged), its SimulatedMixer,
 * its faults and its queue of unread answers. Every member takes the one mutex. Calls that
 * connect, disconnect or answer a device put an event in the schedule for the bus thread, and wake
 * that thread once the mutex is free. write counts each report, applies any fault at its index,
 * lets the mixer handle it and schedules the answer after the turnaround.
 */
#include "device/bus/sim/SimulatedHidBus.h"

#include <algorithm>
#include <cstring>

// The devices on the bus, their settings and faults, and the bus calls the
// program makes. The bus thread that delivers events is in
// SimulatedHidBusThread.cpp, the figures a watcher reads in
// SimulatedHidBusSummary.cpp.

namespace
{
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

    // Members are destroyed in reverse order of declaration, so this runs only after the lock
    // guard declared below it has released the mutex.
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

// Ids are indices into devices, and negative or out-of-range ids give null. Callers hold the lock;
// the pointer holds only until the next plugIn, whose emplace_back may move the vector.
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

// A linear search; negative numbers return at once so that -1, the mark of an unplugged device,
// never matches one.
SimulatedHidBus::Device* SimulatedHidBus::findByNumber (std::int32_t number)
{
    if (number < 0)
        return nullptr;

    for (auto& d : devices)
        if (d.number == number)
            return &d;

    return nullptr;
}

// Needs the lock held and a valid id, since there is no null check. Each connection takes the next
// number, so numbers are never reused; the mixer's update state and any unread answers of the
// earlier connection are dropped.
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

// The old number is kept for the removal event, since the listener knows the device only by it.
// Once number is -1, answers still scheduled for the old connection no longer match and the bus
// thread drops them.
void SimulatedHidBus::unplugLocked (int id)
{
    auto* d = find (id);
    const auto number = d->number;
    d->number = -1;
    d->input.clear();

    if (running)
        schedule (Clock::now(), EventKind::removed, id, number);
}

// Ids come from the vector's size, so the first device is 0, the next 1, and an id is never
// reused.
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

void SimulatedHidBus::setTurnaround (std::chrono::microseconds newTurnaround)
{
    const std::lock_guard<std::mutex> l (lock);
    // A negative turnaround is clamped to 0, so an answer is never due before the write that
    // caused it.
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
    // The result is cut to capacity and keeps the lowest numbers: numbers 3, 7 and 9 with capacity
    // 2 give 3 and 7 and a count of 2.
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

    // Looks up by type code, not by device number. Among the plugged-in devices of that type, the
    // lowest number (the earliest connection) wins; with none plugged in the result is -1.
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

    // Takes one answer per call, oldest first. With a capacity below the report size only the
    // first bytes are copied, and the rest of that answer is lost.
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

    // Writes fail before start and after stop, and for a number no connected device has, including
    // that of a device since unplugged.
    if (!running || d == nullptr)
        return false;

    const int id = static_cast<int> (d - devices.data());
    // The index is taken before the increment, so the first report of a device's life is 0.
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
            // Turns the header-relative index into a life-long one: a fault armed with index 2 and
            // a header arriving as report 10 becomes a fault at 12.
            auto f = *d->nextUpdateFault;
            f.reportIndex += index;
            d->faults.push_back (f);
            d->nextUpdateFault.reset();
        }
    }

    const Fault* fault = nullptr;

    // There is no break, so if several faults share an index, the last in the list applies.
    // Indices only rise, so each fault fires at most once.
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
                // The bus thread plugs the device in again only if it is still unplugged when the
                // replug is due; a plugInAgain made in the meantime takes precedence.
                schedule (Clock::now() + fault->replugDelay, EventKind::replug, id, -1);
                unplugLocked (id);
                return true;

            case FaultKind::answerCode:
                break;
        }
    }

    auto answer = d->mixer.handleReport (report64);

    // A report the mixer does not answer, such as an unknown command byte, schedules nothing.
    if (!answer.given)
        return true;

    if (fault != nullptr && fault->kind == FaultKind::answerCode)
        answer.bytes[0] = fault->code;

    // The answer carries the current number, so the bus thread drops it if this connection ends
    // before it is due.
    schedule (Clock::now() + turnaround, EventKind::answer, id, number, answer.bytes);
    return true;
}
