#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The fixed layout of the update package file.

    A 36-byte file header (version digits at offset 20), then ten sections back
    to back, each a 36-byte section header, the section's data and a 2-byte
    little-endian CRC-16 of the data.
*/
namespace PackageFormat
{
constexpr int sectionCount = 10;
constexpr int fileHeaderSize = 36;
constexpr int sectionHeaderSize = 36;
constexpr int checksumSize = 2;
constexpr int versionOffset = 20;      // three ASCII digits, hundreds first
constexpr int magicLength = 6;         // bytes of the magic compared at each section header
constexpr int transferMarkOffset = 15; // in the section header
constexpr int checksumTextOffset = 20; // in the section header: four hex digits, not interpreted
constexpr int sizeOffset = 32;         // in the section header: 32-bit little-endian
constexpr char transferMark = 'Y';

/** File length of a package whose ten sections are all empty: every byte is header or checksum. */
constexpr std::int64_t overhead = fileHeaderSize + sectionCount * (sectionHeaderSize + checksumSize);

/** The largest section the device can be told about: the update header carries sizes in 24 bits. */
constexpr std::uint32_t maxSectionSize = 0xffffff;

/** The most bytes a walk over the ten sections can ever need; anything past it is trailing data,
    counted but never read. */
constexpr std::int64_t maxWalkedLength = overhead + sectionCount * std::int64_t (maxSectionSize);

/** The longest file whose payload total (length - overhead) still fits the signed 32-bit result. */
constexpr std::int64_t maxFileLength = overhead + 0x7fffffff;
} // namespace PackageFormat

/** The package file's name; it is looked for beside the executable. */
extern const char* const updatePackageFileName;

/** The magic handed to the reader; its first six bytes begin every section header. */
extern const char* const updatePackageMagic;

/** The update package as read and validated. */
struct UpdatePackage
{
    std::int32_t version = -1;     // the header's version; -1 while no valid package is known
    std::int32_t valid = 0;        // 1 when the package passed every check
    std::int32_t payloadTotal = 0; // file length minus the overhead; 0 when not valid
    std::uint32_t sectionSize[PackageFormat::sectionCount]{};
    std::uint16_t sectionChecksum[PackageFormat::sectionCount]{};
    bool sectionTransfer[PackageFormat::sectionCount]{};
};

/** What a read found wrong, in enough detail to name the failing check. */
enum class PackageFault
{
    none,
    cannotOpen,             // missing, a folder, or unreadable
    fileTooLarge,           // the payload total would not fit the signed 32-bit result
    outOfMemory,            // no buffer to read the file through
    truncatedFileHeader,    // shorter than the 36-byte file header
    truncatedSectionHeader, // ends inside a section header
    badSectionMagic,        // a section header does not begin with the magic
    sectionTooLarge,        // a size the 24-bit field of the update header cannot carry
    truncatedSectionData,   // ends inside a section's data
    truncatedChecksum,      // ends inside a section's checksum
    checksumMismatch,       // stored and computed checksums differ
    versionNotPositive,     // every section is sound but the version is below 1
    noPayload               // every section is sound but the payload total is 0
};

struct PackageDiagnosis
{
    PackageFault fault = PackageFault::none;
    int section = -1;             // index 0..9 of the section concerned, -1 for none
    std::int64_t fileLength = -1; // -1 while unknown
    std::int64_t offset = 0;      // start of the bytes the failing check needed
    std::uint32_t size = 0;       // size of the section concerned
    std::uint16_t storedChecksum = 0;
    std::uint16_t computedChecksum = 0;
    std::uint8_t foundMagic[PackageFormat::magicLength]{};
    int headerVersion = -1; // the version digits as read, -1 when the header was not read
    int sectionsRead = 0;   // sections that passed every check, in order from the first
    juce::String fileName;  // for messages; empty for data read from memory
    juce::String openError; // why the file could not be opened or read

    bool ok() const noexcept { return fault == PackageFault::none; }

    /** One sentence that names the failing check; empty when there is no fault. */
    juce::String describe() const;
};

/** The package file of the given name in the folder of the running executable's
    own file (links to it resolved: see getRunningExecutableFile). */
juce::File getUpdatePackageLocation (const juce::String& fileName);

/** How many bytes the reader holds of a package file at once: the file passes
    through a buffer of this size in one pass, whatever the package's size. */
constexpr std::size_t packageReadBufferSize = 64 * 1024;

/** Reads and checks the package file called fileName beside the running executable.

    Sets *versionOut to -1 first, and to the header's version as soon as the
    file header has been read. Walks the ten sections, filling sectionSize,
    sectionChecksum and sectionTransfer of the package as it goes, and returns
    the file length minus 416, or 0 when any check fails (missing file, a short
    file, a section header without the magic, a section of 16 MiB or more, a
    checksum that does not match). Never reads outside the file's data. Does
    not touch the package's version, valid and payloadTotal: that is
    acceptUpdatePackage's job. The diagnosis, when given, names what failed.

    The file is read once, front to back, through a buffer of bufferSize bytes
    (tests choose small ones); each checksum is computed as its section's
    bytes pass. The file's length is taken when it is opened and nothing past
    it is read; a file that turns out shorter while it is read is judged on
    the bytes that were there.
*/
int readUpdatePackage (UpdatePackage& package, const juce::String& fileName, const char* magic,
                       int* versionOut, PackageDiagnosis* diagnosis = nullptr,
                       std::size_t bufferSize = packageReadBufferSize);

/** The same checks on a package file given by its full path. */
int readUpdatePackageFile (UpdatePackage& package, const juce::File& file, const char* magic, int* versionOut,
                           PackageDiagnosis* diagnosis = nullptr,
                           std::size_t bufferSize = packageReadBufferSize);

/** The same checks on a package read from a stream that is already open, from
    its current position on. The stream's total length less that position,
    asked for once at the start, stands for the file's length; a stream that
    cannot tell its length is refused as unreadable. */
int readUpdatePackageStream (UpdatePackage& package, juce::InputStream& stream, const char* magic,
                             int* versionOut, PackageDiagnosis* diagnosis = nullptr,
                             std::size_t bufferSize = packageReadBufferSize);

/** The same checks on a package already in memory; data may be null only when size is 0. */
int readUpdatePackageData (UpdatePackage& package, const void* data, std::size_t size, const char* magic,
                           int* versionOut, PackageDiagnosis* diagnosis = nullptr,
                           std::size_t bufferSize = packageReadBufferSize);

/** The acceptance rule: the package is valid when the version read and the total
    returned are both greater than 0. Sets valid, version and payloadTotal (1,
    version, total, or 0, -1, 0) and returns whether it is valid. When a
    diagnosis is given and holds no fault yet, a rejection is recorded in it. */
bool acceptUpdatePackage (UpdatePackage& package, int total, int version,
                          PackageDiagnosis* diagnosis = nullptr);

/** Reads a package file with the standard magic and applies the acceptance rule:
    the one call for tools that judge a file by path. */
PackageDiagnosis loadUpdatePackage (UpdatePackage& package, const juce::File& file,
                                    std::size_t bufferSize = packageReadBufferSize);

/** File offset of the data of section index (0..9), from the stored section sizes. */
std::int64_t sectionDataOffset (const UpdatePackage& package, int index) noexcept;
