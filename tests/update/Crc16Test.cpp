#include "update/Crc16.h"
#include "update/Crc16Paths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The reference form, bit by bit: a register of 25 bits, each byte ORed into
// the low 8 bits and shifted through with the polynomial 0x11021 << 8, then
// 16 more shifts with no byte; the checksum is bits 8 to 23. Every path of the
// production code (table, slicing, carry-less folding) must agree with it
// everywhere.
std::uint16_t referenceCrc16 (const std::uint8_t* data, std::size_t length)
{
    std::uint32_t reg = 0;

    auto shiftEight = [&reg]
    {
        for (int bit = 0; bit < 8; ++bit)
        {
            reg <<= 1;

            if ((reg & 0x1000000u) != 0)
                reg ^= 0x1102100u;
        }
    };

    for (std::size_t i = 0; i < length; ++i)
    {
        reg |= data[i];
        shiftEight();
    }

    shiftEight();
    shiftEight();

    return static_cast<std::uint16_t> ((reg >> 8) & 0xffffu);
}

std::uint16_t referenceCrc16 (const std::vector<std::uint8_t>& data)
{
    return referenceCrc16 (data.data(), data.size());
}

using crc16_paths::Path;

std::vector<Path> availablePaths()
{
    std::vector<Path> paths;

    for (auto path : crc16_paths::allPaths)
        if (crc16_paths::pathAvailable (path))
            paths.push_back (path);

    return paths;
}

std::vector<std::uint8_t> randomBytes (juce::Random& random, std::size_t length)
{
    std::vector<std::uint8_t> data (length);

    // Byte values with runs of 0x00 and 0xFF that stress the register's top bits.
    for (auto& byte : data)
        byte = static_cast<std::uint8_t> (random.nextInt (4) == 0 ? (random.nextBool() ? 0xff : 0x00)
                                                                  : random.nextInt (256));

    return data;
}

std::vector<std::uint8_t> bytesOf (const std::string& text)
{
    return {text.begin(), text.end()};
}

// Polynomials over GF(2) as bits (bit i the coefficient of x^i), for the
// folding constants: a carry-less multiplication of two 64-bit polynomials
// done one bit at a time, and remainders and quotients by long division.
struct Poly128
{
    std::uint64_t high = 0, low = 0;
};

Poly128 carrylessMultiply (std::uint64_t a, std::uint64_t b)
{
    Poly128 product;

    for (int bit = 0; bit < 64; ++bit)
        if (((b >> bit) & 1u) != 0)
        {
            product.low ^= a << bit;

            if (bit > 0)
                product.high ^= a >> (64 - bit);
        }

    return product;
}

int degreeOf (std::uint64_t p)
{
    int degree = -1;

    for (int bit = 0; bit < 64; ++bit)
        if (((p >> bit) & 1u) != 0)
            degree = bit;

    return degree;
}

/** x^k mod p, one multiplication by x at a time. */
std::uint64_t xPowerMod (int k, std::uint64_t p)
{
    const int n = degreeOf (p);
    std::uint64_t r = 1;

    for (int i = 0; i < k; ++i)
    {
        r <<= 1;

        if (((r >> n) & 1u) != 0)
            r ^= p;
    }

    return r;
}

/** floor(x^64 / p) and x^64 mod p by long division, for p of degree under 64. */
std::pair<std::uint64_t, std::uint64_t> divideXPow64 (std::uint64_t p)
{
    const int n = degreeOf (p);
    Poly128 remainder{1, 0}; // x^64
    std::uint64_t quotient = 0;

    for (int shift = 64 - n; shift >= 0; --shift)
    {
        const int top = shift + n; // the bit that p·x^shift would clear
        const bool set =
            top >= 64 ? ((remainder.high >> (top - 64)) & 1u) != 0 : ((remainder.low >> top) & 1u) != 0;

        if (set)
        {
            quotient |= std::uint64_t (1) << shift;
            remainder.low ^= p << shift;

            if (shift > 0)
                remainder.high ^= p >> (64 - shift);
        }
    }

    EXPECT_EQ (remainder.high, 0u);
    return {quotient, remainder.low};
}
} // namespace

