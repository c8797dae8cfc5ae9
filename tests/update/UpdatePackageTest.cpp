#include "update/UpdatePackage.h"
#include "support/PackageFixtures.h"
#include "update/Crc16.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using Bytes = std::vector<std::uint8_t>;

namespace
{
const auto sampleSections = makeSections (awkwardSizes, awkwardMarks);

Bytes samplePackage (int version = 110)
{
    return toBytes (buildUpdatePackage (version, sampleSections));
}

std::size_t sampleDataTotal()
{
    return std::accumulate (awkwardSizes.begin(), awkwardSizes.end(), std::size_t (0));
}

struct ReadResult
{
    int total = -99;
    int version = -99;
    UpdatePackage package;
    PackageDiagnosis diagnosis;
};

ReadResult readBytes (const Bytes& bytes)
{
    ReadResult r;
    r.total = readUpdatePackageData (r.package, bytes.data(), bytes.size(), updatePackageMagic, &r.version,
                                     &r.diagnosis);
    acceptUpdatePackage (r.package, r.total, r.version, &r.diagnosis);
    return r;
}

// Offset of a section's header in the sample package, from its known sizes.
std::size_t headerOffset (int index)
{
    std::size_t offset = 36;

    for (int i = 0; i < index; ++i)
        offset += 36 + awkwardSizes[size_t (i)] + 2;

    return offset;
}

void putLe32 (Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t (i)] = std::uint8_t (value >> (8 * i));
}

struct MutationCase
{
    const char* name;
    std::function<void (Bytes&)> mutate;
    PackageFault fault;
    int section; // index of the section the fault names, -1 for none
    bool valid;
    int version;      // the version the reader reports through versionOut
    long totalChange; // returned total relative to the sample's data total, for readable packages
};

const MutationCase mutationCases[] = {
    {"untouched", [] (Bytes&) {}, PackageFault::none, -1, true, 110, 0},
    {"version 000 is below 1", [] (Bytes& b) { b[20] = b[21] = b[22] = '0'; },
     PackageFault::versionNotPositive, -1, false, 0, 0},
    {"version 001 is the lowest valid", [] (Bytes& b) { b[20] = b[21] = '0', b[22] = '1'; },
     PackageFault::none, -1, true, 1, 0},
    {"non-digit version bytes go through the formula", [] (Bytes& b) { b[21] = 'A'; }, PackageFault::none, -1,
     true, 100 + 10 * ('A' - '0'), 0},
    {"version bytes below '0' make a negative version", [] (Bytes& b) { b[20] = ' '; },
     PackageFault::versionNotPositive, -1, false, 100 * (' ' - '0') + 10, 0},
    {"bytes after the tenth checksum count in the total",
     [] (Bytes& b) {
         b.insert (b.end(), {1, 2, 3, 4, 5, 6, 7});
     },
     PackageFault::none, -1, true, 110, 7},
    {"first 20 header bytes are not compared",
     [] (Bytes& b) { std::fill (b.begin(), b.begin() + 20, std::uint8_t (0xA5)); }, PackageFault::none, -1,
     true, 110, 0},
    {"the magic's trailing space is not compared", [] (Bytes& b) { b[headerOffset (2) + 6] = 'X'; },
     PackageFault::none, -1, true, 110, 0},
    {"fourth checksum with one bit flipped",
     [] (Bytes& b) { b[headerOffset (3) + 36 + awkwardSizes[3]] ^= 0x01; }, PackageFault::checksumMismatch, 3,
     false, 110, 0},
    {"fourth section's data with one bit flipped", [] (Bytes& b) { b[headerOffset (3) + 36 + 10] ^= 0x80; },
     PackageFault::checksumMismatch, 3, false, 110, 0},
    {"sixth header's last magic byte differs", [] (Bytes& b) { b[headerOffset (5) + 5] = 'Q'; },
     PackageFault::badSectionMagic, 5, false, 110, 0},
    {"first header's first magic byte differs", [] (Bytes& b) { b[headerOffset (0)] = '3'; },
     PackageFault::badSectionMagic, 0, false, 110, 0},
    {"a size of 16 MiB cannot be sent", [] (Bytes& b) { putLe32 (b, headerOffset (1) + 32, 0x1000000); },
     PackageFault::sectionTooLarge, 1, false, 110, 0},
    {"a size near 4 GiB does not wrap around",
     [] (Bytes& b) { putLe32 (b, headerOffset (9) + 32, 0xffffffff); }, PackageFault::sectionTooLarge, 9,
     false, 110, 0},
    {"a size running past the end of the file",
     [] (Bytes& b) { putLe32 (b, headerOffset (9) + 32, std::uint32_t (awkwardSizes[9] + 3)); },
     PackageFault::truncatedSectionData, 9, false, 110, 0},
    {"a size that moves the next header", [] (Bytes& b) { putLe32 (b, headerOffset (2) + 32, 60); },
     PackageFault::checksumMismatch, 2, false, 110, 0},
};
} // namespace

