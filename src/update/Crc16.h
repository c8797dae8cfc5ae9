#pragma once

#include <cstddef>
#include <cstdint>

/** CRC-16 of an update package section: polynomial 0x1021, initial value 0,
    bits not reflected, no final XOR (the XMODEM parameter set).

    crc16 ("123456789", 9) == 0x31C3 and crc16 (nullptr, 0) == 0x0000.
    The data pointer may be null only when length is 0.
*/
std::uint16_t crc16 (const void* data, std::size_t length) noexcept;

/** Continues a checksum over further data: crc16Update (crc16 (a, n), b, m)
    equals the checksum of a followed by b. */
std::uint16_t crc16Update (std::uint16_t crc, const void* data, std::size_t length) noexcept;
