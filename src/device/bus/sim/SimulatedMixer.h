#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** The update side of a KTR-Q4 in update mode, as a plain state machine with no
    threads: it takes the 64-byte output reports of an update and returns the
    input report the mixer answers with.

    Reports (byte 0 the command):
      0xF0 header: version and ten section descriptors (number | 0x80 when sent,
           24-bit LE size, 16-bit LE checksum)                 → 0xF8
      0xF1 section start, byte 1 the section number            → 0xF9 (0xFA: refused)
      0xF3 data, byte 1 the section number, 62 data bytes      → 0xF9 for a chunk that is not the section's
           last, the last-chunk code (0xFB unless changed) for the last one; byte 1 the percentage of all
           announced data received so far
      0xF2 status                                              → 0xF7 with a rising percentage, then 0xFC 100

    Every section is checked against the size and checksum the header announced
    and the bytes past its end in the last chunk must be 0xFF; a section that
    fails is answered with 0xFD (error) and kept as received, so that a test can
    see what came. A section start for a section the header did not announce as
    sent, or without a header, is refused with 0xFA; a data report out of turn
    is answered 0xFD. Unknown commands get no answer.
*/
class SimulatedMixer
{
public:
    static constexpr int reportSize = 64;
    static constexpr int chunkSize = 62;
    static constexpr int sectionCount = 10;
    static constexpr std::uint8_t headerCommand = 0xF0;

    enum Code : std::uint8_t
    {
        statusWorking = 0xF7,
        headerAccepted = 0xF8,
        sendData = 0xF9,
        refused = 0xFA,
        sectionTaken = 0xFB,
        finished = 0xFC,
        error = 0xFD,
        sectionTakenAlt = 0xFE
    };

    using Report = std::array<std::uint8_t, reportSize>;

    struct Answer
    {
        bool given = false; // false: the mixer does not answer this report
        Report bytes{};
    };

    struct Section
    {
        bool announced = false; // the header marked it to be sent
        std::uint32_t size = 0;
        std::uint16_t checksum = 0;
        bool started = false;  // a start report came for it
        bool complete = false; // every announced byte came and the checksum matched
        bool failed = false;   // a wrong checksum, padding or chunk
        std::vector<std::uint8_t> received;
    };

    /** Handles one output report and returns the answer. */
    Answer handleReport (const std::uint8_t* report64);

    /** Forgets the update in progress, as a power cycle does (the version stays). */
    void reset();

    /** How many status reports are answered 0xF7 (with percentages rising to 100) before 0xFC. */
    void setStatusSteps (int steps) noexcept { statusSteps = steps < 0 ? 0 : steps; }

    /** The code that answers a section's last chunk: 0xFB or 0xFE. */
    void setLastChunkCode (std::uint8_t code) noexcept { lastChunkCode = code; }

    bool headerReceived() const noexcept { return header; }
    int announcedVersion() const noexcept { return version; }
    const Section& section (int index) const { return sections.at (static_cast<std::size_t> (index)); }

    /** True when every section the header announced came whole with the right checksum. */
    bool imageComplete() const;

    /** Percentage of the announced data received so far. */
    int dataPercent() const noexcept;

private:
    Answer answer (std::uint8_t code, std::uint8_t value = 0) const;
    Answer handleHeader (const std::uint8_t* r);
    Answer handleSectionStart (const std::uint8_t* r);
    Answer handleData (const std::uint8_t* r);
    Answer handleStatus();

    std::array<Section, sectionCount> sections{};
    bool header = false;
    int version = -1;
    int currentSection = -1; // index of the section whose data is expected
    std::uint64_t announcedTotal = 0, receivedTotal = 0;
    int statusSteps = 4, statusAnswered = 0;
    std::uint8_t lastChunkCode = sectionTaken;
};
