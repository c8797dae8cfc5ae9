#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** What the decoder reads of the BMP layout: a 54-byte header (file header and
    BITMAPINFOHEADER) with the pixels right after it, rows bottom-up, each padded
    to a multiple of four bytes. */
namespace BmpFormat
{
constexpr int headerSize = 54;
constexpr int widthOffset = 18;        // signed 32-bit little-endian
constexpr int heightOffset = 22;       // signed 32-bit little-endian; negative (top-down) is not handled
constexpr int bitsPerPixelOffset = 28; // 16-bit little-endian: 24 or 32
constexpr int maxDimension = 16384;
} // namespace BmpFormat

/** The pixels of a decoded BMP: rows from the top row down, each width ×
    bytesPerPixel bytes with no padding, a pixel as blue, green, red (and alpha
    for 32 bits), as the file stores it. */
struct BmpPixels
{
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0; // 3 or 4; 0 when nothing was decoded
    std::vector<std::uint8_t> rows;

    bool isValid() const noexcept { return bytesPerPixel != 0; }

    /** Bytes of one row without padding. */
    std::size_t rowBytes() const noexcept { return std::size_t (width) * std::size_t (bytesPerPixel); }

    /** The first byte of row y, counted from the top (0 .. height - 1). */
    const std::uint8_t* row (int y) const noexcept { return rows.data() + std::size_t (y) * rowBytes(); }
};

/** Decodes an uncompressed bottom-up BMP with 24 or 32 bits per pixel whose
    pixels start at byte 54. Gives invalid pixels for any other data, including
    data too short for its header or its rows, a zero or negative width or
    height, or dimensions beyond BmpFormat::maxDimension. Never reads outside
    data[0 .. size - 1]. Needs no graphics module, so that the display-free
    library (and its fuzzing entry point) can hold it. */
BmpPixels decodeBmpPixels (const unsigned char* data, int size);
