// The device side's own reading of a package file, the reports a host sends
// for it, and how a record is held against them.

#include "PackageImage.h"
#include "HandPackage.h"
#include "TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using namespace usbvm;
using namespace usbvm::test;

// Turns reports into hex lines so that they compare directly with handPackageReports and with
// record lines.
std::vector<std::string> hexLines (const std::vector<Report>& reports)
{
    std::vector<std::string> lines;

    for (const auto& r : reports)
        lines.push_back (toHex (r));

    return lines;
}

// The empty input giving 0x0000 shows that the CRC register starts at zero.
TEST (Crc16, MatchesXmodemCheckValues)
{
    const std::string check = "123456789";
    EXPECT_EQ (crc16 (reinterpret_cast<const std::uint8_t*> (check.data()), check.size()), 0x31C3);
    EXPECT_EQ (crc16 (bytesOf ("abc")), 0x9DD6);
    EXPECT_EQ (crc16 (std::vector<std::uint8_t>{}), 0x0000);
}

TEST (HostReports, OfAHandBuiltPackage)
{
    PackageImage package;
    std::string error;
    ASSERT_TRUE (readPackage (handPackage(), package, error)) << error;

    // The three version digits are read as one number.
    EXPECT_EQ (package.version, 110u);
    EXPECT_EQ (hexLines (hostReports (package)), handPackageReports);

    // Bytes after the tenth section's CRC change nothing.
    auto longer = handPackage();
    // readPackage stops after the tenth section's CRC, so the three added bytes are never read.
    longer.insert (longer.end(), {0x00, 0x01, 0x02});
    ASSERT_TRUE (readPackage (longer, package, error)) << error;
    EXPECT_EQ (hexLines (hostReports (package)), handPackageReports);
}

// Unmarked sections still get their descriptors in the header; only their 0x80 bits and their
// start and data reports go away.
TEST (HostReports, NothingMarkedIsHeaderThenStatus)
{
    auto file = handPackage();
    // Section 1's header starts at 36 and its mark byte sits 15 bytes in. Section 10's header sits
    // at 383, which is the 419 of the error cases below minus the 36 header bytes.
    file[36 + 15] = 'N';
    file[383 + 15] = 'n'; // only 'Y' marks

    PackageImage package;
    std::string error;
    ASSERT_TRUE (readPackage (file, package, error)) << error;

    EXPECT_EQ (
        hexLines (hostReports (package)),
        (std::vector<std::string>{
            line ("f0 00 06e0 01 030000 d69d 02 020000 4e6e 03 000000 0000 04 000000 0000 05 000000 0000"
                  " 06 000000 0000 07 000000 0000 08 000000 0000 09 000000 0000 0a 3f0000 716f"),
            line ("f2"),
        }));
}

// One damaged-file case: name labels the test instance, damage edits a copy of the hand package,
// and error is the exact message readPackage must give.
struct BrokenPackage
{
    const char* name;
    std::function<void (std::vector<std::uint8_t>&)> damage;
    std::string error;
};

class PackageErrors : public ::testing::TestWithParam<BrokenPackage>
{
};

TEST_P (PackageErrors, NameTheProblem)
{
    auto file = handPackage();
    // Each run damages a fresh copy of the hand package.
    GetParam().damage (file);

    PackageImage package;
    std::string error;
    EXPECT_FALSE (readPackage (file, package, error));
    EXPECT_EQ (error, GetParam().error);
}

