/*
 * Models the mixer's side of an update. receive() sends each 64-byte output report, by its first
 * byte, to a handler that checks it against the header's ten section descriptors, gathers section
 * data in 62-byte chunks and returns the input report to answer with. Whatever the host gets wrong
 * becomes a numbered fault line rather than an error, and reports of the right length with a known
 * command are answered even when faulty. Each header and each restart() replace the session state,
 * while the report count, session count and faults last for the whole object. lastAnswerWithheld()
 * and connectionLost() mark the session interrupted, which excuses a new header and the status
 * phase's closing checks.
 */
#include "MixerModel.h"

#include <algorithm>
#include <cstdio>

namespace usbvm
{
namespace
{
// Output reports (byte 0).
constexpr std::uint8_t commandHeader = 0xF0;
// Byte 0 of an output report chooses its handler in receive(); any other value is a fault that
// gets no answer.
constexpr std::uint8_t commandStart = 0xF1;
constexpr std::uint8_t commandStatus = 0xF2;
constexpr std::uint8_t commandData = 0xF3;

// Input reports (byte 0; byte 1 is a percentage).
constexpr std::uint8_t answerWorking = 0xF7;
// The answer to a section's last data report is not among these; it comes from lastChunkCode, 0xFB
// or 0xFE.
constexpr std::uint8_t answerHeaderAccepted = 0xF8;
constexpr std::uint8_t answerSendData = 0xF9;
constexpr std::uint8_t answerFinished = 0xFC;

// Ten descriptors of six bytes, starting at byte 4, fill the header exactly: 4 + 10 × 6 = 64.
constexpr int sectionCount = 10;
constexpr std::size_t chunkBytes = 62; // bytes 2..63 of a data report

// Only bytes 0 and 1 are set; the rest stay as Report{} leaves them.
Report answer (std::uint8_t code, std::uint8_t value)
{
    Report report{};
    report[0] = code;
    report[1] = value;
    return report;
}

// Called only after receive() has checked the length, so reading up to reportSize stays inside the
// report.
bool zeroFrom (const std::uint8_t* report, std::size_t first)
{
    return std::all_of (report + first, report + reportSize, [] (std::uint8_t b) { return b == 0; });
}

// Masking to the low byte keeps the text at "0x" plus two digits; hex4 does the same with 16 bits,
// and both fit the 8-byte buffer with its terminator.
std::string hex2 (unsigned value)
{
    char text[8];
    std::snprintf (text, sizeof text, "0x%02x", value & 0xFFu);
    return text;
}

std::string hex4 (unsigned value)
{
    char text[8];
    std::snprintf (text, sizeof text, "0x%04x", value & 0xFFFFu);
    return text;
}

// Joins with commas and no spaces: {1, 2} gives "1,2" and an empty list gives "", as in a bare
// "sections_ok=".
std::string numberList (const std::vector<int>& numbers)
{
    std::string text;

    for (const int n : numbers)
        text += (text.empty() ? "" : ",") + std::to_string (n);

    return text;
}
} // namespace

MixerModel::MixerModel (std::uint8_t lastChunkCodeToUse)
    : lastChunkCode (lastChunkCodeToUse)
{
}

std::optional<Report> MixerModel::receive (const std::uint8_t* data, std::size_t size)
{
    // Counted before any check, so fault lines number reports from 1 and unanswered reports count
    // too. Command and section are noted even at the wrong length, as 0 where bytes are missing,
    // for lastAnswerWithheld().
    ++reportCount;
    lastCommand = size > 0 ? data[0] : 0;
    lastSection = size > 1 ? data[1] : 0;

    // Any other length is a fault and gets no answer; past this check the handlers may read all 64
    // bytes.
    if (size != reportSize)
    {
        fault ("report of " + std::to_string (size) + " bytes, not 64");
        return std::nullopt;
    }

    switch (data[0])
    {
        case commandHeader:
            return onHeader (data);
        case commandStart:
            return onStart (data);
        case commandData:
            return onData (data);
        case commandStatus:
            return onStatus (data);
        default:
            fault ("unknown command " + hex2 (data[0]));
            return std::nullopt;
    }
}

// Marks the session interrupted, which drops the header-again fault and the status phase's closing
// checks. If the withheld answer was to a valid start, that section is noted as declined and, when
// no data reached it yet, closed so that it is not later reported as cut short.
void MixerModel::lastAnswerWithheld()
{
    session.interrupted = true;

    if (lastCommand == commandStart && lastSection >= 1 && lastSection <= sectionCount)
    {
        session.declined.insert (lastSection);

        if (session.open == lastSection && session.chunks == 0)
            session.open = 0;
    }
}

void MixerModel::restart()
{
    session = Session{};
}

Report MixerModel::onHeader (const std::uint8_t* report)
{
    // A header is a fault only mid-transfer: once a status report or an interruption has been
    // seen, a new header starts a new update without complaint.
    if (session.header && session.statusReports == 0 && !session.interrupted)
        fault ("header again before the status phase");

    // The session is replaced even after that fault, so the newest header always governs; sessions
    // counts headers, and restart() does not add to it.
    session = Session{};
    session.header = true;
    ++sessions;

    if (report[1] != 0)
        fault ("header byte 1 is " + hex2 (report[1]) + ", not 0x00");

    // Big-endian, and the verdict prints it divided by 16: a field of 0x0010 gives version=1,
    // 0x06e0 gives version=110.
    session.versionField = static_cast<unsigned> (report[2] << 8 | report[3]);

    if (session.versionField % 16 != 0)
        fault ("header version field " + hex4 (session.versionField) + " is not a multiple of 16");

    // Descriptor k lies at byte 4 + 6k and always fills slot k, even when its number names another
    // section. The high bit marks it, the low seven bits number it, and a 24-bit little-endian
    // size and a 16-bit little-endian CRC follow: 82 010000 7226 marks section 2, 1 byte, CRC
    // 0x2672.
    for (int k = 0; k < sectionCount; ++k)
    {
        const std::uint8_t* descriptor = report + 4 + 6 * k;
        const int number = descriptor[0] & 0x7F;

        if (number != k + 1)
            fault ("header descriptor " + std::to_string (k + 1) + " names section " +
                   std::to_string (number));

        auto& section = session.sections[static_cast<std::size_t> (k)];
        section.marked = (descriptor[0] & 0x80) != 0;
        section.size = static_cast<std::uint32_t> (descriptor[1] | descriptor[2] << 8 | descriptor[3] << 16);
        section.crc = static_cast<std::uint16_t> (descriptor[4] | descriptor[5] << 8);
    }

    return answer (answerHeaderAccepted, 0);
}

Report MixerModel::onStart (const std::uint8_t* report)
{
    const int number = report[1];
    const std::string name = "section " + std::to_string (number);

    if (!zeroFrom (report, 2))
        fault ("start of " + name + " has non-zero bytes after byte 1");

    // Without a header there are no sizes to take a percentage of, so the answer carries 0.
    if (!session.header)
    {
        fault ("start of " + name + " before any header");
        return answer (answerSendData, 0);
    }

    // A section still taking data is closed as a fault first, even when this start is then
    // rejected.
    closeUnfinishedSection ("before the start of " + name);

    // An out-of-range number opens nothing but is still answered 0xF9, so the host goes on.
    if (number < 1 || number > sectionCount)
    {
        fault ("start of " + name + ", which does not exist");
        return answer (answerSendData, percent());
    }

    // An unmarked section and a repeated or earlier one are faults yet still opened below; when
    // both apply, only the unmarked fault is noted.
    if (!session.sections[static_cast<std::size_t> (number - 1)].marked)
        fault ("start of " + name + ", which the header does not mark");
    else if (number <= session.highestStarted)
        fault ("start of " + name + " after section " + std::to_string (session.highestStarted));

    // Marked sections between the highest started one and this one were passed over: starting 3
    // right after 1 is a fault for section 2 if the header marks it.
    checkSkippedSections (number, "before the start of " + name);
    session.highestStarted = std::max (session.highestStarted, number);
    session.open = number;
    session.data.clear();
    session.chunks = 0;
    session.paddingOk = true;

    // A size-0 section has no data reports, so it is judged at its start: its empty data must
    // match the header's CRC.
    if (chunkCount (number) == 0)
        finishSection();

    return answer (answerSendData, percent());
}

Report MixerModel::onData (const std::uint8_t* report)
{
    const int number = report[1];

    if (!session.header)
    {
        fault ("data for section " + std::to_string (number) + " before any header");
        return answer (answerSendData, 0);
    }

    // This also catches data while no section is open, such as a report after a section's last
    // chunk closed it.
    if (session.open == 0 || number != session.open)
    {
        fault ("data for section " + std::to_string (number) + " while " +
               (session.open == 0 ? std::string ("no section") : "section " + std::to_string (session.open)) +
               " is receiving data");
        return answer (answerSendData, percent());
    }

    // While a section is open, chunks stays below chunkCount, so offset stays below the size and
    // size - offset cannot wrap. take is 62 except in the last chunk: a 100-byte section takes 62,
    // then 38.
    const auto& section = session.sections[static_cast<std::size_t> (number - 1)];
    const std::size_t offset = std::size_t{session.chunks} * chunkBytes;
    const std::size_t take = std::min (chunkBytes, std::size_t{section.size} - offset);
    const std::uint8_t* payload = report + 2;

    session.data.insert (session.data.end(), payload, payload + take);
    session.bytesReceived += take;

    // Bytes past the section's end must be 0xFF; only the first bad one in a report is noted, and
    // it keeps the section out of sectionsOk even if its CRC matches.
    for (std::size_t i = take; i < chunkBytes; ++i)
    {
        if (payload[i] != 0xFF)
        {
            session.paddingOk = false;
            fault ("section " + std::to_string (number) + " data report " +
                   std::to_string (session.chunks + 1) + ": padding byte at section offset " +
                   std::to_string (offset + i) + " is " + hex2 (payload[i]) + ", not 0xff");
            break;
        }
    }

    ++session.chunks;

    // Each data report is answered 0xF9 until the count is reached; the last is judged first and
    // then answered with lastChunkCode and a percentage that includes this chunk.
    if (session.chunks < chunkCount (number))
        return answer (answerSendData, percent());

    finishSection();
    return answer (lastChunkCode, percent());
}

Report MixerModel::onStatus (const std::uint8_t* report)
{
    if (!zeroFrom (report, 1))
        fault ("status report has non-zero bytes after byte 0");

    // The transfer is judged at a session's first status report only, and never once the session
    // was interrupted; later status reports are just counted.
    if (!session.interrupted && !session.transferJudged)
    {
        session.transferJudged = true;

        if (!session.header)
        {
            fault ("status report before any header");
        }
        else
        {
            closeUnfinishedSection ("before the status phase");
            checkSkippedSections (sectionCount + 1, "before the status phase");
        }
    }

    ++session.statusReports;

    // First status report: 0xF7 with 40; second: 0xF7 with 80; the third and each later one: 0xFC
    // with 100, marking the session completed. A status report before any header follows the same
    // steps.
    if (session.statusReports <= 2)
        return answer (answerWorking, session.statusReports == 1 ? 40 : 80);

    session.completed = true;
    return answer (answerFinished, 100);
}

void MixerModel::finishSection()
{
    const int number = session.open;
    const auto& section = session.sections[static_cast<std::size_t> (number - 1)];
    const std::uint16_t crc = crc16 (session.data);
    // open is cleared before the comparison, so both outcomes leave no section open.
    session.open = 0;

    if (crc != section.crc)
    {
        fault ("section " + std::to_string (number) + " data has CRC-16 " + hex4 (crc) +
               ", the header says " + hex4 (section.crc));
        return;
    }

    // Only a section with a matching CRC, clean padding and the header's mark counts as whole; a
    // started unmarked section never does.
    if (session.paddingOk && section.marked)
        session.sectionsOk.push_back (number);
}

void MixerModel::closeUnfinishedSection (const std::string& context)
{
    if (session.open == 0)
        return;

    fault ("section " + std::to_string (session.open) + " got " + std::to_string (session.chunks) + " of " +
           std::to_string (chunkCount (session.open)) + " data reports " + context);
    session.open = 0;
}

// Looks only above highestStarted and below before; the status phase passes 11, so every section
// left up to 10 is checked. Declined sections are excused.
void MixerModel::checkSkippedSections (int before, const std::string& context)
{
    for (int number = session.highestStarted + 1; number < before; ++number)
    {
        if (session.sections[static_cast<std::size_t> (number - 1)].marked &&
            session.declined.count (number) == 0)
            fault ("marked section " + std::to_string (number) + " was not sent " + context);
    }
}

std::uint32_t MixerModel::chunkCount (int section) const
{
    const auto size = session.sections[static_cast<std::size_t> (section - 1)].size;
    // Rounds up: 62 bytes take 1 report, 63 take 2, 0 take none.
    return static_cast<std::uint32_t> ((size + chunkBytes - 1) / chunkBytes);
}

std::uint8_t MixerModel::percent() const
{
    // Only marked sections make up the total, while bytes sent to an unmarked section still enter
    // bytesReceived, hence the cap at 100. 62 of 200 marked bytes gives 31; with nothing marked
    // the answer is 100.
    std::uint64_t total = 0;

    for (const auto& section : session.sections)
        total += section.marked ? section.size : 0;

    if (total == 0)
        return 100;

    return static_cast<std::uint8_t> (std::min<std::uint64_t> (100, session.bytesReceived * 100 / total));
}

// The prefix is the count of the report being handled, across restarts: "report 4" is the fourth
// report this object received.
void MixerModel::fault (const std::string& text)
{
    faultLines.push_back ("report " + std::to_string (reportCount) + ": " + text);
}

std::string MixerModel::verdict() const
{
    // All but reports, sessions and faults describe the current session, so after restart() and
    // before a new header the verdict shows header=no, no version line and empty lists.
    std::vector<int> marked;

    for (int k = 0; k < sectionCount; ++k)
        if (session.sections[static_cast<std::size_t> (k)].marked)
            marked.push_back (k + 1);

    std::string text;
    text += "reports=" + std::to_string (reportCount) + "\n";
    text += "sessions=" + std::to_string (sessions) + "\n";
    text += std::string ("header=") + (session.header ? "yes" : "no") + "\n";

    if (session.header)
        text += "version=" + std::to_string (session.versionField / 16) + "\n";

    text += "marked=" + numberList (marked) + "\n";
    text += "sections_ok=" + numberList (session.sectionsOk) + "\n";
    text += std::string ("completed=") + (session.completed ? "yes" : "no") + "\n";
    text += "faults=" + std::to_string (faultLines.size()) + "\n";

    for (const auto& line : faultLines)
        text += "fault=" + line + "\n";

    return text;
}
} // namespace usbvm
