#pragma once

#include "update/UpdatePackage.h"

#include <array>
#include <cstdint>

/** The 64-byte output reports of the update protocol and the reply codes the
    mixer answers with (byte 0 of its input report). */
namespace TransferProtocol
{
constexpr int reportSize = 64;
constexpr int chunkSize = 62; // data bytes carried by one data report
constexpr int replySize = 256;

constexpr std::uint8_t commandHeader = 0xF0;
constexpr std::uint8_t commandSectionStart = 0xF1;
constexpr std::uint8_t commandStatus = 0xF2;
constexpr std::uint8_t commandData = 0xF3;

constexpr std::uint8_t replyWorking = 0xF7;         // status: still writing
constexpr std::uint8_t replyHeaderTaken = 0xF8;     // the header was accepted
constexpr std::uint8_t replyContinue = 0xF9;        // send the section's (next) data
constexpr std::uint8_t replySectionTaken = 0xFB;    // the section's last chunk was taken
constexpr std::uint8_t replyFinished = 0xFC;        // status: done
constexpr std::uint8_t replySectionTakenAlt = 0xFE; // treated exactly like replySectionTaken

/** Chunks a section of the given size is sent in: size / 62, rounded up. */
constexpr std::uint32_t chunkCount (std::uint32_t size) noexcept
{
    return size / chunkSize + (size % chunkSize != 0 ? 1 : 0);
}
} // namespace TransferProtocol

using OutputReport = std::array<std::uint8_t, TransferProtocol::reportSize>;

/** 0xF0: the version times 16 (big-endian), then ten six-byte section
    descriptors: number 1..10 with bit 7 set when the section is sent, the
    size's low 24 bits and the checksum, little-endian. */
OutputReport makeHeaderReport (const UpdatePackage& package) noexcept;

/** 0xF1 with the section number 1..10. */
OutputReport makeSectionStartReport (int sectionNumber) noexcept;

/** 0xF3 with the section number and the 62 bytes of chunk `chunk` from a
    buffer that holds whole chunks (the bytes past the section's end 0xFF). */
OutputReport makeDataReport (int sectionNumber, const std::uint8_t* chunkedData,
                             std::uint32_t chunk) noexcept;

/** 0xF2 and zeros. */
OutputReport makeStatusReport() noexcept;