// In CutInFirstSectionData, cutting to 74 leaves 2 bytes after the data offset 72, where 3 data
// bytes and 2 CRC bytes are needed.
void cutTo (std::vector<std::uint8_t>& file, std::size_t size)
{
    file.resize (size);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    Damaged, PackageErrors,
    ::testing::Values (
        BrokenPackage{"CutInFileHeader", [] (auto& f) { cutTo (f, 20); },
                      "file is 20 bytes, shorter than its 36-byte header"},
        BrokenPackage{"CutInFirstSectionHeader", [] (auto& f) { cutTo (f, 50); },
                      "section 1: its 36-byte header at offset 36 runs past the end of the 50-byte file"},
        BrokenPackage{"CutInFirstSectionData", [] (auto& f) { cutTo (f, 74); },
                      "section 1: 3 data bytes and CRC at offset 72 run past the end of the 74-byte file"},
        BrokenPackage{"CutInLastSectionData", [] (auto& f) { cutTo (f, 450); },
                      "section 10: 63 data bytes and CRC at offset 419 run past the end of the 450-byte file"},
        BrokenPackage{"LastCrcByteMissing", [] (auto& f) { cutTo (f, 483); },
                      "section 10: 63 data bytes and CRC at offset 419 run past the end of the 483-byte file"},
        BrokenPackage{"VersionNotDigits", [] (auto& f) { f[21] = 'a'; },
                      "version bytes 20..22 are not three ASCII digits"},
        BrokenPackage{"SectionMagicWrong", [] (auto& f) { f[117 + 5] = 'Z'; },
                      "section 3: header at offset 117 does not begin with 2CHMXR"},
        BrokenPackage{"StoredCrcWrong", [] (auto& f) { f[115] = 0x4f; },
                      "section 2: stored CRC-16 0x6e4f does not match its data's 0x6e4e"},
        BrokenPackage{"SizeTooLarge", [] (auto& f) { f[77 + 35] = 0x01; },
                      "section 2: data size 16777218 is more than 16777215 bytes"}),
    [] (const auto& p) { return std::string (p.param.name); });
// clang-format on

struct RecordCase
{
    const char* name;
    std::vector<std::string> record;
    // Whether compareRecord must report a match; line and recorded are checked only when it must
    // not.
    bool matches;
    // The 1-based line where the first difference must be found.
    std::size_t line;
    std::string recorded;
};

class RecordComparisons : public ::testing::TestWithParam<RecordCase>
{
};

// Takes the first keep lines of handPackageReports and appends more; the default of 7 takes the
// whole expected list, whose last line is already a status report.
std::vector<std::string> handRecord (std::initializer_list<std::string> more, std::size_t keep = 7)
{
    std::vector<std::string> record (handPackageReports.begin(),
                                     handPackageReports.begin() + static_cast<std::ptrdiff_t> (keep));
    record.insert (record.end(), more);
    return record;
}

TEST_P (RecordComparisons, FindTheFirstDifference)
{
    const auto& c = GetParam();
    PackageImage package;
    std::string error;
    ASSERT_TRUE (readPackage (handPackage(), package, error)) << error;

    // The expected side is rebuilt by hostReports from the parsed package, so each case also
    // depends on it matching handPackageReports.
    const auto comparison = compareRecord (c.record, hostReports (package));
    EXPECT_EQ (comparison.matches, c.matches);

    if (!c.matches)
    {
        EXPECT_EQ (comparison.line, c.line);
        EXPECT_EQ (comparison.recorded, c.recorded);
        EXPECT_EQ (comparison.expected, c.line <= 7 ? handPackageReports[c.line - 1] : line ("f2"));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    Records, RecordComparisons,
    ::testing::Values (
        RecordCase{"ThenMoreStatusReports", handRecord ({line ("f2"), line ("f2")}), true, 0, ""},
        RecordCase{"OneStatusReport", handRecord ({}), true, 0, ""},
        RecordCase{"NoStatusReport", handRecord ({}, 6), false, 7, ""},
        RecordCase{"DataLineDiffers",
                   [] { auto r = handRecord ({}); r[2] = line ("f3 01 616264" + std::string (118, 'f')); return r; }(),
                   false, 3, line ("f3 01 616264" + std::string (118, 'f'))},
        RecordCase{"OtherReportAmongStatus", handRecord ({line ("f2"), line ("f0")}), false, 9, line ("f0")}),
    [] (const auto& p) { return std::string (p.param.name); });
// clang-format on
} // namespace
