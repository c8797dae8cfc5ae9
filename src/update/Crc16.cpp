#include "Crc16.h"
#include "Crc16Paths.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define KTRQ4_CRC16_CLMUL 1
    #include <immintrin.h>
#else
    #define KTRQ4_CRC16_CLMUL 0
#endif

namespace
{
constexpr int sliceCount = 16;

using Table = std::array<std::uint16_t, 256>;

// tables[k][b] is the checksum register after byte b followed by k zero bytes,
// starting from 0; tables[0] is the classic one-byte table. Made by the
// compiler.
constexpr std::array<Table, sliceCount> makeTables() noexcept
{
    std::array<Table, sliceCount> tables{};

    for (unsigned int byte = 0; byte < 256; ++byte)
    {
        unsigned int crc = byte << 8;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;

        tables[0][byte] = static_cast<std::uint16_t> (crc & 0xffffu);
    }

    for (std::size_t k = 1; k < sliceCount; ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
        {
            const unsigned int previous = tables[k - 1][byte];
            tables[k][byte] =
                static_cast<std::uint16_t> (((previous << 8) & 0xff00u) ^ tables[0][previous >> 8]);
        }

    return tables;
}

constexpr auto tables = makeTables();

std::uint16_t updateBytewise (std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) noexcept
{
    unsigned int value = crc;

    for (std::size_t i = 0; i < length; ++i)
        value = ((value << 8) & 0xff00u) ^ tables[0][((value >> 8) ^ bytes[i]) & 0xffu];

    return static_cast<std::uint16_t> (value);
}

/** tables[slice][byte], for the sixteen lookups of a step. */
inline unsigned int lookup (std::size_t slice, unsigned int byte) noexcept
{
    return tables[slice][byte & 0xffu];
}

/** Sixteen bytes in one step: the register is XORed into the first two, and
    each byte j of the step contributes tables[15 - j], the byte followed by the
    15 - j bytes after it. The sixteen lookups do not depend on each other, only
    the first two on the register; the bytes are read one by one, which here ran
    twice as fast as extracting them from 64-bit words. */
inline std::uint16_t slicingStep (std::uint16_t crc, const std::uint8_t* bytes) noexcept
{
    const unsigned int value = crc;
    return static_cast<std::uint16_t> (
        lookup (15, bytes[0] ^ (value >> 8)) ^ lookup (14, bytes[1] ^ value) ^ lookup (13, bytes[2])
        ^ lookup (12, bytes[3]) ^ lookup (11, bytes[4]) ^ lookup (10, bytes[5]) ^ lookup (9, bytes[6])
        ^ lookup (8, bytes[7]) ^ lookup (7, bytes[8]) ^ lookup (6, bytes[9]) ^ lookup (5, bytes[10])
        ^ lookup (4, bytes[11]) ^ lookup (3, bytes[12]) ^ lookup (2, bytes[13]) ^ lookup (1, bytes[14])
        ^ lookup (0, bytes[15]));
}

std::uint16_t updateSlicing (std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) noexcept
{
    // The data is asked for 1 KiB ahead: the table lookups between the reads
    // keep the hardware prefetcher from seeing the stream, and a 16 MiB section
    // ran at half the speed of a cached one without it.
    constexpr std::size_t prefetchDistance = 1024;

    while (length >= prefetchDistance + 16)
    {
        __builtin_prefetch (bytes + prefetchDistance);
        crc = slicingStep (crc, bytes);
        bytes += 16;
        length -= 16;
    }

    while (length >= 16)
    {
        crc = slicingStep (crc, bytes);
        bytes += 16;
        length -= 16;
    }

    return updateBytewise (crc, bytes, length);
}

#if KTRQ4_CRC16_CLMUL
    // Only these functions are compiled for PCLMULQDQ and SSSE3 (PSHUFB, to
    // reverse the bytes of a block); they are called only when the CPU reports
    // both, so the binary runs on any x86-64. Everything else they use is SSE2.
    // The derivation of the constants is in Crc16Paths.h.
    #define KTRQ4_CLMUL_TARGET __attribute__ ((target ("pclmul,ssse3")))

KTRQ4_CLMUL_TARGET inline __m128i constantPair (std::uint64_t high, std::uint64_t low) noexcept
{
    return _mm_set_epi64x (static_cast<long long> (high), static_cast<long long> (low));
}

/** Sixteen bytes as a 128-bit polynomial, the first byte's top bit as x^127. */
KTRQ4_CLMUL_TARGET inline __m128i loadBlock (const std::uint8_t* bytes, __m128i reverse) noexcept
{
    return _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes)), reverse);
}

