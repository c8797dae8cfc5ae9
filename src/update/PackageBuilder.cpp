#include "PackageBuilder.h"

#include "Crc16.h"

#include <cstring>

namespace
{
// Text for the fields the updater does not interpret: a recognisable title
// in the file header, spaces elsewhere.
constexpr char fileTitle[] = "2CH_MIXER UPDATE";

void putLittleEndian (std::uint8_t* p, std::uint32_t value, int bytes) noexcept
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t> (value >> (8 * i));
}
} // namespace

juce::MemoryBlock buildUpdatePackage (int version, const PackageSectionSources& sections)
{
    using namespace PackageFormat;

    if (version < 0 || version > 999)
        return {};

    std::size_t length = std::size_t (overhead);

    for (auto& section : sections)
        length += section.data.getSize();

    juce::MemoryBlock block (length);
    auto* out = static_cast<std::uint8_t*> (block.getData());
    std::memset (out, ' ', length);

    std::memcpy (out, fileTitle, sizeof (fileTitle) - 1);
    out[versionOffset] = static_cast<std::uint8_t> ('0' + version / 100);
    out[versionOffset + 1] = static_cast<std::uint8_t> ('0' + version / 10 % 10);
    out[versionOffset + 2] = static_cast<std::uint8_t> ('0' + version % 10);

    std::size_t position = fileHeaderSize;

    for (auto& section : sections)
    {
        const auto size = section.data.getSize();
        const auto checksum = crc16 (section.data.getData(), size);

        auto* header = out + position;
        std::memcpy (header, updatePackageMagic, std::strlen (updatePackageMagic));
        header[transferMarkOffset] = static_cast<std::uint8_t> (section.mark);

        // The header also carries the checksum as four hex digits; the
        // updater does not read them, but people reading a dump do.
        const auto checksumText = juce::String::toHexString (checksum).toUpperCase().paddedLeft ('0', 4);
        std::memcpy (header + checksumTextOffset, checksumText.toRawUTF8(), 4);

        putLittleEndian (header + sizeOffset, static_cast<std::uint32_t> (size), 4);

        position += sectionHeaderSize;

        if (size > 0)
            std::memcpy (out + position, section.data.getData(), size);

        position += size;
        putLittleEndian (out + position, checksum, checksumSize);
        position += checksumSize;
    }

    return block;
}
