/*
 * Parses an update package file into its version and ten sections, rebuilds the reports a host
 * sends for such a package, and checks a recorded list of hex lines against them. readPackage
 * walks the bytes front to back: a 36-byte file header with three ASCII version digits, then, for
 * each of the ten sections, a 36-byte header, its data and a little-endian CRC-16 that must equal
 * crc16 of that data. hostReports turns a parsed PackageImage into the ordered report list, and
 * compareRecord holds a record against that list.
 */
#include "PackageImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace usbvm
{
namespace
{
// markOffset and sizeOffset count from the start of a section header; versionOffset counts from
// the start of the file.
constexpr std::size_t fileHeaderBytes = 36;
constexpr std::size_t sectionHeaderBytes = 36;
constexpr std::size_t versionOffset = 20;
constexpr std::size_t markOffset = 15;
constexpr std::size_t sizeOffset = 32;
constexpr char sectionMagic[] = "2CHMXR";
constexpr std::uint32_t largestSection = 0xFFFFFF; // the header report holds 24 bits of size
// Data bytes per data report; the two bytes before them hold the command and the section number.
constexpr std::size_t chunkBytes = 62;

std::string hex4 (unsigned value)
{
    char text[8];
    // Masks to 16 bits and prints four lowercase hex digits, as in 0x6e4e.
    std::snprintf (text, sizeof text, "0x%04x", value & 0xFFFFu);
    return text;
}

Report reportOf (std::uint8_t command, std::uint8_t second)
{
    // Value-initialised, so every byte after the first two is zero.
    Report report{};
    report[0] = command;
    report[1] = second;
    return report;
}
} // namespace

bool readPackage (const std::vector<std::uint8_t>& file, PackageImage& package, std::string& error)
{
    const std::size_t fileSize = file.size();

    if (fileSize < fileHeaderBytes)
    {
        error = "file is " + std::to_string (fileSize) + " bytes, shorter than its 36-byte header";
        return false;
    }

    unsigned version = 0;

    // Digits are read most significant first: the bytes '1', '1', '0' give 110.
    for (std::size_t i = versionOffset; i < versionOffset + 3; ++i)
    {
        if (file[i] < '0' || file[i] > '9')
        {
            error = "version bytes 20..22 are not three ASCII digits";
            return false;
        }

        version = version * 10 + unsigned (file[i] - '0');
    }

    // Parsing into a local and moving it into package only at the end leaves package untouched on
    // every failure.
    PackageImage result;
    result.version = version;
    std::size_t offset = fileHeaderBytes;

    // The file holds no section count, so all ten sections must be present.
    for (std::size_t k = 0; k < result.sections.size(); ++k)
    {
        const std::string name = "section " + std::to_string (k + 1);

        // offset never exceeds fileSize here, because each earlier step advanced it only after
        // checking the bytes were there, so the subtraction cannot wrap.
        if (fileSize - offset < sectionHeaderBytes)
        {
            error = name + ": its 36-byte header at offset " + std::to_string (offset) +
                    " runs past the end of the " + std::to_string (fileSize) + "-byte file";
            return false;
        }

        const std::uint8_t* header = file.data() + offset;

        if (std::memcmp (header, sectionMagic, 6) != 0)
        {
            error = name + ": header at offset " + std::to_string (offset) + " does not begin with 2CHMXR";
            return false;
        }

        // The 32-bit size is little-endian in bytes 32..35 of the section header. In the
        // SizeTooLarge test, setting byte 35 to 1 turns size 2 into 16777218.
        const std::uint32_t size =
            std::uint32_t{header[sizeOffset]} | std::uint32_t{header[sizeOffset + 1]} << 8 |
            std::uint32_t{header[sizeOffset + 2]} << 16 | std::uint32_t{header[sizeOffset + 3]} << 24;
        offset += sectionHeaderBytes;

        // Rejecting sizes above 24 bits keeps them within the header descriptor and keeps size + 2
        // below from overflowing.
        if (size > largestSection)
        {
            error = name + ": data size " + std::to_string (size) + " is more than 16777215 bytes";
            return false;
        }

        // Data plus two CRC bytes must fit: for section 10, with 63 bytes at offset 419, the file
        // needs 484 bytes, so 483 fails here.
        if (fileSize - offset < std::size_t{size} + 2)
        {
            error = name + ": " + std::to_string (size) + " data bytes and CRC at offset " +
                    std::to_string (offset) + " run past the end of the " + std::to_string (fileSize) +
                    "-byte file";
            return false;
        }

        auto& section = result.sections[k];
        // Only an uppercase 'Y' marks a section; any other byte leaves it unmarked.
        section.marked = header[markOffset] == 'Y';
        section.data.assign (file.begin() + std::ptrdiff_t (offset),
                             file.begin() + std::ptrdiff_t (offset + size));
        offset += size;
        // The CRC is little-endian right after the data: bytes 4e 6e read as 0x6e4e.
        section.crc = static_cast<std::uint16_t> (file[offset] | file[offset + 1] << 8);
        offset += 2;

        const std::uint16_t computed = crc16 (section.data);

        if (computed != section.crc)
        {
            error = name + ": stored CRC-16 " + hex4 (section.crc) + " does not match its data's " +
                    hex4 (computed);
            return false;
        }
    }

    package = std::move (result);
    // Bytes after the tenth section's CRC are never looked at.
    return true;
}

bool readFile (const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream stream (path, std::ios::binary);

    if (!stream)
    {
        error = "cannot open the file";
        return false;
    }

    bytes.assign (std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>());

    // Only bad() counts as a read error; an empty file yields true and no bytes.
    if (stream.bad())
    {
        error = "cannot read the file";
        return false;
    }

    return true;
}

std::vector<Report> hostReports (const PackageImage& package)
{
    std::vector<Report> reports;

    Report header = reportOf (0xF0, 0x00);
    // The version times 16 goes big-endian into bytes 2 and 3: 110 gives 1760, that is 06 e0.
    const unsigned versionField = package.version * 16;
    header[2] = static_cast<std::uint8_t> (versionField >> 8);
    header[3] = static_cast<std::uint8_t> (versionField);

    for (std::size_t k = 0; k < package.sections.size(); ++k)
    {
        const auto& section = package.sections[k];
        const auto size = section.data.size();
        // Six bytes per section from byte 4, so the ten descriptors fill bytes 4 through 63.
        std::uint8_t* descriptor = header.data() + 4 + 6 * k;
        // The section number 1..10 is in the low bits, with 0x80 set when marked, followed by a
        // 24-bit size and the CRC, both little-endian. For example, "0a 3f0000 716f" is section
        // 10, unmarked, 63 bytes, CRC 0x6f71.
        descriptor[0] = static_cast<std::uint8_t> ((k + 1) | (section.marked ? 0x80 : 0x00));
        descriptor[1] = static_cast<std::uint8_t> (size);
        descriptor[2] = static_cast<std::uint8_t> (size >> 8);
        descriptor[3] = static_cast<std::uint8_t> (size >> 16);
        descriptor[4] = static_cast<std::uint8_t> (section.crc);
        descriptor[5] = static_cast<std::uint8_t> (section.crc >> 8);
    }

    reports.push_back (header);

    // Unmarked sections appear only in the header's descriptors.
    for (std::size_t k = 0; k < package.sections.size(); ++k)
    {
        const auto& section = package.sections[k];

        if (!section.marked)
            continue;

        const auto number = static_cast<std::uint8_t> (k + 1);
        reports.push_back (reportOf (0xF1, number));

        // A marked section with no data gets its start report but no data report.
        for (std::size_t offset = 0; offset < section.data.size(); offset += chunkBytes)
        {
            Report data = reportOf (0xF3, number);
            // The tail of a short last chunk stays 0xFF: a 63-byte section gives one full 62-byte
            // report, then one with 1 byte followed by 61 bytes of 0xFF.
            std::fill (data.begin() + 2, data.end(), std::uint8_t{0xFF});
            const std::size_t take = std::min (chunkBytes, section.data.size() - offset);
            std::copy_n (section.data.begin() + std::ptrdiff_t (offset), take, data.begin() + 2);
            reports.push_back (data);
        }
    }

    // The closing status report is added even when no section is marked.
    reports.push_back (reportOf (0xF2, 0x00));
    return reports;
}

RecordComparison compareRecord (const std::vector<std::string>& record, const std::vector<Report>& expected)
{
    RecordComparison comparison;
    // Lines past the expected list are compared with the hex of this status report.
    const std::string status = toHex (reportOf (0xF2, 0x00));

    // Walking to the longer of the two lengths catches both a short record and extra lines.
    for (std::size_t i = 0; i < std::max (record.size(), expected.size()); ++i)
    {
        const std::string want = i < expected.size() ? toHex (expected[i]) : status;
        // A record shorter than the expected list fails at its first missing line, with recorded
        // left empty.
        const std::string got = i < record.size() ? record[i] : "";

        // Past the expected reports any number of status reports may follow.
        if (got != want)
        {
            comparison.line = i + 1;
            comparison.expected = want;
            comparison.recorded = got;
            return comparison;
        }
    }

    // An empty record against an empty expected list also matches.
    comparison.matches = true;
    return comparison;
}
} // namespace usbvm