/** acc·x^D mod P, congruent and under 80 bits, with k = (x^(D+64) mod P, x^D mod P). */
KTRQ4_CLMUL_TARGET inline __m128i fold (__m128i acc, __m128i k) noexcept
{
    return _mm_xor_si128 (_mm_clmulepi64_si128 (acc, k, 0x00), _mm_clmulepi64_si128 (acc, k, 0x11));
}

KTRQ4_CLMUL_TARGET std::uint16_t updateClmul (std::uint16_t crc, const std::uint8_t* bytes,
                                               std::size_t length) noexcept
{
    if (length < 16)
        return updateSlicing (crc, bytes, length);

    constexpr auto& c = crc16_paths::foldingConstants;
    const __m128i reverse = _mm_set_epi8 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i fold128 = constantPair (c.xPow192, c.xPow128);

    // A register carried in goes into the first two bytes: (crc·x^(8n) + M·x^16) mod P
    // is the checksum from 0 of M with crc XORed into its first 16 bits.
    const __m128i initial = _mm_slli_si128 (_mm_cvtsi32_si128 (crc), 14);
    __m128i acc;

    if (length >= 128)
    {
        const __m128i fold1024 = constantPair (c.xPow1088, c.xPow1024);
        __m128i x0 = _mm_xor_si128 (loadBlock (bytes, reverse), initial);
        __m128i x1 = loadBlock (bytes + 16, reverse);
        __m128i x2 = loadBlock (bytes + 32, reverse);
        __m128i x3 = loadBlock (bytes + 48, reverse);
        __m128i x4 = loadBlock (bytes + 64, reverse);
        __m128i x5 = loadBlock (bytes + 80, reverse);
        __m128i x6 = loadBlock (bytes + 96, reverse);
        __m128i x7 = loadBlock (bytes + 112, reverse);
        bytes += 128;
        length -= 128;

        while (length >= 128)
        {
            x0 = _mm_xor_si128 (fold (x0, fold1024), loadBlock (bytes, reverse));
            x1 = _mm_xor_si128 (fold (x1, fold1024), loadBlock (bytes + 16, reverse));
            x2 = _mm_xor_si128 (fold (x2, fold1024), loadBlock (bytes + 32, reverse));
            x3 = _mm_xor_si128 (fold (x3, fold1024), loadBlock (bytes + 48, reverse));
            x4 = _mm_xor_si128 (fold (x4, fold1024), loadBlock (bytes + 64, reverse));
            x5 = _mm_xor_si128 (fold (x5, fold1024), loadBlock (bytes + 80, reverse));
            x6 = _mm_xor_si128 (fold (x6, fold1024), loadBlock (bytes + 96, reverse));
            x7 = _mm_xor_si128 (fold (x7, fold1024), loadBlock (bytes + 112, reverse));
            bytes += 128;
            length -= 128;
        }

        acc = _mm_xor_si128 (fold (x0, fold128), x1);
        acc = _mm_xor_si128 (fold (acc, fold128), x2);
        acc = _mm_xor_si128 (fold (acc, fold128), x3);
        acc = _mm_xor_si128 (fold (acc, fold128), x4);
        acc = _mm_xor_si128 (fold (acc, fold128), x5);
        acc = _mm_xor_si128 (fold (acc, fold128), x6);
        acc = _mm_xor_si128 (fold (acc, fold128), x7);
    }
    else
    {
        acc = _mm_xor_si128 (loadBlock (bytes, reverse), initial);
        bytes += 16;
        length -= 16;
    }

    while (length >= 16)
    {
        acc = _mm_xor_si128 (fold (acc, fold128), loadBlock (bytes, reverse));
        bytes += 16;
        length -= 16;
    }

    // acc·x^16 down to 64 bits: X = acc_hi·(x^80 mod P) + acc_lo·x^16, then
    // V = X_hi·(x^64 mod P) + X_lo.
    const __m128i toSixtyFour = constantPair (c.xPow80, c.xPow64);
    const __m128i x = _mm_xor_si128 (_mm_clmulepi64_si128 (acc, toSixtyFour, 0x11),
                                     _mm_slli_si128 (_mm_move_epi64 (acc), 2));
    const __m128i v = _mm_xor_si128 (_mm_move_epi64 (x), _mm_clmulepi64_si128 (x, toSixtyFour, 0x01));

    // Barrett: Q = (V >> 16)·mu >> 48 (a shift of exactly six bytes), and
    // V mod P = the low 16 bits of V + Q·P.
    const __m128i barrett = constantPair (c.polynomial, c.barrettMu);
    const __m128i q = _mm_srli_si128 (_mm_clmulepi64_si128 (_mm_srli_epi64 (v, 16), barrett, 0x00), 6);
    const __m128i r = _mm_xor_si128 (v, _mm_clmulepi64_si128 (q, barrett, 0x10));
    const auto folded = static_cast<std::uint16_t> (_mm_extract_epi16 (r, 0));

    return updateSlicing (folded, bytes, length);
}

