#include "lang/ImageLoader.h"

#include <cstring>
#include <memory>

ImageLoader* ImageLoader::instance = nullptr;

namespace
{
std::int32_t readInt32 (const unsigned char* p) noexcept
{
    const auto value = std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) |
                       (std::uint32_t (p[3]) << 24);
    return static_cast<std::int32_t> (value);
}

int readUInt16 (const unsigned char* p) noexcept
{
    return int (p[0]) | (int (p[1]) << 8);
}
} // namespace

ImageLoader::ImageLoader()
{
    for (int i = 0; i < numImages; ++i)
        loadImage (i, images[i]);
}

ImageLoader::~ImageLoader() = default;

ImageLoader* ImageLoader::getInstance()
{
    if (instance == nullptr)
        instance = new ImageLoader();

    return instance;
}

void ImageLoader::deleteInstance()
{
    delete instance;
    instance = nullptr;
}

juce::Image* ImageLoader::getImage (int index) noexcept
{
    if (index < 0 || index >= numImages || !images[index].isValid())
        return nullptr;

    return &images[index];
}

void ImageLoader::loadImage (int index, juce::Image& out)
{
    if (index < 0 || index >= numImages)
        return;

    const auto& resource = imageResourceTable[index];
    out = juce::ImageCache::getFromMemory (resource.data, resource.size);

    if (!out.isValid())
        out = decodeBmp (resource.data, resource.size);
}

juce::Image ImageLoader::decodeBmp (const unsigned char* data, int size)
{
    if (data == nullptr || size < bmpHeaderSize || data[0] != 'B' || data[1] != 'M')
        return {};

    const auto width = readInt32 (data + 18);
    const auto height = readInt32 (data + 22);
    const auto bitsPerPixel = readUInt16 (data + 28);

    // Negative sizes (top-down rows) and absurd ones are not handled.
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0 || width > maxBmpDimension ||
        height > maxBmpDimension)
        return {};

    const int bytesPerPixel = bitsPerPixel / 8;
    const std::int64_t rowBytes = std::int64_t (bytesPerPixel) * width;
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t (3);

    if (std::int64_t (size) - bmpHeaderSize < stride * height)
        return {};

    juce::Image image (bytesPerPixel == 3 ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    // BMP stores blue, green, red (and alpha), which is the image's own pixel layout.
    jassert (pixels.pixelStride == bytesPerPixel);

    for (int y = 0; y < height; ++y)
    {
        const unsigned char* row = data + bmpHeaderSize + std::int64_t (y) * stride;
        std::memcpy (pixels.getLinePointer (height - 1 - y), row, size_t (rowBytes));
    }

    return image;
}
