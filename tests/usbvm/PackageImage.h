// The update package file as the device side reads it, and the output
// reports a host sends for it in an update that succeeds.

#pragma once

#include "Bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace usbvm
{
struct PackageImage
{
    struct Section
    {
        bool marked = false;
        std::vector<std::uint8_t> data;
        std::uint16_t crc = 0; // as stored after the data
    };

    unsigned version = 0; // the three digits, 110 for 1.10
    std::array<Section, 10> sections;
};

// Reads a package from its bytes. On failure returns false and says in error
// what is wrong and where.
bool readPackage (const std::vector<std::uint8_t>& file, PackageImage& package, std::string& error);

// Reads a file whole; false with error when it cannot be opened or read.
bool readFile (const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Header, then for each marked section in order its start and data reports,
// then the first status report.
std::vector<Report> hostReports (const PackageImage& package);

// How a record (hex lines) compares with the expected reports: matches when
// its first lines are the expected ones and every later line is a status report.
struct RecordComparison
{
    bool matches = false;
    std::size_t line = 0; // 1-based, the first line that differs
    std::string expected; // what that line should be (past the expected ones: a status report)
    std::string recorded; // what it is ("" past the record's end)
};

RecordComparison compareRecord (const std::vector<std::string>& record, const std::vector<Report>& expected);
} // namespace usbvm
