// The serve loop: reads the host's output reports from the link, keeps each
// in the record file before anything else happens, answers as the mixer
// (MixerModel) does, and plays one planned fault.

#pragma once

#include "MixerModel.h"
#include "ReportLink.h"

#include <cstdint>
#include <functional>
#include <string>

namespace usbvm
{
enum class FaultKind
{
    none,
    noAnswer,  // report N and every later one goes unanswered
    wrongCode, // report N is answered with 0xFA, the rest as usual
    unplug,    // at report N the gadget is unbound and stays so
    replug,    // at report N the gadget is unbound, bound again, and a fresh mixer serves on
};

struct FaultPlan
{
    FaultKind kind = FaultKind::none;
    std::uint64_t report = 0; // 1-based index of the received report
};

// "KIND@N": noanswer, wrongcode, unplug or replug, N from 1. False when the
// text is not one of these.
bool parseFault (const std::string& text, FaultPlan& plan);

std::string faultName (FaultKind kind);

// Writes text to a gadget's UDC file as a shell's `echo > UDC` does: "\n"
// unbinds the gadget, a controller name binds it.
bool writeUdc (const std::string& udcFile, const std::string& text);

struct ServeOptions
{
    bool passive = false; // record only, never answer
    FaultPlan fault;
    std::uint8_t lastChunkCode = 0xFB;
    std::string udcFile;
    std::string udcName;

    int pollMs = 200;           // longest wait for a report before looking at the stop request
    int failureBackoffMs = 100; // pause after a failed read, so an unbound node is not spun on
    int writeTimeoutMs = 2000;
    int replugPauseMs = 1000; // unbound this long before binding again
    int reopenMs = 10000;     // how long the node may take to come back
    int reopenStepMs = 50;
};

class Server
{
public:
    using Sleep = std::function<void (int milliseconds)>;
    using StopRequested = std::function<bool()>;

    // link is open; each record line goes to recordFd with one write(), so
    // another process reading the file sees it at once.
    Server (ReportLink& link, int recordFd, ServeOptions options, Sleep sleep, StopRequested stopRequested);

    // Serves until stopRequested() says so.
    void run();

    // The model's key=value lines (or reports= in passive mode), and after
    // them mode=, injected=KIND@N once the fault happened, and counts of
    // failed reads, answers and UDC writes.
    std::string verdict() const;

    const MixerModel& model() const { return mixer; }

private:
    void handle (const std::vector<std::uint8_t>& report);
    void record (const std::vector<std::uint8_t>& report);
    void answer (const Report& report);
    void unbind();
    void replug();
    void pause (int milliseconds);

    ReportLink& link;
    int recordFd;
    ServeOptions options;
    Sleep sleep;
    StopRequested stopRequested;
    MixerModel mixer;

    std::uint64_t received = 0;
    bool silent = false;
    bool unplugged = false;
    bool injected = false;
    std::uint64_t readFailures = 0;
    std::uint64_t writeFailures = 0;
    std::uint64_t udcFailures = 0;
    std::uint64_t recordFailures = 0;
    bool reopenFailed = false;
};
} // namespace usbvm
