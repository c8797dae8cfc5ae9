// A small package built byte by byte, and the output reports a host sends
// for it, written out.

#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace usbvm::test
{
inline std::vector<std::uint8_t> bytesOf (const std::string& text)
{
    return std::vector<std::uint8_t> (text.begin(), text.end());
}

// Version 110; section 1 marked with "abc", section 2 unmarked with "xy",
// sections 3..9 empty, section 10 marked with the 63 bytes 0x00..0x3e.
// Section 10's data starts at 419, its CRC at 482; the file is 484 bytes.
inline std::vector<std::uint8_t> handPackage()
{
    std::string file (std::string ("2CH_MIXER_UP.upd\0\0\0\0"
                                   "110\0\0\0\0\0\0\0\0\0\0\0\0\0",
                                   36));
    file += std::string ("2CHMXR000000001Y0000000000000000\x03\0\0\0", 36) + "abc" + "\xd6\x9d";
    file += std::string ("2CHMXR000000002N0000000000000000\x02\0\0\0", 36) + "xy" + "\x4e\x6e";

    for (int k = 3; k <= 9; ++k)
        file += std::string ("2CHMXR00000000xN0000000000000000\0\0\0\0"
                             "\0\0",
                             38);

    file += std::string ("2CHMXR000000010Y0000000000000000\x3f\0\0\0", 36);

    for (char b = 0; b < 0x3f; ++b)
        file.push_back (b);

    file += "\x71\x6f";
    return bytesOf (file);
}

// What a host sends for handPackage(), written out.
inline const std::vector<std::string> handPackageReports = {
    line ("f0 00 06e0 81 030000 d69d 02 020000 4e6e 03 000000 0000 04 000000 0000 05 000000 0000"
          " 06 000000 0000 07 000000 0000 08 000000 0000 09 000000 0000 8a 3f0000 716f"),
    line ("f1 01"),
    line ("f3 01 616263" + std::string (118, 'f')),
    line ("f1 0a"),
    line ("f3 0a 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
          "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d"),
    line ("f3 0a 3e" + std::string (122, 'f')),
    line ("f2"),
};

} // namespace usbvm::test
