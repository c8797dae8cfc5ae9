#include "UpdatePackage.h"

#include "Crc16.h"
#include "ExecutableFile.h"

#include <cstring>
#include <memory>
#include <new>

const char* const updatePackageFileName = "2CH_MIXER_UP.upd";
const char* const updatePackageMagic = "2CHMXR ";

namespace
{
std::uint32_t readLittleEndian32 (const std::uint8_t* p) noexcept
{
    return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) |
           (std::uint32_t (p[3]) << 24);
}

std::uint16_t readLittleEndian16 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t> (p[0] | (p[1] << 8));
}

// The package's bytes in order, front to back, through a buffer of fixed
// size. Nothing past `limit` bytes from the start is ever read, and a stream
// that ends sooner ends the data there. Headers and checksums are copied out
// of the buffer; section data is checksummed where it lies.
class PackageCursor
{
public:
    PackageCursor (juce::InputStream& s, std::int64_t readLimit, std::uint8_t* b, std::size_t size) noexcept
        : stream (s)
        , limit (readLimit)
        , buffer (b)
        , bufferSize (size)
    {
    }

    /** Bytes passed so far; where the data ended once a read has come up short. */
    std::int64_t position() const noexcept { return passed; }

    /** Copies the next count bytes; false, with every byte there passed, when the data ends first. */
    bool copy (std::uint8_t* out, std::size_t count)
    {
        while (count > 0)
        {
            if (!haveBytes())
                return false;

            const auto n = juce::jmin (count, held);
            std::memcpy (out, next, n);
            out += n;
            count -= n;
            take (n);
        }

        return true;
    }

    /** Runs the CRC-16 over the next count bytes; false, with every byte there
        passed, when the data ends first. */
    bool checksum (std::uint32_t count, std::uint16_t& crc)
    {
        std::uint16_t value = 0;
        std::size_t left = count;

        while (left > 0)
        {
            if (!haveBytes())
                return false;

            const auto n = juce::jmin (left, held);
            value = crc16Update (value, next, n);
            left -= n;
            take (n);
        }

        crc = value;
        return true;
    }

    /** Passes over whatever is left up to the limit. */
    void passRest()
    {
        while (haveBytes())
            take (held);
    }

private:
    bool haveBytes()
    {
        if (held > 0)
            return true;

        if (ended)
            return false;

        // A regular file delivers less than asked only at its end, but any
        // stream may: only a read that delivers nothing ends the data.
        const auto wanted = static_cast<int> (juce::jmin (std::int64_t (bufferSize), limit - fetched));
        const int got = wanted > 0 ? stream.read (buffer, wanted) : 0;

        if (got <= 0)
        {
            ended = true;
            return false;
        }

        fetched += got;
        next = buffer;
        held = std::size_t (got);
        return true;
    }

    void take (std::size_t n) noexcept
    {
        next += n;
        held -= n;
        passed += std::int64_t (n);
    }

    juce::InputStream& stream;
    const std::int64_t limit;
    std::uint8_t* const buffer;
    const std::size_t bufferSize;
    const std::uint8_t* next = nullptr;
    std::size_t held = 0;     // bytes of the buffer not yet passed, from next on
    std::int64_t fetched = 0; // bytes read from the stream
    std::int64_t passed = 0;  // bytes handed on
    bool ended = false;
};

