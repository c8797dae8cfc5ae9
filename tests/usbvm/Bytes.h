// Byte helpers of the device side: the CRC-16 that the package and the header
// report carry, and the hex lines of the record file.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usbvm
{
// Every report on the mixer's interface is 64 bytes, both ways.
constexpr std::size_t reportSize = 64;

using Report = std::array<std::uint8_t, reportSize>;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final xor.
std::uint16_t crc16 (const std::uint8_t* data, std::size_t size);

inline std::uint16_t crc16 (const std::vector<std::uint8_t>& data)
{
    return crc16 (data.data(), data.size());
}

// Lowercase hex, two digits a byte, nothing between them.
std::string toHex (const std::uint8_t* data, std::size_t size);

inline std::string toHex (const Report& report)
{
    return toHex (report.data(), report.size());
}

// The bytes of a hex line (either case); nothing when it is not an even
// number of hex digits.
std::optional<std::vector<std::uint8_t>> fromHex (const std::string& text);
} // namespace usbvm