TEST (UpdatePackageReader, MutationsOfASoundPackage)
{
    const auto sample = samplePackage();

    for (const auto& c : mutationCases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = sample;
        c.mutate (bytes);

        const auto r = readBytes (bytes);
        EXPECT_EQ (r.diagnosis.fault, c.fault) << r.diagnosis.describe();
        EXPECT_EQ (r.diagnosis.section, c.section);
        EXPECT_EQ (r.version, c.version);
        EXPECT_EQ (r.package.valid, c.valid ? 1 : 0);
        EXPECT_EQ (r.package.version, c.valid ? c.version : -1);

        // The sound cases walk all ten sections; the reader's total is the
        // file length minus 416, whether or not the package is accepted.
        const bool walked = c.fault == PackageFault::none || c.fault == PackageFault::versionNotPositive;
        const auto expectedTotal = walked ? int (long (sampleDataTotal()) + c.totalChange) : 0;
        EXPECT_EQ (r.total, expectedTotal);
        EXPECT_EQ (r.package.payloadTotal, c.valid ? expectedTotal : 0);
        EXPECT_EQ (r.diagnosis.describe().isEmpty(), c.fault == PackageFault::none);
    }
}

TEST (UpdatePackageReader, RecordsSizesChecksumsAndTransferMarks)
{
    const auto r = readBytes (samplePackage());
    ASSERT_TRUE (r.diagnosis.ok()) << r.diagnosis.describe();

    for (int i = 0; i < 10; ++i)
    {
        const auto& data = sampleSections[size_t (i)].data;
        EXPECT_EQ (r.package.sectionSize[i], awkwardSizes[size_t (i)]) << "section " << i;
        EXPECT_EQ (r.package.sectionChecksum[i], crc16 (data.getData(), data.getSize())) << "section " << i;
        // Only an upper-case Y sends a section: 'y', ' ' and 'N' skip it.
        EXPECT_EQ (r.package.sectionTransfer[i], awkwardMarks[i] == 'Y') << "section " << i;
    }
}

TEST (UpdatePackageReader, TenEmptySectionsHoldNoPayload)
{
    const auto bytes = toBytes (buildUpdatePackage (110, makeSections ({}, "YYYYYYYYYY")));
    ASSERT_EQ (bytes.size(), 416u);

    const auto r = readBytes (bytes);
    EXPECT_EQ (r.total, 0);
    EXPECT_EQ (r.version, 110);
    EXPECT_EQ (r.package.valid, 0);
    EXPECT_EQ (r.package.version, -1);
    EXPECT_EQ (r.diagnosis.fault, PackageFault::noPayload);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (r.package.sectionChecksum[i], 0x0000);
}

TEST (UpdatePackageReader, TheLargestSectionTheHeaderCanCarryIsAccepted)
{
    std::vector<std::size_t> sizes (10, 0);
    sizes[7] = PackageFormat::maxSectionSize;
    const auto r = readBytes (toBytes (buildUpdatePackage (250, makeSections (sizes, "YYYYYYYYYY"))));

    EXPECT_TRUE (r.diagnosis.ok()) << r.diagnosis.describe();
    EXPECT_EQ (r.package.valid, 1);
    EXPECT_EQ (r.package.sectionSize[7], 0xffffffu);
    EXPECT_EQ (r.total, 0xffffff);
}