// The walk over the ten sections, in one pass over the package's bytes. Each
// check is made on bytes that are really there; section sizes come from the
// file and are never trusted.
//
// length is the package's length when the walk begins. The data may turn out
// shorter (a file that shrank while it was read): a check that runs out of
// data names where it ended, and a sound package's total counts the bytes
// that were there.
int walkSections (UpdatePackage& package, PackageCursor& in, std::int64_t length, const char* magic,
                  int* versionOut, PackageDiagnosis& diagnosis)
{
    using namespace PackageFormat;

    diagnosis.fileLength = length;

    const auto endedEarly = [&] (PackageFault fault)
    {
        diagnosis.fault = fault;
        diagnosis.fileLength = in.position();
        return 0;
    };

    std::uint8_t header[juce::jmax (fileHeaderSize, sectionHeaderSize)];

    if (!in.copy (header, fileHeaderSize))
    {
        diagnosis.offset = 0;
        return endedEarly (PackageFault::truncatedFileHeader);
    }

    // The digits are not required to be digits: whatever the bytes hold goes
    // through the same formula, and the acceptance rule sorts it out.
    const int version = 100 * (header[versionOffset] - '0') + 10 * (header[versionOffset + 1] - '0') +
                        (header[versionOffset + 2] - '0');
    diagnosis.headerVersion = version;

    if (versionOut != nullptr)
        *versionOut = version;

    // The magic is compared over its first six bytes; a shorter magic string
    // is compared with its terminating zeros rather than read past its end.
    char wanted[magicLength] = {};
    std::memcpy (wanted, magic, strnlen (magic, magicLength));

    std::int64_t position = fileHeaderSize;

    for (int i = 0; i < sectionCount; ++i)
    {
        diagnosis.section = i;
        diagnosis.offset = position;

        if (!in.copy (header, sectionHeaderSize))
            return endedEarly (PackageFault::truncatedSectionHeader);

        if (std::memcmp (header, wanted, magicLength) != 0)
        {
            diagnosis.fault = PackageFault::badSectionMagic;
            std::memcpy (diagnosis.foundMagic, header, magicLength);
            return 0;
        }

        package.sectionTransfer[i] = header[transferMarkOffset] == transferMark;

        const std::uint32_t size = readLittleEndian32 (header + sizeOffset);
        package.sectionSize[i] = size;
        diagnosis.size = size;

        // A size the update header cannot describe would tell the mixer a
        // wrong size for the section: such a package is not valid.
        if (size > maxSectionSize)
        {
            diagnosis.fault = PackageFault::sectionTooLarge;
            return 0;
        }

        const std::int64_t dataOffset = position + sectionHeaderSize;
        diagnosis.offset = dataOffset;

        std::uint16_t computed = 0;

        if (!in.checksum (size, computed))
            return endedEarly (PackageFault::truncatedSectionData);

        package.sectionChecksum[i] = computed;

        const std::int64_t checksumOffset = dataOffset + size;
        std::uint8_t storedBytes[checksumSize];

        if (!in.copy (storedBytes, checksumSize))
        {
            diagnosis.offset = checksumOffset;
            return endedEarly (PackageFault::truncatedChecksum);
        }

        const std::uint16_t stored = readLittleEndian16 (storedBytes);

        if (stored != computed)
        {
            diagnosis.fault = PackageFault::checksumMismatch;
            diagnosis.storedChecksum = stored;
            diagnosis.computedChecksum = computed;
            return 0;
        }

        diagnosis.sectionsRead = i + 1;
        position = checksumOffset + checksumSize;
    }

    diagnosis.section = -1;
    diagnosis.offset = 0;
    diagnosis.size = 0;

    // Bytes after the tenth checksum count in the total. Those within the
    // longest walk are passed over, so that a file that shrank meanwhile is
    // counted as it is; those beyond it are never read.
    in.passRest();

    if (in.position() < juce::jmin (length, maxWalkedLength))
        diagnosis.fileLength = length = in.position();

    return static_cast<int> (length - overhead);
}

juce::String hexBytes (const std::uint8_t* bytes, int count)
{
    juce::StringArray parts;

    for (int i = 0; i < count; ++i)
        parts.add (juce::String::toHexString (bytes[i]).paddedLeft ('0', 2));

    return parts.joinIntoString (" ");
}

juce::String hex16 (std::uint16_t value)
{
    return "0x" + juce::String::toHexString (value).toUpperCase().paddedLeft ('0', 4);
}
} // namespace

juce::String PackageDiagnosis::describe() const
{
    using namespace PackageFormat;

    const auto number = juce::String (section + 1);
    const auto length = juce::String (fileLength);

    switch (fault)
    {
        case PackageFault::none:
            return {};
        case PackageFault::cannotOpen:
            return "The file " + fileName.quoted() + " cannot be opened: " +
                   (openError.isNotEmpty() ? openError : juce::String ("it cannot be read")) + ".";
        case PackageFault::fileTooLarge:
            return "The file is " + length + " bytes long, more than the " + juce::String (maxFileLength) +
                   " bytes a package can have.";
        case PackageFault::outOfMemory:
            return "There is not enough memory to read the " + length + "-byte file.";
        case PackageFault::truncatedFileHeader:
            return "The file ends at offset " + length + ", inside the " + juce::String (fileHeaderSize) +
                   "-byte file header.";
        case PackageFault::truncatedSectionHeader:
            return "The file ends at offset " + length + ", inside the header of section " + number + " (" +
                   juce::String (sectionHeaderSize) + " bytes from offset " + juce::String (offset) + ").";
        case PackageFault::badSectionMagic:
            return "The header of section " + number + " at offset " + juce::String (offset) +
                   " does not begin with \"2CHMXR\" (found " + hexBytes (foundMagic, magicLength) + ").";
        case PackageFault::sectionTooLarge:
            return "Section " + number + " declares " + juce::String (size) +
                   " bytes of data, more than the " + juce::String (maxSectionSize) +
                   " that the update header's 24-bit size can carry.";
        case PackageFault::truncatedSectionData:
            return "The file ends at offset " + length + ", inside the data of section " + number + " (" +
                   juce::String (size) + " bytes from offset " + juce::String (offset) + ").";
        case PackageFault::truncatedChecksum:
            return "The file ends at offset " + length + ", before the end of the checksum of section " +
                   number + " at offset " + juce::String (offset) + ".";
        case PackageFault::checksumMismatch:
            return "The checksum of section " + number + " does not match: stored " + hex16 (storedChecksum) +
                   ", computed " + hex16 (computedChecksum) + " over " + juce::String (size) +
                   " bytes from offset " + juce::String (offset) + ".";
        case PackageFault::versionNotPositive:
            return "The package version " + juce::String (headerVersion) + " is not at least 1.";
        case PackageFault::noPayload:
            return "The package holds no data: the file is " + juce::String (overhead) +
                   " bytes long, only headers and checksums.";
    }

    return {};
}