bool cpuHasClmul() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("pclmul") && __builtin_cpu_supports ("ssse3");
}
#endif

using UpdateFunction = std::uint16_t (*) (std::uint16_t, const std::uint8_t*, std::size_t) noexcept;

UpdateFunction functionOf (crc16_paths::Path path) noexcept
{
    switch (path)
    {
        case crc16_paths::Path::bytewise:
            return updateBytewise;
        case crc16_paths::Path::slicing:
            return updateSlicing;
        case crc16_paths::Path::clmul:
#if KTRQ4_CRC16_CLMUL
            return updateClmul;
#else
            break;
#endif
    }

    return updateSlicing;
}

crc16_paths::Path choosePath() noexcept
{
#if KTRQ4_CRC16_CLMUL
    if (cpuHasClmul())
        return crc16_paths::Path::clmul;
#endif
    return crc16_paths::Path::slicing;
}

UpdateFunction chosenFunction() noexcept
{
    static const UpdateFunction chosen = functionOf (choosePath());
    return chosen;
}
} // namespace

namespace crc16_paths
{
const char* pathName (Path path) noexcept
{
    switch (path)
    {
        case Path::bytewise:
            return "bytewise";
        case Path::slicing:
            return "slicing-by-16";
        case Path::clmul:
            return "clmul";
    }

    return "?";
}

bool pathAvailable (Path path) noexcept
{
    switch (path)
    {
        case Path::bytewise:
        case Path::slicing:
            return true;
        case Path::clmul:
#if KTRQ4_CRC16_CLMUL
            return cpuHasClmul();
#else
            return false;
#endif
    }

    return false;
}

Path chosenPath() noexcept
{
    static const Path chosen = choosePath();
    return chosen;
}

std::uint16_t update (Path path, std::uint16_t crc, const void* data, std::size_t length) noexcept
{
    if (!pathAvailable (path))
        path = Path::slicing;

    return functionOf (path) (crc, static_cast<const std::uint8_t*> (data), length);
}
} // namespace crc16_paths

std::uint16_t crc16Update (std::uint16_t crc, const void* data, std::size_t length) noexcept
{
    return chosenFunction() (crc, static_cast<const std::uint8_t*> (data), length);
}

std::uint16_t crc16 (const void* data, std::size_t length) noexcept
{
    return crc16Update (0, data, length);
}
