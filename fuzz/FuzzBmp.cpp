// Fuzzing entry point for the BMP decoder of the image loader. Besides never
// reading outside the bytes, a decode must agree with the header: the decoder
// accepts exactly the data whose header and length describe a 24- or 32-bit
// image it handles, the decoded size and depth are the header's, every pixel
// row is the stored row it comes from (rows are stored bottom-up, each padded
// to four bytes), and the decoded pixels written out again as a plain BMP
// decode to the same pixels.

#include "FuzzCheck.h"
#include "lang/BmpDecoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::int64_t readSigned32 (const std::uint8_t* p)
{
    const std::uint32_t value = std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 |
                                std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;
    return value >= 0x80000000u ? std::int64_t (value) - 0x100000000 : std::int64_t (value);
}

void put (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + std::size_t (i)] = std::uint8_t (value >> (8 * i));
}

/** A plain BMP of the pixels: the 54-byte header, then the rows bottom-up, each
    padded with zeros to a multiple of four bytes. */
std::vector<std::uint8_t> writeBmp (const BmpPixels& pixels)
{
    const std::size_t stride = (pixels.rowBytes() + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes (54 + stride * std::size_t (pixels.height), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put (bytes, 2, std::uint32_t (bytes.size()), 4);
    put (bytes, 10, 54, 4);
    put (bytes, 14, 40, 4);
    put (bytes, 18, std::uint32_t (pixels.width), 4);
    put (bytes, 22, std::uint32_t (pixels.height), 4);
    put (bytes, 26, 1, 2);
    put (bytes, 28, std::uint32_t (pixels.bytesPerPixel * 8), 2);

    for (int y = 0; y < pixels.height; ++y)
        std::memcpy (bytes.data() + 54 + std::size_t (pixels.height - 1 - y) * stride, pixels.row (y),
                     pixels.rowBytes());

    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 24)
        return 0;

    // An exact-size copy, so that the address sanitizer sees any read past the end.
    const std::vector<std::uint8_t> input (data, data + size);
    const auto decoded = decodeBmpPixels (input.data(), int (size));

    // The header as the format defines it, read here on its own.
    bool decodable = size >= 54 && input[0] == 'B' && input[1] == 'M';
    std::int64_t width = 0, height = 0, bits = 0, stride = 0;

    if (decodable)
    {
        width = readSigned32 (input.data() + 18);
        height = readSigned32 (input.data() + 22);
        bits = input[28] | input[29] << 8;
        stride = (width * (bits / 8) + 3) / 4 * 4;
        decodable = (bits == 24 || bits == 32) && width >= 1 && width <= 16384 && height >= 1 &&
                    height <= 16384 && std::int64_t (size) - 54 >= stride * height;
    }

    fuzzRequire (decoded.isValid() == decodable, "the decoder accepts exactly the BMPs it handles");

    if (!decoded.isValid())
    {
        fuzzRequire (decoded.width == 0 && decoded.height == 0 && decoded.rows.empty(),
                     "a rejected BMP gives no pixels");
        return 0;
    }

    fuzzRequire (decoded.width == width && decoded.height == height, "the decoded size is the header's");
    fuzzRequire (decoded.bytesPerPixel * 8 == bits, "the decoded depth is the header's");
    fuzzRequire (decoded.rows.size() == std::size_t (width * height * (bits / 8)),
                 "the pixels hold width x height pixels");

    for (std::int64_t y = 0; y < height; ++y)
    {
        const auto* stored = input.data() + 54 + (height - 1 - y) * stride;
        fuzzRequire (std::memcmp (decoded.row (int (y)), stored, decoded.rowBytes()) == 0,
                     "each decoded row is the stored row, bottom-up");
    }

    const auto written = writeBmp (decoded);
    const auto again = decodeBmpPixels (written.data(), int (written.size()));
    fuzzRequire (again.width == decoded.width && again.height == decoded.height &&
                     again.bytesPerPixel == decoded.bytesPerPixel && again.rows == decoded.rows,
                 "decoded pixels written as a BMP decode to the same pixels");

    return 0;
}
