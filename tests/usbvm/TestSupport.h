// Shared by the device-side suites: reports written out as hex, the two-section
// update byte for byte, and a scratch folder under TMPDIR.

#pragma once

#include "Bytes.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace usbvm::test
{
// Bytes from hex digits; spaces are only there for reading.
inline std::vector<std::uint8_t> hexBytes (const std::string& text)
{
    std::string digits;

    for (const char c : text)
        if (c != ' ')
            digits.push_back (c);

    if (digits.size() % 2 != 0)
        throw std::invalid_argument ("odd number of hex digits: " + text);

    std::vector<std::uint8_t> bytes;

    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back (static_cast<std::uint8_t> (std::stoul (digits.substr (i, 2), nullptr, 16)));

    return bytes;
}

// A 64-byte report from its leading bytes; the rest are zero.
inline Report report (const std::string& text)
{
    const auto bytes = hexBytes (text);

    if (bytes.size() > reportSize)
        throw std::invalid_argument ("more than 64 bytes: " + text);

    Report result{};
    std::copy (bytes.begin(), bytes.end(), result.begin());
    return result;
}

// Lowercase hex of a report, all 64 bytes, as a record line holds it.
inline std::string line (const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string result;

    for (const auto b : report (text))
    {
        result.push_back (digits[b >> 4]);
        result.push_back (digits[b & 0x0F]);
    }

    return result;
}

// An update of version 110 with sections 1 (100 bytes: 0x00..0x63) and 2
// (62 bytes: 0xc0..0xfd) marked, the other eight empty; the host's reports
// and the mixer's answers in order.
namespace twoSections
{
// clang-format off
inline const std::string header =
    "f0 00 06e0"
    " 81 640000 9e02"  // section 1, marked, 100 bytes, CRC-16 0x029e
    " 82 3e0000 ae17"  // section 2, marked, 62 bytes, CRC-16 0x17ae
    " 03 000000 0000 04 000000 0000 05 000000 0000 06 000000 0000"
    " 07 000000 0000 08 000000 0000 09 000000 0000 0a 000000 0000";
inline const std::string start1 = "f1 01";
inline const std::string data1a =
    "f3 01 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d";
inline const std::string data1b =
    "f3 01 3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60616263"
    " ffffffffffffffffffffffffffffffffffffffffffffffff";
inline const std::string start2 = "f1 02";
inline const std::string data2 =
    "f3 02 c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfd";
inline const std::string status = "f2";
// clang-format on

// What the mixer answers each of them with: code, then the percentage
// (38 % after 62 of 162 bytes, 61 % after 100).
inline const std::vector<std::pair<std::string, std::string>> exchange = {
    {header, "f8 00"}, {start1, "f9 00"}, {data1a, "f9 26"}, {data1b, "fb 3d"}, {start2, "f9 3d"},
    {data2, "fb 64"},  {status, "f7 28"}, {status, "f7 50"}, {status, "fc 64"},
};
} // namespace twoSections

// A folder of its own under TMPDIR (or /tmp), removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern =
            std::string (base != nullptr && *base != '\0' ? base : "/tmp") + "/ktrq4-usbvm-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a folder from " + pattern);

        folder = pattern;
    }

    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    std::string path (const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

inline std::string readText (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> readLines (const std::string& path)
{
    std::ifstream stream (path);
    std::vector<std::string> lines;

    for (std::string text; std::getline (stream, text);)
        lines.push_back (text);

    return lines;
}

inline void writeBytes (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
}
} // namespace usbvm::test