juce::File getUpdatePackageLocation (const juce::String& fileName)
{
    return getRunningExecutableFile().getParentDirectory().getChildFile (fileName);
}

int readUpdatePackage (UpdatePackage& package, const juce::String& fileName, const char* magic,
                       int* versionOut, PackageDiagnosis* diagnosis, std::size_t bufferSize)
{
    return readUpdatePackageFile (package, getUpdatePackageLocation (fileName), magic, versionOut, diagnosis,
                                  bufferSize);
}

int readUpdatePackageFile (UpdatePackage& package, const juce::File& file, const char* magic, int* versionOut,
                           PackageDiagnosis* diagnosis, std::size_t bufferSize)
{
    PackageDiagnosis local;
    auto& d = diagnosis != nullptr ? *diagnosis : local;

    const auto cannotOpen = [&] (const juce::String& why)
    {
        d = PackageDiagnosis();
        d.fault = PackageFault::cannotOpen;
        d.openError = why;

        if (versionOut != nullptr)
            *versionOut = -1;

        return 0;
    };

    int total = 0;

    if (!file.existsAsFile())
    {
        total = cannotOpen (file.exists() ? "it is not a file" : "it does not exist");
    }
    else
    {
        juce::FileInputStream stream (file);

        total = stream.failedToOpen()
                    ? cannotOpen (stream.getStatus().getErrorMessage())
                    : readUpdatePackageStream (package, stream, magic, versionOut, &d, bufferSize);
    }

    d.fileName = file.getFullPathName();
    return total;
}

int readUpdatePackageStream (UpdatePackage& package, juce::InputStream& stream, const char* magic,
                             int* versionOut, PackageDiagnosis* diagnosis, std::size_t bufferSize)
{
    PackageDiagnosis local;
    auto& d = diagnosis != nullptr ? *diagnosis : local;
    d = PackageDiagnosis();

    if (versionOut != nullptr)
        *versionOut = -1;

    const std::int64_t total = stream.getTotalLength();

    if (total < 0)
    {
        d.fault = PackageFault::cannotOpen;
        d.openError = "its length cannot be told";
        return 0;
    }

    const std::int64_t length = juce::jmax (std::int64_t (0), std::int64_t (total - stream.getPosition()));
    d.fileLength = length;

    if (length > PackageFormat::maxFileLength)
    {
        d.fault = PackageFault::fileTooLarge;
        return 0;
    }

    // The walk never needs more than the ten largest possible sections; bytes
    // beyond that can only be trailing data, which is counted but not read.
    const auto limit = juce::jmin (length, PackageFormat::maxWalkedLength);
    const auto size = juce::jmax (std::size_t (1), juce::jmin (bufferSize, static_cast<std::size_t> (limit)));
    std::unique_ptr<std::uint8_t[]> buffer (new (std::nothrow) std::uint8_t[size]);

    if (buffer == nullptr)
    {
        d.fault = PackageFault::outOfMemory;
        return 0;
    }

    PackageCursor cursor (stream, limit, buffer.get(), size);
    return walkSections (package, cursor, length, magic, versionOut, d);
}

int readUpdatePackageData (UpdatePackage& package, const void* data, std::size_t size, const char* magic,
                           int* versionOut, PackageDiagnosis* diagnosis, std::size_t bufferSize)
{
    // Through the same buffer as a file, a piece at a time, so that data in
    // memory and files take the very same path.
    juce::MemoryInputStream stream (data, size, false);
    return readUpdatePackageStream (package, stream, magic, versionOut, diagnosis, bufferSize);
}

bool acceptUpdatePackage (UpdatePackage& package, int total, int version, PackageDiagnosis* diagnosis)
{
    const bool valid = version > 0 && total > 0;

    package.valid = valid ? 1 : 0;
    package.version = valid ? version : -1;
    package.payloadTotal = valid ? total : 0;

    if (!valid && diagnosis != nullptr && diagnosis->ok())
        diagnosis->fault = version > 0 ? PackageFault::noPayload : PackageFault::versionNotPositive;

    return valid;
}

PackageDiagnosis loadUpdatePackage (UpdatePackage& package, const juce::File& file, std::size_t bufferSize)
{
    PackageDiagnosis diagnosis;
    int version = -1;
    const int total =
        readUpdatePackageFile (package, file, updatePackageMagic, &version, &diagnosis, bufferSize);
    acceptUpdatePackage (package, total, version, &diagnosis);
    return diagnosis;
}

std::int64_t sectionDataOffset (const UpdatePackage& package, int index) noexcept
{
    using namespace PackageFormat;

    std::int64_t offset = fileHeaderSize + sectionHeaderSize;

    for (int i = 0; i < juce::jmin (index, sectionCount); ++i)
        offset += std::int64_t (package.sectionSize[i]) + checksumSize + sectionHeaderSize;

    return offset;
}
