/*
 * Computes the CRC-16 carried by packages and reports, and turns bytes into hex text and back.
 * crc16 feeds each byte into the top of a 16-bit register and shifts it out bit by bit. toHex and
 * fromHex are inverses for lowercase text, and fromHex also accepts uppercase.
 */
#include "Bytes.h"

namespace usbvm
{
std::uint16_t crc16 (const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;

    for (std::size_t i = 0; i < size; ++i)
    {
        // The byte goes into the high half so that the bit loop below, which tests bit 15, handles
        // its most significant bit first.
        crc = static_cast<std::uint16_t> (crc ^ (data[i] << 8));

        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t> ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }

    return crc;
}

std::string toHex (const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (size * 2);

    for (std::size_t i = 0; i < size; ++i)
    {
        // The high nibble comes first, so 0xd6 becomes "d6".
        text.push_back (digits[data[i] >> 4]);
        text.push_back (digits[data[i] & 0x0F]);
    }

    return text;
}

namespace
{
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hex digit, and fromHex tests for it by sign.
    return -1;
}
} // namespace

std::optional<std::vector<std::uint8_t>> fromHex (const std::string& text)
{
    // An odd length is refused here because the loop reads text[i + 1] for every even i.
    if (text.size() % 2 != 0)
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve (text.size() / 2);

    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        const int high = hexValue (text[i]);
        const int low = hexValue (text[i + 1]);

        if (high < 0 || low < 0)
            return std::nullopt;

        // For example, "D6" gives 13 << 4 | 6, which is 0xd6.
        bytes.push_back (static_cast<std::uint8_t> (high << 4 | low));
    }

    return bytes;
}
} // namespace usbvm
