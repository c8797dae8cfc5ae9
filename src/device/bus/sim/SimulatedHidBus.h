#pragma once

#include "device/HidBusBackend.h"
#include "device/bus/sim/SimulatedMixer.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** A HID bus with simulated devices on it, for the tests, the demo and the benchmarks.

    Devices are named by an id (0, 1, … in the order they were added) that stays
    the same over unplugging and plugging in again; on the bus each connection
    gets a new device number, as on the real bus. Every device runs a
    SimulatedMixer, whatever its type code.

    Once the bus is started, everything a device does reaches the program from
    the bus's own thread, as the real bus does: arrival and removal events, and
    each answer after the turnaround time. Devices plugged in before the start
    are simply there. The output reports a device receives are counted from 0
    over its whole life (unplugging does not restart the count); faults are
    addressed by that index.

    All members are safe to call from any thread.
*/
class SimulatedHidBus final : public HidBusBackend
{
public:
    static constexpr std::int32_t mixerTypeCode = 14;

    enum class FaultKind
    {
        noAnswer,       // the report is swallowed: not handled, never answered
        answerCode,     // the report is handled, and its answer carries the given code instead
        unplug,         // the device is unplugged as the report arrives; it is not answered
        unplugAndReplug // the same, then the device is plugged in again after replugDelay, as a new
                        // connection with a new device number and a reset update state
    };

    struct Fault
    {
        std::uint64_t reportIndex = 0;
        FaultKind kind = FaultKind::noAnswer;
        std::uint8_t code = 0; // for answerCode
        std::chrono::microseconds replugDelay{0};
    };

    SimulatedHidBus();
    ~SimulatedHidBus() override;

    // Devices --------------------------------------------------------------

    /** Adds a device and plugs it in; returns its id. */
    int plugIn (std::int32_t typeCode = mixerTypeCode, std::int32_t firmwareVersion = 100);

    /** Unplugs a device; false when it is not plugged in. */
    bool unplug (int id);

    /** Plugs an unplugged device in again, with a new device number; false when it is plugged in. */
    bool plugInAgain (int id);

    /** The device's current number on the bus, -1 while it is unplugged or unknown. */
    std::int32_t deviceNumber (int id) const;

    void setFirmwareVersion (int id, std::int32_t version);
    void setStatusSteps (int id, int steps);
    void setLastChunkCode (int id, std::uint8_t code);
    void addFault (int id, const Fault& fault);

    /** Arms a fault for the device's next update, or disarms it (nullopt). Its reportIndex counts
        from that update's header report (0: the header itself); the header that comes next turns
        it into a fault of the device's whole life, as addFault takes. */
    void setNextUpdateFault (int id, std::optional<Fault> fault);

    /** Time between a report and its answer, for every device: 0 for tests, 125 µs or 1 ms to play a
        high-speed or full-speed USB device. The answer is due at the write's steady_clock time plus the
        turnaround; the bus thread sleeps until 150 µs before that and spins for the rest, so that the
        answer leaves on time (ktrq4_bench_device measures it) without busying the thread the rest of the
        time. */
    void setTurnaround (std::chrono::microseconds turnaround);
    std::chrono::microseconds getTurnaround() const;

    /** Keeps a copy of every report (on by default); benchmarks with large images may turn it off. */
    void setRecordReports (bool shouldRecord);

    // Inspection -----------------------------------------------------------

    /** Reports the device has received (faulty ones included). */
    std::uint64_t reportCount (int id) const;

    /** The reports the device has received, oldest first, while recording is on. */
    std::vector<SimulatedMixer::Report> reports (int id) const;

    /** A copy of the device's update state, with every section as received. */
    SimulatedMixer mixer (int id) const;

    /** What a person watching the device wants to see, without copying the sections' bytes. */
    struct Summary
    {
        struct Section
        {
            bool announced = false;
            std::uint32_t size = 0;
            std::size_t received = 0;
            bool complete = false;
            bool failed = false;
        };

        bool known = false;
        std::int32_t number = -1; // -1 while unplugged
        std::int32_t firmwareVersion = 0;
        std::uint64_t reportsReceived = 0;   // over the device's life
        std::uint64_t reportsThisUpdate = 0; // since the latest header
        bool headerReceived = false;
        int announcedVersion = -1;
        bool imageComplete = false;
        bool faultArmed = false; // a next-update fault waits for its header
        std::array<Section, SimulatedMixer::sectionCount> sections{};

        /** The version the mixer starts with after a power cycle: the new one once every announced
            section came whole, else the one it has. */
        std::int32_t bootVersion() const noexcept
        {
            return imageComplete ? announcedVersion : firmwareVersion;
        }
    };

    Summary summary (int id) const;

    /** Waits until the bus thread has reported everything that is due or scheduled (answers, arrivals,
        removals, replugs); false when that takes longer than the timeout. Returns at once while the
        bus is not started. */
    bool waitUntilIdle (std::chrono::milliseconds timeout = std::chrono::milliseconds (5000)) const;

    /** Input reports answered but not yet read with Bus_Input. */
    int pendingInputCount (int id) const;

    // HidBusBackend --------------------------------------------------------

    bool initialize() override;
    bool start (Events& events) override;
    void stop() override;
    void finalize() override;
    int enumerateDevices (std::int32_t* devices, int capacity) override;
    std::int32_t deviceType (std::int32_t device) override;
    std::int32_t firmwareVersion (std::int32_t typeCode) override;
    int readInput (std::int32_t device, std::uint8_t* buffer, int capacity) override;
    bool write (std::int32_t device, const std::uint8_t* report64) override;

private:
    using Clock = std::chrono::steady_clock;

    struct Device
    {
        std::int32_t typeCode = mixerTypeCode;
        std::int32_t version = 0;
        std::int32_t number = -1; // -1 while unplugged
        SimulatedMixer mixer;
        std::uint64_t reportsReceived = 0;
        std::vector<SimulatedMixer::Report> log;
        std::vector<Fault> faults;
        std::optional<Fault> nextUpdateFault;
        std::uint64_t latestHeaderIndex = 0;
        std::deque<SimulatedMixer::Report> input;
    };

    enum class EventKind
    {
        arrived,
        removed,
        answer,
        replug
    };

    struct Event
    {
        Clock::time_point due;
        std::uint64_t sequence;
        EventKind kind;
        int id;
        std::int32_t number;
        SimulatedMixer::Report bytes;
    };

    void schedule (Clock::time_point due, EventKind kind, int id, std::int32_t number,
                   const SimulatedMixer::Report& bytes = {});
    void unplugLocked (int id);
    void plugInLocked (int id);
    Device* findByNumber (std::int32_t number);
    Device* find (int id);
    const Device* find (int id) const;
    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    mutable std::condition_variable idle;
    bool delivering = false;
    std::vector<Device> devices;
    std::int32_t nextNumber = 1;
    std::chrono::microseconds turnaround{0};
    bool recordReports = true;

    std::map<std::pair<Clock::time_point, std::uint64_t>, Event> events;
    std::uint64_t nextSequence = 0;
    Events* listener = nullptr;
    bool running = false;
    std::thread thread;
};