TEST (Crc16, PublishedCheckValueAndEmptyData)
{
    const char* check = "123456789";
    EXPECT_EQ (crc16 (check, 9), 0x31C3);
    EXPECT_EQ (referenceCrc16 (reinterpret_cast<const std::uint8_t*> (check), 9), 0x31C3);
    EXPECT_EQ (crc16 (nullptr, 0), 0x0000);
}

TEST (Crc16, HandWorkedValuesOnEveryPath)
{
    // Worked out from the bitwise definition: 0x01 and 0x80 on paper (0x01 reaches
    // the top after eight shifts and leaves 0x1021; 0x80 overflows at once, then
    // once more four shifts later: 0x1021 -> 0x8108 -> 0x1231 -> 0x9188), the
    // others with a separate bit-by-bit script. The long ones reach the slicing
    // and folding loops.
    std::vector<std::uint8_t> zeros256 (256, 0x00), ones16 (16, 0xff), ones17 (17, 0xff), counting128 (128),
        counting256 (256);

    for (std::size_t i = 0; i < counting256.size(); ++i)
        counting256[i] = static_cast<std::uint8_t> (i);

    std::copy (counting256.begin(), counting256.begin() + 128, counting128.begin());

    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint16_t>> cases{
        {{}, 0x0000},           {bytesOf ("123456789"), 0x31C3},
        {{0x01}, 0x1021},       {{0x80}, 0x9188},
        {{0xff}, 0x1EF0},       {bytesOf ("A"), 0x58E5},
        {{0x00, 0x00}, 0x0000}, {{0xff, 0xff}, 0x1D0F},
        {ones16, 0x0041},       {ones17, 0x5FF0},
        {zeros256, 0x0000},     {counting128, 0xE80A},
        {counting256, 0x7E55},  {bytesOf ("The quick brown fox jumps over the lazy dog"), 0xF0C8},
    };

    for (const auto& [data, expected] : cases)
    {
        EXPECT_EQ (referenceCrc16 (data), expected) << "reference, length " << data.size();
        EXPECT_EQ (crc16 (data.data(), data.size()), expected) << "crc16, length " << data.size();

        for (auto path : availablePaths())
            EXPECT_EQ (crc16_paths::update (path, 0, data.data(), data.size()), expected)
                << crc16_paths::pathName (path) << ", length " << data.size();
    }
}

TEST (Crc16, EveryPathAgreesWithTheBitwiseReferenceAtEveryLengthAndOffset)
{
    juce::Random random (20261212);
    const auto buffer = randomBytes (random, 300 + 16 + 64);

    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t length = 0; length <= 300; ++length)
        {
            const auto* start = buffer.data() + offset;
            const auto expected = referenceCrc16 (start, length);

            for (auto path : availablePaths())
                ASSERT_EQ (crc16_paths::update (path, 0, start, length), expected)
                    << crc16_paths::pathName (path) << ", offset " << offset << ", length " << length;
        }
}

TEST (Crc16, EveryPathAgreesWithTheBitwiseReferenceOnLongRandomData)
{
    juce::Random random (7);

    // Past several 128-byte strides of the folding loop, with every remainder of 16.
    for (int round = 0; round < 200; ++round)
    {
        const auto length = std::size_t (round < 40 ? 1024 + round : random.nextInt (20000));
        const auto data = randomBytes (random, length);
        const auto expected = referenceCrc16 (data);

        EXPECT_EQ (crc16 (data.data(), length), expected) << "length " << length;

        for (auto path : availablePaths())
            ASSERT_EQ (crc16_paths::update (path, 0, data.data(), length), expected)
                << crc16_paths::pathName (path) << ", length " << length;
    }
}

