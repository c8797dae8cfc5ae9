/*
 * Plays the device side of a firmware update, one output report at a time. handleReport dispatches
 * on the first byte to the header, section-start, data and status handlers, and each returns the
 * answer to send. A header resets everything and announces the version and each section's size and
 * checksum. A section start opens one announced section, and data chunks fill it; the last chunk
 * is checked against padding and checksum. Status requests count up to completion in statusSteps
 * steps.
 */
#include "device/bus/sim/SimulatedMixer.h"

#include "update/Crc16.h"

#include <algorithm>

SimulatedMixer::Answer SimulatedMixer::handleReport (const std::uint8_t* r)
{
    switch (r[0])
    {
        case 0xF0:
            return handleHeader (r);
        case 0xF1:
            return handleSectionStart (r);
        case 0xF3:
            return handleData (r);
        case 0xF2:
            return handleStatus();
        default:
            // A default Answer: only answer() marks an Answer as given, so nothing is sent back.
            return {};
    }
}

void SimulatedMixer::reset()
{
    sections = {};
    header = false;
    version = -1;
    currentSection = -1;
    announcedTotal = receivedTotal = 0;
    statusAnswered = 0;
}

bool SimulatedMixer::imageComplete() const
{
    if (!header)
        return false;

    // Sections that were not announced count as whole; without a header the image is never
    // complete.
    return std::all_of (sections.begin(), sections.end(),
                        [] (const Section& s) { return !s.announced || s.complete; });
}

int SimulatedMixer::dataPercent() const noexcept
{
    // For example, 500 of 2000 announced bytes gives 25. With no bytes announced, a header alone
    // counts as 100. The min caps the value at 100, because a restarted section's bytes are
    // counted again.
    if (announcedTotal == 0)
        return header ? 100 : 0;

    return static_cast<int> (std::min<std::uint64_t> (100, receivedTotal * 100 / announcedTotal));
}

SimulatedMixer::Answer SimulatedMixer::answer (std::uint8_t code, std::uint8_t value) const
{
    Answer a;
    a.given = true;
    a.bytes[0] = code;
    a.bytes[1] = value;
    return a;
}

SimulatedMixer::Answer SimulatedMixer::handleHeader (const std::uint8_t* r)
{
    reset();

    // Bits 4..11 of the version in byte 2, bits 0..3 in the upper half of byte 3.
    version = (r[2] << 4) | (r[3] >> 4);

    for (int k = 0; k < sectionCount; ++k)
    {
        const auto* d = r + 4 + 6 * k;

        // Each 6-byte descriptor must carry its own one-based position in its low seven bits. One
        // descriptor out of place refuses the whole header and leaves no header in effect.
        if ((d[0] & 0x7f) != k + 1)
        {
            reset();
            return answer (refused);
        }

        auto& s = sections[static_cast<std::size_t> (k)];
        s.announced = (d[0] & 0x80) != 0;
        // The size is 3 bytes and the checksum 2 bytes, both least significant byte first.
        s.size = std::uint32_t (d[1]) | (std::uint32_t (d[2]) << 8) | (std::uint32_t (d[3]) << 16);
        s.checksum = static_cast<std::uint16_t> (d[4] | (d[5] << 8));

        if (s.announced)
            announcedTotal += s.size;
    }

    header = true;
    return answer (headerAccepted);
}

SimulatedMixer::Answer SimulatedMixer::handleSectionStart (const std::uint8_t* r)
{
    // Section numbers on the wire are one-based: a byte 1 of 1 means section 0, and 0 becomes -1
    // and is refused.
    const int index = r[1] - 1;

    if (!header || index < 0 || index >= sectionCount ||
        !sections[static_cast<std::size_t> (index)].announced)
        return answer (refused);

    auto& s = sections[static_cast<std::size_t> (index)];
    s.started = true;
    s.complete = false;
    s.failed = false;
    // Starting a section again drops what it had received, so a section can be resent from its
    // beginning.
    s.received.clear();
    s.received.reserve (s.size);
    currentSection = index;

    // An empty section is whole as soon as it starts; no data follows.
    if (s.size == 0)
    {
        s.complete = s.checksum == crc16 (nullptr, 0);
        s.failed = !s.complete;
        currentSection = -1;
    }

    return answer (sendData);
}

SimulatedMixer::Answer SimulatedMixer::handleData (const std::uint8_t* r)
{
    const int index = r[1] - 1;

    // A chunk for any section other than the open one fails the section it names, if that number
    // is valid. Once a section's last chunk is in, no section is open, so any further chunk also
    // gets error.
    if (currentSection < 0 || index != currentSection)
    {
        if (index >= 0 && index < sectionCount)
            sections[static_cast<std::size_t> (index)].failed = true;

        return answer (error, static_cast<std::uint8_t> (dataPercent()));
    }

    auto& s = sections[static_cast<std::size_t> (index)];
    const auto missing = s.size - static_cast<std::uint32_t> (s.received.size());
    // Data starts at byte 2, and no more is taken than the section still lacks, at most chunkSize
    // per report.
    const auto take = std::min<std::uint32_t> (missing, chunkSize);
    s.received.insert (s.received.end(), r + 2, r + 2 + take);
    receivedTotal += take;

    if (take < missing)
        return answer (sendData, static_cast<std::uint8_t> (dataPercent()));

    // The section's last chunk: the rest of it must be padding, and the data must match the checksum.
    const bool paddingOk =
        std::all_of (r + 2 + take, r + reportSize, [] (std::uint8_t b) { return b == 0xff; });
    const bool checksumOk = crc16 (s.received.data(), s.received.size()) == s.checksum;
    currentSection = -1;
    s.complete = paddingOk && checksumOk;
    s.failed = !s.complete;
    // On success the code set through setLastChunkCode is sent, so a test can choose how the
    // device answers a finished section.
    return answer (s.complete ? lastChunkCode : std::uint8_t (error),
                   static_cast<std::uint8_t> (dataPercent()));
}

SimulatedMixer::Answer SimulatedMixer::handleStatus()
{
    // statusAnswered is cleared only by reset, that is by a header. With statusSteps at 0 the
    // answer is finished at once, so there is no division by zero. With 4 steps the answers are
    // working at 25, 50, 75 and 100, then finished.
    if (statusAnswered >= statusSteps)
        return answer (finished, 100);

    ++statusAnswered;
    return answer (statusWorking, static_cast<std::uint8_t> (statusAnswered * 100 / statusSteps));
}
