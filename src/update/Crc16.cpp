#include "Crc16.h"

#include <array>

namespace
{
// Table of the checksum of each byte value shifted through the register, so
// that one lookup replaces eight single-bit steps.
constexpr std::array<std::uint16_t, 256> makeCrcTable() noexcept
{
    std::array<std::uint16_t, 256> table{};

    for (unsigned int byte = 0; byte < 256; ++byte)
    {
        unsigned int crc = byte << 8;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;

        table[byte] = static_cast<std::uint16_t> (crc & 0xffffu);
    }

    return table;
}

constexpr auto crcTable = makeCrcTable();
} // namespace

std::uint16_t crc16Update (std::uint16_t crc, const void* data, std::size_t length) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*> (data);
    unsigned int value = crc;

    for (std::size_t i = 0; i < length; ++i)
        value = ((value << 8) & 0xff00u) ^ crcTable[((value >> 8) ^ bytes[i]) & 0xffu];

    return static_cast<std::uint16_t> (value);
}

std::uint16_t crc16 (const void* data, std::size_t length) noexcept
{
    return crc16Update (0, data, length);
}