// Every prefix of a sound package is not valid, and the diagnosis names the
// part of the file where it ends. The prefix lives in a heap block of exactly
// its length, so that a read past it shows up under the address sanitizer.
TEST (UpdatePackageReader, EveryTruncationIsRejectedWithoutReadingPastTheEnd)
{
    const auto sample = samplePackage();

    for (std::size_t length = 0; length < sample.size(); ++length)
    {
        const Bytes prefix (sample.begin(), sample.begin() + long (length));
        const auto r = readBytes (prefix);

        ASSERT_EQ (r.total, 0) << "length " << length;
        ASSERT_EQ (r.package.valid, 0) << "length " << length;
        ASSERT_EQ (r.version, length < 36 ? -1 : 110) << "length " << length;

        // Where the file ends decides the fault: in the file header, in a
        // section's header, data or checksum.
        auto expected = PackageFault::truncatedFileHeader;
        int section = -1;

        for (int i = 0; i < 10 && length >= 36; ++i)
        {
            const auto header = headerOffset (i);
            const auto data = header + 36;
            const auto checksum = data + awkwardSizes[size_t (i)];

            if (length < checksum + 2)
            {
                section = i;
                expected = length < data       ? PackageFault::truncatedSectionHeader
                           : length < checksum ? PackageFault::truncatedSectionData
                                               : PackageFault::truncatedChecksum;
                break;
            }
        }

        ASSERT_EQ (r.diagnosis.fault, expected) << "length " << length << ": " << r.diagnosis.describe();
        ASSERT_EQ (r.diagnosis.section, section) << "length " << length;
        ASSERT_TRUE (r.diagnosis.describe().contains ("offset " + juce::String (length)))
            << r.diagnosis.describe();
    }
}

TEST (UpdatePackageReader, AShortMagicIsNotReadPastItsEnd)
{
    // A three-character magic is compared with its terminating zeros padded
    // out to six bytes, so it matches no real header.
    const auto bytes = samplePackage();
    UpdatePackage package;
    int version = 0;
    const char shortMagic[] = "2CH";
    EXPECT_EQ (readUpdatePackageData (package, bytes.data(), bytes.size(), shortMagic, &version), 0);
    EXPECT_EQ (version, 110);
}

TEST (UpdatePackageReader, VersionOutIsOptional)
{
    const auto bytes = samplePackage();
    UpdatePackage package;
    EXPECT_EQ (readUpdatePackageData (package, bytes.data(), bytes.size(), updatePackageMagic, nullptr),
               int (sampleDataTotal()));
    EXPECT_EQ (readUpdatePackageData (package, nullptr, 0, updatePackageMagic, nullptr), 0);
}

TEST (UpdatePackageReader, DiagnosisNamesTheFailingCheck)
{
    auto bytes = samplePackage();
    const auto checksumAt = headerOffset (3) + 36 + awkwardSizes[3];
    const auto stored = std::uint16_t (bytes[checksumAt] | (bytes[checksumAt + 1] << 8));
    bytes[checksumAt] ^= 0x01;

    const auto message = readBytes (bytes).diagnosis.describe();
    const auto hex = [] (int v)
    { return "0x" + juce::String::toHexString (v).toUpperCase().paddedLeft ('0', 4); };

    EXPECT_TRUE (message.contains ("section 4")) << message;
    EXPECT_TRUE (message.contains (hex (stored ^ 0x01))) << message;
    EXPECT_TRUE (message.contains (hex (stored))) << message;
}

TEST (UpdatePackageReader, AcceptanceRule)
{
    struct Case
    {
        int total, version;
        bool valid;
    } cases[] = {{5, 110, true},  {1, 1, true},     {5, 0, false}, {5, -1, false},
                 {0, 110, false}, {-5, 110, false}, {0, -1, false}};

    for (const auto& c : cases)
    {
        UpdatePackage package;
        package.valid = 1;
        package.version = 999;
        package.payloadTotal = 999;

        EXPECT_EQ (acceptUpdatePackage (package, c.total, c.version), c.valid) << c.total << " " << c.version;
        EXPECT_EQ (package.valid, c.valid ? 1 : 0);
        EXPECT_EQ (package.version, c.valid ? c.version : -1);
        EXPECT_EQ (package.payloadTotal, c.valid ? c.total : 0);
    }
}

