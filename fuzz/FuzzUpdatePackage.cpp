// Fuzzing entry point for the package reader. Any bytes at all must give a
// result without reading outside them, and the result must be the right one:
//
// - The verdict, and for a rejection the failing check and its section, agree
//   with a walk over the bytes done here on its own, which recomputes every
//   section's checksum bit by bit (the reader uses a table).
// - What the reader reports of a package (sizes, checksums, transfer marks,
//   version, total) is what the bytes hold.
// - An accepted package built again from its own sections with the package
//   builder gives the same bytes wherever the reader looks (section headers'
//   magic, mark and size, the data, the checksums), and reading that again
//   gives the same package: a valid package stays valid.

#include "FuzzCheck.h"
#include "update/PackageBuilder.h"
#include "update/UpdatePackage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::uint16_t bitwiseCrc16 (const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0;

    for (std::size_t i = 0; i < length; ++i)
    {
        crc = std::uint16_t (crc ^ (data[i] << 8));

        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint16_t ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }

    return crc;
}

std::uint32_t readLe (const std::uint8_t* p, int count)
{
    std::uint32_t value = 0;

    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | p[i];

    return value;
}

/** One section as found in the bytes. */
struct FoundSection
{
    std::size_t headerOffset = 0;
    std::uint32_t size = 0;
    std::uint16_t checksum = 0;
    bool transfer = false;
};

/** The verdict on some bytes, from the layout alone. */
struct Walk
{
    PackageFault fault = PackageFault::none;
    int section = -1;
    int version = -1;
    std::size_t end = 0; // just past the tenth checksum
    std::vector<FoundSection> sections;
};

Walk walk (const std::uint8_t* data, std::size_t size)
{
    Walk w;

    if (size < 36)
    {
        w.fault = PackageFault::truncatedFileHeader;
        return w;
    }

    w.version = 100 * (data[20] - '0') + 10 * (data[21] - '0') + (data[22] - '0');
    std::size_t at = 36;

    for (int i = 0; i < 10; ++i)
    {
        w.section = i;

        if (size - at < 36)
        {
            w.fault = PackageFault::truncatedSectionHeader;
            return w;
        }

        if (std::memcmp (data + at, "2CHMXR", 6) != 0)
        {
            w.fault = PackageFault::badSectionMagic;
            return w;
        }

        FoundSection s;
        s.headerOffset = at;
        s.size = readLe (data + at + 32, 4);
        s.transfer = data[at + 15] == 'Y';

        if (s.size >= 1u << 24)
        {
            w.fault = PackageFault::sectionTooLarge;
            return w;
        }

        if (size - at - 36 < s.size)
        {
            w.fault = PackageFault::truncatedSectionData;
            return w;
        }

        if (size - at - 36 - s.size < 2)
        {
            w.fault = PackageFault::truncatedChecksum;
            return w;
        }

        s.checksum = bitwiseCrc16 (data + at + 36, s.size);

        if (readLe (data + at + 36 + s.size, 2) != s.checksum)
        {
            w.fault = PackageFault::checksumMismatch;
            return w;
        }

        w.sections.push_back (s);
        at += 36 + s.size + 2;
    }

    w.section = -1;
    w.end = at;

    if (w.version < 1)
        w.fault = PackageFault::versionNotPositive;
    else if (size == 416)
        w.fault = PackageFault::noPayload;

    return w;
}

struct Read
{
    UpdatePackage package;
    PackageDiagnosis diagnosis;
    int total = 0;
    int version = -1;
    bool valid = false;
};

Read readPackage (const std::uint8_t* data, std::size_t size)
{
    Read r;
    r.total = readUpdatePackageData (r.package, data, size, updatePackageMagic, &r.version, &r.diagnosis);
    r.valid = acceptUpdatePackage (r.package, r.total, r.version, &r.diagnosis);
    return r;
}

bool samePackage (const UpdatePackage& a, const UpdatePackage& b)
{
    return a.valid == b.valid && a.version == b.version && a.payloadTotal == b.payloadTotal &&
           std::memcmp (a.sectionSize, b.sectionSize, sizeof (a.sectionSize)) == 0 &&
           std::memcmp (a.sectionChecksum, b.sectionChecksum, sizeof (a.sectionChecksum)) == 0 &&
           std::memcmp (a.sectionTransfer, b.sectionTransfer, sizeof (a.sectionTransfer)) == 0;
}

