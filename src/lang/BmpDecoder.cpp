/*
 * Turns raw BMP bytes into top-down, unpadded pixel rows. The header fields are read as
 * little-endian integers and checked, and only then are the stored rows copied out in reverse
 * order.
 */
#include "lang/BmpDecoder.h"

#include <cstring>

namespace
{
std::int32_t readInt32 (const unsigned char* p) noexcept
{
    // The bytes are combined one by one, so the value is little-endian on any host; the signed
    // cast lets a top-down height read as negative.
    const auto value = std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) |
                       (std::uint32_t (p[3]) << 24);
    return static_cast<std::int32_t> (value);
}

int readUInt16 (const unsigned char* p) noexcept
{
    return int (p[0]) | (int (p[1]) << 8);
}
} // namespace

BmpPixels decodeBmpPixels (const unsigned char* data, int size)
{
    using namespace BmpFormat;

    if (data == nullptr || size < headerSize || data[0] != 'B' || data[1] != 'M')
        return {};

    const auto width = readInt32 (data + widthOffset);
    const auto height = readInt32 (data + heightOffset);
    const auto bitsPerPixel = readUInt16 (data + bitsPerPixelOffset);

    // Negative sizes (top-down rows) and absurd ones are not handled.
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0 || width > maxDimension ||
        height > maxDimension)
        return {};

    const int bytesPerPixel = bitsPerPixel / 8;
    const std::int64_t rowBytes = std::int64_t (bytesPerPixel) * width;
    // Each stored row is rounded up to a multiple of four bytes: 24 bits at width 5 is 15 bytes,
    // with a stride of 16.
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t (3);

    // Checked before anything is allocated, so the pixels never take more
    // memory than the data that holds them.
    if (std::int64_t (size) - headerSize < stride * height)
        return {};

    BmpPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.bytesPerPixel = bytesPerPixel;
    pixels.rows.resize (pixels.rowBytes() * std::size_t (height));

    for (int y = 0; y < height; ++y)
    {
        // Stored rows run bottom-up, so output row y comes from stored row height - 1 - y; with
        // height 3, row 0 is the third stored row. The padding after each row is never copied.
        const unsigned char* stored = data + headerSize + std::int64_t (height - 1 - y) * stride;
        std::memcpy (pixels.rows.data() + std::size_t (y) * pixels.rowBytes(), stored, pixels.rowBytes());
    }

    return pixels;
}
