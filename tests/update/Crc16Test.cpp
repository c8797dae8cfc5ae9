#include "update/Crc16.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace
{
// The reference form, bit by bit: a register of 25 bits, each byte ORed into
// the low 8 bits and shifted through with the polynomial 0x11021 << 8, then
// 16 more shifts with no byte; the checksum is bits 8 to 23. The production
// code is table-driven and must agree with it everywhere.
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
} // namespace

TEST (Crc16, PublishedCheckValueAndEmptyData)
{
    const char* check = "123456789";
    EXPECT_EQ (crc16 (check, 9), 0x31C3);
    EXPECT_EQ (referenceCrc16 (reinterpret_cast<const std::uint8_t*> (check), 9), 0x31C3);
    EXPECT_EQ (crc16 (nullptr, 0), 0x0000);
}

TEST (Crc16, AgreesWithTheBitwiseReferenceOnRandomData)
{
    juce::Random random (20261212);

    for (int round = 0; round < 500; ++round)
    {
        // Lengths from 0 up, with some long runs, and byte values with
        // runs of 0x00 and 0xFF that stress the register's top bits.
        const auto length = std::size_t (round < 64 ? round : random.nextInt (5000));
        std::vector<std::uint8_t> data (length);

        for (auto& byte : data)
            byte = static_cast<std::uint8_t> (random.nextInt (4) == 0 ? (random.nextBool() ? 0xff : 0x00)
                                                                      : random.nextInt (256));

        ASSERT_EQ (crc16 (data.data(), length), referenceCrc16 (data.data(), length)) << "length " << length;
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
