#include "Crc16.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KTRQ4_CRC16_FOLDING 1
#else
#define KTRQ4_CRC16_FOLDING 0
#endif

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

std::uint16_t tableUpdate (std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) noexcept
{
    unsigned int value = crc;

    for (std::size_t i = 0; i < length; ++i)
        value = ((value << 8) & 0xff00u) ^ crcTable[((value >> 8) ^ bytes[i]) & 0xffu];

    return static_cast<std::uint16_t> (value);
}

#if KTRQ4_CRC16_FOLDING
// The checksum by folding, 64 bytes a step, with carry-less multiplication.
//
// Read the data as one polynomial over GF(2), its first byte's top bit the
// highest power; the checksum is that polynomial times x^16, modulo
// P = x^16 + x^12 + x^5 + 1. A 128-bit piece H x^64 + L that stands n bits
// before some point is congruent, modulo P, to H (x^(n+64) mod P) + L (x^n mod P),
// and both products are below x^80: four such running values, one per 16-byte
// lane, are carried forward 512 bits at a time with two multiplications each
// and then folded into one. The last 128-bit value, checksummed with the
// table, gives the checksum of everything folded; the last bytes that make no
// whole 16 go through the table too. A starting value other than 0 is the
// same as that value added to the data's first two bytes.
constexpr std::uint64_t xPowerModP (int n) noexcept
{
    std::uint32_t r = 1;

    for (int i = 0; i < n; ++i)
    {
        r <<= 1;

        if ((r & 0x10000u) != 0)
            r ^= 0x11021u;
    }

    return r;
}

constexpr auto foldBy512High = xPowerModP (512 + 64);
constexpr auto foldBy512Low = xPowerModP (512);
constexpr auto foldBy128High = xPowerModP (128 + 64);
constexpr auto foldBy128Low = xPowerModP (128);

#define KTRQ4_FOLDING_TARGET __attribute__ ((target ("pclmul,ssse3")))

// 16 bytes as a 128-bit value with the first byte highest.
KTRQ4_FOLDING_TARGET inline __m128i loadBigEndian (const std::uint8_t* at) noexcept
{
    const __m128i reverse = _mm_set_epi8 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (at)), reverse);
}

// value's high half times by's high half, plus the two low halves.
KTRQ4_FOLDING_TARGET inline __m128i fold (__m128i value, __m128i by) noexcept
{
    return _mm_xor_si128 (_mm_clmulepi64_si128 (value, by, 0x11), _mm_clmulepi64_si128 (value, by, 0x00));
}

// length must be at least 64.
KTRQ4_FOLDING_TARGET std::uint16_t foldingUpdate (std::uint16_t crc, const std::uint8_t* p,
                                                  std::size_t length) noexcept
{
    const __m128i by512 =
        _mm_set_epi64x (static_cast<long long> (foldBy512High), static_cast<long long> (foldBy512Low));
    const __m128i by128 =
        _mm_set_epi64x (static_cast<long long> (foldBy128High), static_cast<long long> (foldBy128Low));

    __m128i lane0 = loadBigEndian (p);
    __m128i lane1 = loadBigEndian (p + 16);
    __m128i lane2 = loadBigEndian (p + 32);
    __m128i lane3 = loadBigEndian (p + 48);
    lane0 = _mm_xor_si128 (lane0, _mm_slli_si128 (_mm_cvtsi32_si128 (crc), 14));
    p += 64;
    length -= 64;

    for (; length >= 64; p += 64, length -= 64)
    {
        lane0 = _mm_xor_si128 (fold (lane0, by512), loadBigEndian (p));
        lane1 = _mm_xor_si128 (fold (lane1, by512), loadBigEndian (p + 16));
        lane2 = _mm_xor_si128 (fold (lane2, by512), loadBigEndian (p + 32));
        lane3 = _mm_xor_si128 (fold (lane3, by512), loadBigEndian (p + 48));
    }

    __m128i value = _mm_xor_si128 (fold (lane0, by128), lane1);
    value = _mm_xor_si128 (fold (value, by128), lane2);
    value = _mm_xor_si128 (fold (value, by128), lane3);

    for (; length >= 16; p += 16, length -= 16)
        value = _mm_xor_si128 (fold (value, by128), loadBigEndian (p));

    const __m128i reverse = _mm_set_epi8 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::uint8_t folded[16];
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (folded), _mm_shuffle_epi8 (value, reverse));

    return tableUpdate (tableUpdate (0, folded, sizeof (folded)), p, length);
}

bool canFold() noexcept
{
    static const bool can = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("pclmul") && __builtin_cpu_supports ("ssse3");
    }();

    return can;
}
#endif
} // namespace

std::uint16_t crc16Update (std::uint16_t crc, const void* data, std::size_t length) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*> (data);

#if KTRQ4_CRC16_FOLDING
    if (length >= 64 && canFold())
        return foldingUpdate (crc, bytes, length);
#endif

    return tableUpdate (crc, bytes, length);
}

std::uint16_t crc16 (const void* data, std::size_t length) noexcept
{
    return crc16Update (0, data, length);
}
