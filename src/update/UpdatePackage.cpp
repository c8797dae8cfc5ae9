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

// The walk over the ten sections. Every read is checked against the bytes
// that are really there before it is made; section sizes come from the file
// and are never trusted.
//
// available is how many bytes data holds, length the file's full length. The
// two differ only for files longer than any walk can need, whose tail is
// counted in the total but never read.
int walkSections (UpdatePackage& package, const std::uint8_t* data, std::int64_t available,
                  std::int64_t length, const char* magic, int* versionOut, PackageDiagnosis& diagnosis)
{
    using namespace PackageFormat;

    diagnosis.fileLength = length;

    if (length > maxFileLength)
    {
        diagnosis.fault = PackageFault::fileTooLarge;
        return 0;
    }

    if (available < fileHeaderSize)
    {
        diagnosis.fault = PackageFault::truncatedFileHeader;
        diagnosis.offset = 0;
        return 0;
    }

    // The digits are not required to be digits: whatever the bytes hold goes
    // through the same formula, and the acceptance rule sorts it out.
    const int version = 100 * (data[versionOffset] - '0') + 10 * (data[versionOffset + 1] - '0') +
                        (data[versionOffset + 2] - '0');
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

        if (available - position < sectionHeaderSize)
        {
            diagnosis.fault = PackageFault::truncatedSectionHeader;
            return 0;
        }

        const std::uint8_t* header = data + position;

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

        if (available - dataOffset < std::int64_t (size))
        {
            diagnosis.fault = PackageFault::truncatedSectionData;
            return 0;
        }

        const std::uint16_t computed = crc16 (data + dataOffset, size);
        package.sectionChecksum[i] = computed;

        const std::int64_t checksumOffset = dataOffset + size;

        if (available - checksumOffset < checksumSize)
        {
            diagnosis.fault = PackageFault::truncatedChecksum;
            diagnosis.offset = checksumOffset;
            return 0;
        }

        const std::uint16_t stored = readLittleEndian16 (data + checksumOffset);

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

    // Bytes after the tenth checksum are not read but count in the total.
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
                       int* versionOut, PackageDiagnosis* diagnosis)
{
    return readUpdatePackageFile (package, getUpdatePackageLocation (fileName), magic, versionOut, diagnosis);
}

int readUpdatePackageFile (UpdatePackage& package, const juce::File& file, const char* magic, int* versionOut,
                           PackageDiagnosis* diagnosis)
{
    PackageDiagnosis local;
    auto& d = diagnosis != nullptr ? *diagnosis : local;
    d = PackageDiagnosis();
    d.fileName = file.getFullPathName();

    if (versionOut != nullptr)
        *versionOut = -1;

    if (!file.existsAsFile())
    {
        d.fault = PackageFault::cannotOpen;
        d.openError = file.exists() ? "it is not a file" : "it does not exist";
        return 0;
    }

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
    {
        d.fault = PackageFault::cannotOpen;
        d.openError = stream.getStatus().getErrorMessage();
        return 0;
    }

    const std::int64_t length = stream.getTotalLength();
    d.fileLength = length;

    if (length > PackageFormat::maxFileLength)
    {
        d.fault = PackageFault::fileTooLarge;
        return 0;
    }

    // The walk never needs more than the ten largest possible sections; bytes
    // beyond that can only be trailing data, which is counted but not read.
    const auto wanted = static_cast<std::size_t> (juce::jmin (length, PackageFormat::maxWalkedLength));
    std::unique_ptr<std::uint8_t[]> buffer (new (std::nothrow) std::uint8_t[wanted > 0 ? wanted : 1]);

    if (buffer == nullptr)
    {
        d.fault = PackageFault::outOfMemory;
        return 0;
    }

    const auto got = stream.read (buffer.get(), static_cast<int> (wanted));

    if (got < 0)
    {
        d.fault = PackageFault::cannotOpen;
        d.openError = "reading it failed";
        return 0;
    }

    // A file that shrank while it was read is judged on what was really read.
    const bool shrank = std::size_t (got) < wanted;
    return walkSections (package, buffer.get(), got, shrank ? std::int64_t (got) : length, magic, versionOut,
                         d);
}

int readUpdatePackageData (UpdatePackage& package, const void* data, std::size_t size, const char* magic,
                           int* versionOut, PackageDiagnosis* diagnosis)
{
    PackageDiagnosis local;
    auto& d = diagnosis != nullptr ? *diagnosis : local;
    d = PackageDiagnosis();

    if (versionOut != nullptr)
        *versionOut = -1;

    const auto length = static_cast<std::int64_t> (size);
    return walkSections (package, static_cast<const std::uint8_t*> (data), length, length, magic, versionOut,
                         d);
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

PackageDiagnosis loadUpdatePackage (UpdatePackage& package, const juce::File& file)
{
    PackageDiagnosis diagnosis;
    int version = -1;
    const int total = readUpdatePackageFile (package, file, updatePackageMagic, &version, &diagnosis);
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