/** Builds the package again from the sections, marks and version found in the
    bytes and checks it against them. */
void checkRebuilt (const std::uint8_t* data, const Walk& w, const Read& original)
{
    PackageSectionSources sources;

    for (int i = 0; i < 10; ++i)
    {
        const auto& s = w.sections[std::size_t (i)];
        sources[std::size_t (i)].data.replaceAll (data + s.headerOffset + 36, s.size);
        sources[std::size_t (i)].mark = char (data[s.headerOffset + 15]);
    }

    const auto block = buildUpdatePackage (w.version, sources);
    const auto* built = static_cast<const std::uint8_t*> (block.getData());
    fuzzRequire (block.getSize() == w.end, "the rebuilt package ends where the tenth checksum ends");

    // The builder writes the version as three digits; header bytes that are
    // digits already come out the same.
    if (std::all_of (data + 20, data + 23, [] (std::uint8_t c) { return c >= '0' && c <= '9'; }))
        fuzzRequire (std::memcmp (built + 20, data + 20, 3) == 0, "the rebuilt version digits are the same");

    for (const auto& s : w.sections)
    {
        const auto at = s.headerOffset;
        fuzzRequire (std::memcmp (built + at, data + at, 6) == 0 && built[at + 15] == data[at + 15] &&
                         std::memcmp (built + at + 32, data + at + 32, 4) == 0,
                     "the rebuilt section header has the same magic, mark and size");
        fuzzRequire (std::memcmp (built + at + 36, data + at + 36, s.size + 2) == 0,
                     "the rebuilt section has the same data and checksum");
    }

    // The rebuilt package has no trailing bytes, so its total is the sections'
    // sizes: valid again unless the original's whole payload was trailing data.
    const auto again = readPackage (built, block.getSize());
    const auto total = std::int64_t (w.end) - PackageFormat::overhead;
    fuzzRequire (again.valid == (total > 0), "a valid package built again from its sections is valid");

    if (again.valid)
    {
        auto expected = original.package;
        expected.payloadTotal = int (total);
        fuzzRequire (samePackage (again.package, expected), "the rebuilt package reads as the original");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 24)
        return 0;

    // An exact-size copy, so that the address sanitizer sees any read past the end.
    const std::vector<std::uint8_t> input (data, data + size);
    const auto got = readPackage (input.data(), size);
    const auto expected = walk (input.data(), size);

    fuzzRequire (got.valid == (expected.fault == PackageFault::none), "the verdict matches the bytes");
    fuzzRequire (got.diagnosis.fault == expected.fault, "the failing check matches the bytes");
    fuzzRequire (got.diagnosis.section == expected.section, "the failing section matches the bytes");
    fuzzRequire (got.version == expected.version, "the version read matches the header's digits");
    fuzzRequire (got.diagnosis.sectionsRead == int (expected.sections.size()),
                 "the sections that passed match the bytes");
    fuzzRequire (got.diagnosis.describe().isEmpty() == got.valid, "only a rejection is described");

    // Every section that passed its checks is reported as the bytes hold it.
    for (std::size_t i = 0; i < expected.sections.size(); ++i)
    {
        const auto& s = expected.sections[i];
        fuzzRequire (got.package.sectionSize[i] == s.size && got.package.sectionChecksum[i] == s.checksum &&
                         got.package.sectionTransfer[i] == s.transfer,
                     "a section's size, checksum and mark are the bytes'");
        fuzzRequire (sectionDataOffset (got.package, int (i)) == std::int64_t (s.headerOffset) + 36,
                     "a section's data offset is where its data lies");
    }

    if (!got.valid)
    {
        fuzzRequire (got.package.valid == 0 && got.package.version == -1 && got.package.payloadTotal == 0,
                     "a rejected package carries no version or total");
        return 0;
    }

    fuzzRequire (got.package.valid == 1 && got.package.version == expected.version &&
                     got.package.payloadTotal == std::int64_t (size) - PackageFormat::overhead,
                 "an accepted package carries the version and the total of the bytes");

    const auto reread = readPackage (input.data(), size);
    fuzzRequire (reread.valid && samePackage (reread.package, got.package),
                 "reading again gives the same package");

    if (expected.version <= 999)
        checkRebuilt (input.data(), expected, got);

    return 0;
}
