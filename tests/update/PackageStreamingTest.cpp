// The package reader passes the file through a buffer of fixed size, so every
// header, section and checksum may be split between two fills of it. These
// tests read the same files through buffers of many sizes, cut files at and
// around buffer boundaries, and change a file on disk while it is read.

#include "support/PackageFixtures.h"
#include "update/UpdatePackage.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
const std::size_t smallBuffers[] = {1, 2, 3, 7, 64, 4096};

struct Reading
{
    int total = -99;
    int version = -99;
    UpdatePackage package;
    PackageDiagnosis diagnosis;
};

void accept (Reading& r)
{
    acceptUpdatePackage (r.package, r.total, r.version, &r.diagnosis);
}

Reading readFile (const juce::File& file, std::size_t bufferSize)
{
    Reading r;
    r.total =
        readUpdatePackageFile (r.package, file, updatePackageMagic, &r.version, &r.diagnosis, bufferSize);
    accept (r);
    return r;
}

Reading readMemory (const Bytes& bytes, std::size_t bufferSize)
{
    Reading r;
    r.total = readUpdatePackageData (r.package, bytes.data(), bytes.size(), updatePackageMagic, &r.version,
                                     &r.diagnosis, bufferSize);
    accept (r);
    return r;
}

// Every field of the result and of the diagnosis, and the diagnosis text.
void expectSameReading (const Reading& a, const Reading& b)
{
    EXPECT_EQ (a.total, b.total);
    EXPECT_EQ (a.version, b.version);
    EXPECT_EQ (a.package.valid, b.package.valid);
    EXPECT_EQ (a.package.version, b.package.version);
    EXPECT_EQ (a.package.payloadTotal, b.package.payloadTotal);

    for (int i = 0; i < PackageFormat::sectionCount; ++i)
    {
        EXPECT_EQ (a.package.sectionSize[i], b.package.sectionSize[i]) << "section " << i;
        EXPECT_EQ (a.package.sectionChecksum[i], b.package.sectionChecksum[i]) << "section " << i;
        EXPECT_EQ (a.package.sectionTransfer[i], b.package.sectionTransfer[i]) << "section " << i;
    }

    const auto& x = a.diagnosis;
    const auto& y = b.diagnosis;
    EXPECT_EQ (x.fault, y.fault);
    EXPECT_EQ (x.section, y.section);
    EXPECT_EQ (x.fileLength, y.fileLength);
    EXPECT_EQ (x.offset, y.offset);
    EXPECT_EQ (x.size, y.size);
    EXPECT_EQ (x.storedChecksum, y.storedChecksum);
    EXPECT_EQ (x.computedChecksum, y.computedChecksum);
    EXPECT_EQ (std::memcmp (x.foundMagic, y.foundMagic, sizeof (x.foundMagic)), 0);
    EXPECT_EQ (x.headerVersion, y.headerVersion);
    EXPECT_EQ (x.sectionsRead, y.sectionsRead);
    EXPECT_EQ (x.fileName, y.fileName);
    EXPECT_EQ (x.openError, y.openError);
    EXPECT_EQ (x.describe(), y.describe());
}

Bytes package (const std::vector<std::size_t>& sizes, const juce::String& marks = "YYNYYyY NY")
{
    return toBytes (buildUpdatePackage (110, makeSections (sizes, marks)));
}

// The sample's layout, worked out by hand: the file header is bytes 0-35; the
// sections of 0, 1, 61, 62, 63, 124, 4100, 0, 2 and 777 bytes have their
// headers at 36, 74, 113, 212, 312, 413, 575, 4713, 4751 and 4791, the seventh
// section's data is bytes 611-4710, and the file is 5606 bytes long.
Bytes sample()
{
    return package (awkwardSizes);
}

// A package file read through a stream that records what is asked of it and
// can change the file on disk after its first read.
class WatchedFileStream : public juce::InputStream
{
public:
    explicit WatchedFileStream (const juce::File& f)
        : inner (f)
    {
    }

    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override { return inner.isExhausted(); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 position) override { return inner.setPosition (position); }

    int read (void* destination, int count) override
    {
        largestRequest = juce::jmax (largestRequest, count);
        const int got = inner.read (destination, count);
        bytesRead += got;

        if (reads++ == 0 && afterFirstRead)
            afterFirstRead();

        return got;
    }

    std::function<void()> afterFirstRead;
    int largestRequest = 0;
    std::int64_t bytesRead = 0;
    int reads = 0;

private:
    juce::FileInputStream inner;
};

class PackageStreaming : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const Bytes& bytes, const juce::String& name = "2CH_MIXER_UP.upd")
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    juce::File folder = juce::File::createTempFile ("streaming");
};
} // namespace

