/*
 * Builds each 64-byte output report in a zeroed array, so every byte not set stays 0. The header
 * report carries the package's version and each section's size and checksum. The section-start and
 * data reports name a section by its number, and the status report carries only its command.
 */
#include "TransferReports.h"

#include <cstring>

using namespace TransferProtocol;

OutputReport makeHeaderReport (const UpdatePackage& package) noexcept
{
    OutputReport report{};
    report[0] = commandHeader;
    report[1] = 0x00;

    // Version 123 scales to 1968 = 0x07B0, giving bytes 0x07 and 0xB0; only versions up to 4095
    // fit the two bytes.
    const auto scaled = static_cast<std::uint32_t> (package.version) * 16u;
    report[2] = static_cast<std::uint8_t> (scaled >> 8);
    report[3] = static_cast<std::uint8_t> (scaled);

    for (int k = 0; k < PackageFormat::sectionCount; ++k)
    {
        // Ten descriptors of six bytes from offset 4 end at byte 64, filling the report exactly.
        auto* descriptor = report.data() + 4 + 6 * k;
        const auto size = package.sectionSize[k];
        const auto checksum = package.sectionChecksum[k];

        // Section index 2 marked for sending gives 3 | 0x80 = 0x83.
        descriptor[0] = static_cast<std::uint8_t> ((k + 1) | (package.sectionTransfer[k] ? 0x80 : 0x00));
        descriptor[1] = static_cast<std::uint8_t> (size);
        descriptor[2] = static_cast<std::uint8_t> (size >> 8);
        descriptor[3] = static_cast<std::uint8_t> (size >> 16);
        descriptor[4] = static_cast<std::uint8_t> (checksum);
        descriptor[5] = static_cast<std::uint8_t> (checksum >> 8);
    }

    return report;
}

OutputReport makeSectionStartReport (int sectionNumber) noexcept
{
    OutputReport report{};
    report[0] = commandSectionStart;
    report[1] = static_cast<std::uint8_t> (sectionNumber);
    return report;
}

OutputReport makeDataReport (int sectionNumber, const std::uint8_t* chunkedData, std::uint32_t chunk) noexcept
{
    OutputReport report{};
    report[0] = commandData;
    report[1] = static_cast<std::uint8_t> (sectionNumber);
    // Chunk n starts at n·62, so the full 62-byte copy of the last chunk stays inside a buffer
    // padded to whole chunks.
    std::memcpy (report.data() + 2, chunkedData + std::size_t (chunk) * chunkSize, chunkSize);
    return report;
}

OutputReport makeStatusReport() noexcept
{
    OutputReport report{};
    report[0] = commandStatus;
    return report;
}