TEST (UpdatePackageReader, SectionDataOffsetsPointAtEachSectionsData)
{
    const auto bytes = samplePackage();
    const auto r = readBytes (bytes);
    ASSERT_TRUE (r.diagnosis.ok());

    EXPECT_EQ (sectionDataOffset (r.package, 0), 72);

    for (int i = 0; i < 10; ++i)
    {
        const auto offset = std::size_t (sectionDataOffset (r.package, i));
        const auto& data = sampleSections[size_t (i)].data;
        ASSERT_LE (offset + data.getSize(), bytes.size());
        EXPECT_TRUE (data.getSize() == 0 ||
                     std::memcmp (bytes.data() + offset, data.getData(), data.getSize()) == 0)
            << "section " << i;
    }

    // The file ends right after the tenth checksum: 416 + the sum of the sizes.
    EXPECT_EQ (sectionDataOffset (r.package, 9) + awkwardSizes[9] + 2, std::int64_t (bytes.size()));
}

// Reading from disk: where the file is looked for, and files the reader must
// refuse before it reads them.
class UpdatePackageFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& file : created)
            file.deleteRecursively();

        originalDirectory.setAsCurrentWorkingDirectory();
    }

    juce::File track (const juce::File& file)
    {
        created.add (file);
        return file;
    }

    static juce::String uniqueName()
    {
        return "ktrq4-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) +
               ".upd";
    }

    juce::Array<juce::File> created;
    juce::File originalDirectory = juce::File::getCurrentWorkingDirectory();
};

TEST_F (UpdatePackageFile, IsLookedForBesideTheExecutableNotInTheCurrentFolder)
{
    const auto name = uniqueName();
    const auto bytes = samplePackage();

    const auto besideExe =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
    EXPECT_EQ (getUpdatePackageLocation (name), besideExe);

    // Only in the current folder: not found, version stays -1.
    auto folder = track (juce::File::createTempFile ("folder"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());
    ASSERT_TRUE (track (folder.getChildFile (name)).replaceWithData (bytes.data(), bytes.size()));

    UpdatePackage package;
    PackageDiagnosis diagnosis;
    int version = 12345;
    EXPECT_EQ (readUpdatePackage (package, name, updatePackageMagic, &version, &diagnosis), 0);
    EXPECT_EQ (version, -1);
    EXPECT_EQ (diagnosis.fault, PackageFault::cannotOpen);
    EXPECT_TRUE (diagnosis.describe().contains ("does not exist")) << diagnosis.describe();

    // Beside the executable: found.
    ASSERT_TRUE (track (besideExe).replaceWithData (bytes.data(), bytes.size()));
    EXPECT_EQ (readUpdatePackage (package, name, updatePackageMagic, &version), int (sampleDataTotal()));
    EXPECT_EQ (version, 110);
}

TEST_F (UpdatePackageFile, AFolderOfThatNameIsNotAPackage)
{
    auto folder = track (juce::File::createTempFile ("upd"));
    ASSERT_TRUE (folder.createDirectory());

    UpdatePackage package;
    const auto diagnosis = loadUpdatePackage (package, folder);
    EXPECT_EQ (diagnosis.fault, PackageFault::cannotOpen);
    EXPECT_EQ (package.valid, 0);
    EXPECT_TRUE (diagnosis.describe().contains ("not a file")) << diagnosis.describe();
}

TEST_F (UpdatePackageFile, ReadsTheSameFromDiskAsFromMemory)
{
    auto bytes = samplePackage();
    bytes.insert (bytes.end(), 100, 0xEE);
    auto file = track (juce::File::createTempFile ("upd"));
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    UpdatePackage package;
    const auto diagnosis = loadUpdatePackage (package, file);
    const auto fromMemory = readBytes (bytes);

    EXPECT_TRUE (diagnosis.ok()) << diagnosis.describe();
    EXPECT_EQ (package.payloadTotal, fromMemory.package.payloadTotal);
    EXPECT_EQ (
        std::memcmp (package.sectionSize, fromMemory.package.sectionSize, sizeof (package.sectionSize)), 0);
    EXPECT_EQ (std::memcmp (package.sectionChecksum, fromMemory.package.sectionChecksum,
                            sizeof (package.sectionChecksum)),
               0);
}

// The total is a signed 32-bit number: a file too long for it is refused
// rather than reported with a wrapped total. The longest file that fits is
// still read, its long tail counted but never loaded. Sparse files keep this
// cheap on disk.
TEST_F (UpdatePackageFile, TotalsThatDoNotFitTheResultAreRefused)
{
    const auto bytes = samplePackage();

    for (auto length : {PackageFormat::maxFileLength, PackageFormat::maxFileLength + 1})
    {
        auto file = track (juce::File::createTempFile ("upd"));
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        // Grown with a hole, without writing 2 GiB: the length is all the reader
        // looks at before it refuses. (A 64-bit position on every platform; a
        // 32-bit off_t, as on Windows, cannot hold these lengths.)
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.setPosition (length));
            ASSERT_TRUE (out.truncate().wasOk());
        }
        ASSERT_EQ (file.getSize(), length);

        UpdatePackage package;
        const auto diagnosis = loadUpdatePackage (package, file);

        if (length == PackageFormat::maxFileLength)
        {
            EXPECT_TRUE (diagnosis.ok()) << diagnosis.describe();
            EXPECT_EQ (package.payloadTotal, 0x7fffffff);
        }
        else
        {
            EXPECT_EQ (diagnosis.fault, PackageFault::fileTooLarge);
            EXPECT_EQ (package.valid, 0);
            EXPECT_EQ (diagnosis.headerVersion, -1);
        }
    }
}