// Sound and faulty files read through buffers of 1 to 4096 bytes, and through
// one that holds the whole file, give every field and the diagnosis exactly as
// the default buffer does, wherever the buffer's boundaries fall in headers,
// data and checksums.
TEST_F (PackageStreaming, EveryBufferSizeReadsAFileAlike)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };

    auto withTrailing = sample();
    withTrailing.insert (withTrailing.end(), 100, 0xEE);

    auto badMagic = sample();
    badMagic[4751 + 3] = 'Q'; // the ninth header's fourth magic byte

    auto flippedData = sample();
    flippedData[611 + 4000] ^= 0x10; // the seventh section's data

    auto flippedChecksum = sample();
    flippedChecksum[5604] ^= 0x01; // the tenth section's checksum

    auto tooLarge = sample();
    tooLarge[4713 + 35] = 0x01; // the eighth section's size: 0x01000000

    auto version000 = sample();
    version000[20] = version000[21] = version000[22] = '0';

    const Case cases[] = {
        {"the sample", sample()},
        {"trailing bytes after the tenth checksum", withTrailing},
        {"a bad magic", badMagic},
        {"a changed data byte", flippedData},
        {"a changed checksum", flippedChecksum},
        {"a section of 16 MiB", tooLarge},
        {"version 000", version000},
        // The checksum at 4095-4096 and a header at 4064-4099, across the
        // 64- and 4096-byte boundaries.
        {"a checksum across 4096", package ({4023, 5}, "YYYYYYYYYY")},
        {"a header across 4096", package ({3990, 5}, "YYYYYYYYYY")},
        {"a section of 70000 bytes", package ({70000, 1, 0, 66000}, "YYYYYYYYYY")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (c.bytes);
        const auto reference = readFile (file, packageReadBufferSize);

        for (auto size : smallBuffers)
        {
            SCOPED_TRACE ("buffer " + std::to_string (size));
            expectSameReading (readFile (file, size), reference);
        }

        SCOPED_TRACE ("the whole file at once");
        expectSameReading (readFile (file, c.bytes.size()), reference);
    }
}