TEST (Crc16, UpdateContinuesAcrossSplits)
{
    const auto data = std::vector<std::uint8_t> (1000, 0x5a);
    const auto whole = crc16 (data.data(), data.size());

    for (std::size_t split : {std::size_t (0), std::size_t (1), std::size_t (499), std::size_t (1000)})
        EXPECT_EQ (crc16Update (crc16 (data.data(), split), data.data() + split, data.size() - split), whole)
            << "split at " << split;
}

namespace
{
// A second reference, the register form: each byte goes into the register's
// top eight bits and is shifted out with the polynomial 0x1021, starting from
// any register value. It continues a checksum as crc16Update does.
std::uint16_t referenceUpdate (std::uint16_t start, const std::uint8_t* data, std::size_t length)
{
    unsigned int reg = start;

    for (std::size_t i = 0; i < length; ++i)
    {
        reg ^= unsigned (data[i]) << 8;

        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) != 0 ? ((reg << 1) ^ 0x1021u) & 0xffffu : (reg << 1) & 0xffffu;
    }

    return static_cast<std::uint16_t> (reg);
}
} // namespace

// Long data goes through a faster path than short data where the processor
// allows, 64 and then 16 bytes at a time with the rest byte by byte: every
// length around those steps, every start address within 16 bytes, and
// starting values other than 0 must give what the reference gives.
TEST (Crc16, AgreesWithTheRegisterReferenceAcrossLengthsAlignmentsAndStartValues)
{
    juce::Random random (7);
    std::vector<std::uint8_t> data (70000 + 16);

    for (auto& byte : data)
        byte = static_cast<std::uint8_t> (random.nextInt (256));

    std::vector<std::size_t> lengths;

    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back (n);

    for (std::size_t n : {1023u, 1024u, 1025u, 4096u, 65535u, 65536u, 65537u, 70000u})
        lengths.push_back (n);

    const std::uint16_t starts[] = {0x0000, 0xFFFF, 0x1D0F, 0x8000, 0x0001};

    for (auto length : lengths)
    {
        for (std::size_t offset = 0; offset < 16; ++offset)
        {
            for (auto start : starts)
            {
                const auto* p = data.data() + offset;
                ASSERT_EQ (crc16Update (start, p, length), referenceUpdate (start, p, length))
                    << "length " << length << ", offset " << offset << ", start " << start;
            }
        }
    }
}

TEST (Crc16, LongRunsOfZerosAndOnes)
{
    // All-zero data keeps a zero register at zero; the same data after a
    // start value, and all-0xFF data, must still agree with the reference.
    const std::vector<std::uint8_t> zeros (100000, 0x00);
    const std::vector<std::uint8_t> ones (100000, 0xFF);

    EXPECT_EQ (crc16 (zeros.data(), zeros.size()), 0x0000);
    EXPECT_EQ (crc16Update (0x31C3, zeros.data(), zeros.size()),
               referenceUpdate (0x31C3, zeros.data(), zeros.size()));
    EXPECT_EQ (crc16 (ones.data(), ones.size()), referenceUpdate (0, ones.data(), ones.size()));
    EXPECT_EQ (crc16 (ones.data(), ones.size()), referenceCrc16 (ones.data(), ones.size()));
}

