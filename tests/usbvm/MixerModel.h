// The mixer in update mode, as the updater's reports reach it: answers each
// output report as the mixer does and follows the session, so that a run can
// be judged afterwards (which sections arrived whole, what the host did
// wrong). No device here: reports in, answers out.

#pragma once

#include "Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace usbvm
{
class MixerModel
{
public:
    // lastChunkCode answers a section's last data report: 0xFB, or 0xFE,
    // which the host takes the same way.
    explicit MixerModel (std::uint8_t lastChunkCode = 0xFB);

    // One output report; the input report the mixer answers with, or none.
    // Whatever the host gets wrong is noted as a fault and, where the report
    // is one the mixer knows, still answered so that the host goes on.
    std::optional<Report> receive (const std::uint8_t* data, std::size_t size);
    std::optional<Report> receive (const Report& report) { return receive (report.data(), report.size()); }

    // The host got another answer to the last report than receive() gave, or
    // none. It then skips the section whose start that was, or leaves for the
    // status phase: neither counts against it.
    void lastAnswerWithheld();

    // The link to the host failed: what the host does next (a new header, the
    // status phase) does not count against it.
    void connectionLost() { session.interrupted = true; }

    // Unplugged and back: a fresh session; the report count and the faults stay.
    void restart();

    const std::vector<std::string>& faults() const { return faultLines; }
    const std::vector<int>& sectionsOk() const { return session.sectionsOk; }
    bool headerSeen() const { return session.header; }
    bool completed() const { return session.completed; }
    std::uint64_t reports() const { return reportCount; }

    // key=value lines: reports, sessions, header, version, marked,
    // sections_ok, completed, faults and one fault= line per fault. All but
    // reports, sessions and the faults are about the latest session.
    std::string verdict() const;

private:
    struct Section
    {
        bool marked = false;
        std::uint32_t size = 0;
        std::uint16_t crc = 0;
    };

    struct Session
    {
        bool header = false;
        unsigned versionField = 0;
        std::array<Section, 10> sections{};
        int highestStarted = 0;
        int open = 0; // the section whose data is arriving, 0 when none
        std::vector<std::uint8_t> data;
        std::uint32_t chunks = 0;
        bool paddingOk = true;
        std::set<int> declined; // sections whose start got no 0xF9
        std::vector<int> sectionsOk;
        std::uint64_t bytesReceived = 0;
        int statusReports = 0;
        bool transferJudged = false;
        bool completed = false;
        bool interrupted = false;
    };

    Report onHeader (const std::uint8_t* report);
    Report onStart (const std::uint8_t* report);
    Report onData (const std::uint8_t* report);
    Report onStatus (const std::uint8_t* report);

    void finishSection();
    void closeUnfinishedSection (const std::string& context);
    void checkSkippedSections (int before, const std::string& context);
    std::uint32_t chunkCount (int section) const;
    std::uint8_t percent() const;
    void fault (const std::string& text);

    std::uint8_t lastChunkCode;
    Session session;
    std::uint64_t reportCount = 0;
    int sessions = 0;
    std::uint8_t lastCommand = 0;
    int lastSection = 0;
    std::vector<std::string> faultLines;
};
} // namespace usbvm