// A package written out byte by byte, without the builder or any of the
// format's constants, so that a wrong constant in the reader (and the builder
// that shares them) cannot pass unnoticed: the file name, the magic "2CHMXR",
// the version digits at offset 20, the transfer mark at offset 15, the
// little-endian size at offset 32 and the little-endian CRC-16/XMODEM after
// the data ("123456789" has the standard check value 0x31C3).
TEST (UpdatePackageReader, AHandWrittenPackageIsReadAsWritten)
{
    Bytes file (36, ' ');
    file[20] = '1';
    file[21] = '1';
    file[22] = '0';

    auto sectionHeader = [] (char mark, std::uint8_t size)
    {
        Bytes h (36, ' ');
        const char magic[] = {'2', 'C', 'H', 'M', 'X', 'R'};
        std::copy (magic, magic + 6, h.begin());
        h[15] = std::uint8_t (mark);
        h[32] = size;
        h[33] = 0;
        h[34] = 0;
        h[35] = 0;
        return h;
    };

    const Bytes first = sectionHeader ('Y', 9);
    file.insert (file.end(), first.begin(), first.end());
    for (char c : std::string ("123456789"))
        file.push_back (std::uint8_t (c));
    file.push_back (0xC3);
    file.push_back (0x31);

    for (int i = 1; i < 10; ++i)
    {
        const Bytes empty = sectionHeader ('N', 0);
        file.insert (file.end(), empty.begin(), empty.end());
        file.push_back (0x00);
        file.push_back (0x00);
    }

    ASSERT_EQ (file.size(), 416u + 9u);
    EXPECT_STREQ (updatePackageFileName, "2CH_MIXER_UP.upd");

    const auto r = readBytes (file);
    EXPECT_EQ (r.total, 9) << r.diagnosis.describe();
    EXPECT_EQ (r.version, 110);
    EXPECT_EQ (r.package.sectionSize[0], 9u);
    EXPECT_EQ (r.package.sectionChecksum[0], 0x31C3);
    EXPECT_TRUE (r.package.sectionTransfer[0]);

    for (int i = 1; i < 10; ++i)
    {
        EXPECT_EQ (r.package.sectionSize[i], 0u) << i;
        EXPECT_FALSE (r.package.sectionTransfer[i]) << i;
    }

    // Each of the pinned bytes matters.
    struct Change
    {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };

    const Change changes[] = {
        {"the first section's magic", 36 + 5, 'X'},
        {"the tenth section's magic", 36 + 9 + 36 + 2 + 8 * 38, 'Z'},
        {"the size (one byte more)", 36 + 32, 10},
        {"the checksum's low byte", 36 + 36 + 9, 0x31},
        {"the data", 36 + 36 + 4, '0'},
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        auto changed = file;
        changed[c.offset] = c.value;
        EXPECT_EQ (readBytes (changed).total, 0);
    }

    // The transfer mark is read at offset 15 only.
    auto unmarked = file;
    unmarked[36 + 15] = 'N';
    unmarked[36 + 14] = 'Y';
    unmarked[36 + 16] = 'Y';
    EXPECT_FALSE (readBytes (unmarked).package.sectionTransfer[0]);
}