TEST (Crc16, EveryPathContinuesAcrossRandomSplits)
{
    juce::Random random (99);

    for (int round = 0; round < 400; ++round)
    {
        const auto length = std::size_t (round < 300 ? round : 300 + random.nextInt (3000));
        const auto offset = std::size_t (random.nextInt (16));
        auto buffer = randomBytes (random, length + offset);
        const auto* data = buffer.data() + offset;
        const auto expected = referenceCrc16 (data, length);

        // Up to four pieces, cut at random points (empty pieces included).
        std::vector<std::size_t> cuts{0, length};

        for (int i = random.nextInt (4); i > 0; --i)
            cuts.push_back (std::size_t (random.nextInt (int (length) + 1)));

        std::sort (cuts.begin(), cuts.end());

        for (auto path : availablePaths())
        {
            std::uint16_t crc = 0;

            for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
                crc = crc16_paths::update (path, crc, data + cuts[i], cuts[i + 1] - cuts[i]);

            ASSERT_EQ (crc, expected) << crc16_paths::pathName (path) << ", length " << length << ", offset "
                                      << offset << ", " << cuts.size() - 1 << " pieces";
        }

        // The public pair, split the same way.
        std::uint16_t crc = 0;

        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            crc = crc16Update (crc, data + cuts[i], cuts[i + 1] - cuts[i]);

        ASSERT_EQ (crc, expected) << "crc16Update, length " << length;
    }
}

TEST (Crc16, PublicFunctionsUseTheFastestAvailablePath)
{
    const auto expected = crc16_paths::pathAvailable (Path::clmul) ? Path::clmul : Path::slicing;
    EXPECT_EQ (crc16_paths::chosenPath(), expected) << crc16_paths::pathName (crc16_paths::chosenPath());

#if defined(__x86_64__)
    // Every x86-64 CPU this program meets in practice has carry-less multiplication;
    // say so in the log when the folding path could not be tested here.
    if (!crc16_paths::pathAvailable (Path::clmul))
        std::cout << "note: this CPU has no PCLMULQDQ/SSSE3; the folding path was not tested\n";
#else
    EXPECT_FALSE (crc16_paths::pathAvailable (Path::clmul));
#endif
}

TEST (Crc16, FoldingConstantsFollowFromThePolynomial)
{
    const auto& c = crc16_paths::foldingConstants;
    const std::uint64_t polynomial = 0x11021; // x^16 + x^12 + x^5 + 1

    EXPECT_EQ (c.polynomial, polynomial);
    EXPECT_EQ (c.xPow1024, xPowerMod (1024, polynomial));
    EXPECT_EQ (c.xPow1088, xPowerMod (1088, polynomial));
    EXPECT_EQ (c.xPow128, xPowerMod (128, polynomial));
    EXPECT_EQ (c.xPow192, xPowerMod (192, polynomial));
    EXPECT_EQ (c.xPow64, xPowerMod (64, polynomial));
    EXPECT_EQ (c.xPow80, xPowerMod (80, polynomial));

    // x^k mod P by repeated multiplication agrees with square-and-multiply
    // through the carry-less product: x^(a+b) = (x^a mod P)·(x^b mod P) mod P.
    const auto reduce = [polynomial] (Poly128 product)
    {
        // The products here are under 32 bits; reduce them bit by bit.
        EXPECT_EQ (product.high, 0u);
        auto r = product.low;

        for (int bit = 63; bit >= 16; --bit)
            if (((r >> bit) & 1u) != 0)
                r ^= polynomial << (bit - 16);

        return r;
    };
    EXPECT_EQ (reduce (carrylessMultiply (c.xPow1024, c.xPow64)), c.xPow1088);
    EXPECT_EQ (reduce (carrylessMultiply (c.xPow128, c.xPow64)), c.xPow192);
    EXPECT_EQ (reduce (carrylessMultiply (c.xPow64, c.xPow64)), c.xPow128);
    EXPECT_EQ (reduce (carrylessMultiply (xPowerMod (16, polynomial), c.xPow64)), c.xPow80);

    // Barrett: mu = floor(x^64 / P), of degree 48, and mu·P = x^64 + (x^64 mod P).
    const auto [mu, remainder] = divideXPow64 (polynomial);
    EXPECT_EQ (c.barrettMu, mu);
    EXPECT_EQ (degreeOf (mu), 48);
    EXPECT_EQ (remainder, c.xPow64);

    const auto muTimesP = carrylessMultiply (c.barrettMu, polynomial);
    EXPECT_EQ (muTimesP.high, 1u); // x^64
    EXPECT_EQ (muTimesP.low, remainder);
}