// The same over every prefix of the sample, in memory, where a file ending at
// any byte is cheap to make.
TEST (PackageStreamingMemory, EveryCutOfTheSampleReadsAlikeThroughSmallBuffers)
{
    const auto bytes = sample();

    for (std::size_t length = 0; length <= bytes.size(); ++length)
    {
        const Bytes prefix (bytes.begin(), bytes.begin() + long (length));
        const auto reference = readMemory (prefix, packageReadBufferSize);

        for (auto size : {std::size_t (1), std::size_t (3), std::size_t (7), std::size_t (64)})
        {
            SCOPED_TRACE ("length " + std::to_string (length) + ", buffer " + std::to_string (size));
            expectSameReading (readMemory (prefix, size), reference);

            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Files cut short at, just before and just after a buffer boundary, inside a
// section's data, its checksum and a section header. The offsets are worked
// out by hand: a section of n bytes as the first has its data at 72 and its
// checksum at 72 + n, and the second header follows at 74 + n.
TEST_F (PackageStreaming, AFileCutAtABufferBoundaryNamesWhereItEnds)
{
    struct Cut
    {
        const char* what;
        std::size_t firstSize;
        std::int64_t length;
        PackageFault fault;
        int section;
        std::int64_t offset;
    };

    const Cut cuts[] = {
        {"data, before 128", 10000, 127, PackageFault::truncatedSectionData, 0, 72},
        {"data, at 128", 10000, 128, PackageFault::truncatedSectionData, 0, 72},
        {"data, after 128", 10000, 129, PackageFault::truncatedSectionData, 0, 72},
        {"data, before 4096", 10000, 4095, PackageFault::truncatedSectionData, 0, 72},
        {"data, at 4096", 10000, 4096, PackageFault::truncatedSectionData, 0, 72},
        {"data, after 4096", 10000, 4097, PackageFault::truncatedSectionData, 0, 72},
        {"data, at 8192", 10000, 8192, PackageFault::truncatedSectionData, 0, 72},
        {"data, one byte short", 10000, 10071, PackageFault::truncatedSectionData, 0, 72},
        {"checksum, none of it", 4023, 4095, PackageFault::truncatedChecksum, 0, 4095},
        {"checksum, its first byte before 4096", 4023, 4096, PackageFault::truncatedChecksum, 0, 4095},
        {"second header, at its start", 3990, 4064, PackageFault::truncatedSectionHeader, 1, 4064},
        {"second header, at 4096", 3990, 4096, PackageFault::truncatedSectionHeader, 1, 4064},
        {"second header, after 4096", 3990, 4097, PackageFault::truncatedSectionHeader, 1, 4064},
        {"second header, one byte short", 3990, 4099, PackageFault::truncatedSectionHeader, 1, 4064},
    };

    for (const auto& c : cuts)
    {
        SCOPED_TRACE (c.what);
        auto bytes = package ({c.firstSize, 5}, "YYYYYYYYYY");
        ASSERT_LT (std::size_t (c.length), bytes.size());
        bytes.resize (std::size_t (c.length));
        const auto file = write (bytes);

        for (auto size :
             {std::size_t (1), std::size_t (7), std::size_t (64), std::size_t (4096), packageReadBufferSize})
        {
            SCOPED_TRACE ("buffer " + std::to_string (size));
            const auto r = readFile (file, size);
            EXPECT_EQ (r.total, 0);
            EXPECT_EQ (r.package.valid, 0);
            EXPECT_EQ (r.version, 110);
            EXPECT_EQ (r.diagnosis.fault, c.fault) << r.diagnosis.describe();
            EXPECT_EQ (r.diagnosis.section, c.section);
            EXPECT_EQ (r.diagnosis.sectionsRead, c.section);
            EXPECT_EQ (r.diagnosis.offset, c.offset);
            EXPECT_EQ (r.diagnosis.fileLength, c.length);
            EXPECT_TRUE (r.diagnosis.describe().contains ("ends at offset " + juce::String (c.length)))
                << r.diagnosis.describe();
        }
    }
}

// The file passes once, front to back, never more than a buffer at a time:
// memory does not grow with the package.
TEST_F (PackageStreaming, EachByteIsReadOnceAndNoMoreThanABufferAtATime)
{
    const auto bytes = package ({200000, 0, 70000, 1}, "YYYYYYYYYY");
    const auto file = write (bytes);

    for (auto size : {std::size_t (7), std::size_t (4096), packageReadBufferSize})
    {
        SCOPED_TRACE ("buffer " + std::to_string (size));
        WatchedFileStream stream (file);
        UpdatePackage p;
        int version = -1;
        PackageDiagnosis diagnosis;

        EXPECT_EQ (readUpdatePackageStream (p, stream, updatePackageMagic, &version, &diagnosis, size),
                   200000 + 70000 + 1)
            << diagnosis.describe();
        EXPECT_LE (std::size_t (stream.largestRequest), size);
        EXPECT_EQ (stream.bytesRead, std::int64_t (bytes.size()));
    }
}

// The length is taken when the file is opened. Bytes added later are not
// read; a file that loses bytes while it is read is judged on the bytes that
// were there.
TEST_F (PackageStreaming, AFileThatChangesWhileItIsReadIsJudgedOnWhatWasRead)
{
    struct Case
    {
        const char* name;
        std::size_t trailing;                           // bytes after the tenth checksum at the start
        std::function<void (const juce::File&)> change; // after the reader's first read of 64 bytes
        PackageFault fault;
        int section;
        std::int64_t offset;
        std::int64_t fileLength;
        int total;
    };

    const auto truncateTo = [] (off_t length)
    {
        return [length] (const juce::File& f)
        { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), length), 0); };
    };

    const Case cases[] = {
        {"grows", 0, [] (const juce::File& f) { ASSERT_TRUE (f.appendData ("0123456789", 10)); },
         PackageFault::none, -1, 0, 5606, 5190},
        {"loses trailing bytes", 100, truncateTo (5606 + 40), PackageFault::none, -1, 0, 5646, 5230},
        {"keeps its trailing bytes", 100, [] (const juce::File&) {}, PackageFault::none, -1, 0, 5706, 5290},
        {"ends inside the seventh section's data", 0, truncateTo (3000), PackageFault::truncatedSectionData,
         6, 611, 3000, 0},
        {"ends after the bytes already read", 0, truncateTo (0), PackageFault::truncatedSectionHeader, 0, 36,
         64, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = sample();
        bytes.insert (bytes.end(), c.trailing, 0xEE);
        const auto file = write (bytes);

        WatchedFileStream stream (file);
        stream.afterFirstRead = [&] { c.change (file); };

        Reading r;
        r.total =
            readUpdatePackageStream (r.package, stream, updatePackageMagic, &r.version, &r.diagnosis, 64);
        accept (r);

        EXPECT_EQ (r.diagnosis.fault, c.fault) << r.diagnosis.describe();
        EXPECT_EQ (r.diagnosis.section, c.section);
        EXPECT_EQ (r.diagnosis.offset, c.offset);
        EXPECT_EQ (r.diagnosis.fileLength, c.fileLength);
        EXPECT_EQ (r.total, c.total);
        EXPECT_EQ (r.package.valid, c.fault == PackageFault::none ? 1 : 0);
        EXPECT_EQ (r.version, 110);
        EXPECT_LE (stream.bytesRead, std::int64_t (bytes.size())); // nothing past the length at the start
    }
}

TEST (PackageStreamingMemory, AStreamThatCannotTellItsLengthIsRefused)
{
    struct UnknownLength : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;
        juce::int64 getTotalLength() override { return -1; }
    };

    const auto bytes = sample();
    UnknownLength stream (bytes.data(), bytes.size(), false);
    UpdatePackage p;
    int version = 7;
    PackageDiagnosis diagnosis;

    EXPECT_EQ (readUpdatePackageStream (p, stream, updatePackageMagic, &version, &diagnosis), 0);
    EXPECT_EQ (version, -1);
    EXPECT_EQ (diagnosis.fault, PackageFault::cannotOpen);
    EXPECT_TRUE (diagnosis.describe().contains ("its length cannot be told")) << diagnosis.describe();
}
