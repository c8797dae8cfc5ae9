/*
 * Keeps one decoded image per embedded resource in a lazily created single instance. The
 * constructor decodes every index through loadImage, which tries JUCE's image cache and falls back
 * to decodeBmp, and getImage hands out pointers into that fixed array.
 */
#include "lang/ImageLoader.h"

#include "lang/BmpDecoder.h"

#include <cstring>

ImageLoader* ImageLoader::instance = nullptr;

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
    // Deleting a null instance does nothing, so repeated calls are harmless; clearing the pointer
    // lets getInstance build and decode anew.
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
    const auto bmp = decodeBmpPixels (data, size);

    if (!bmp.isValid())
        return {};

    juce::Image image (bmp.bytesPerPixel == 3 ? juce::Image::RGB : juce::Image::ARGB, bmp.width, bmp.height,
                       true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    // BMP stores blue, green, red (and alpha), which is the image's own pixel layout.
    jassert (pixels.pixelStride == bmp.bytesPerPixel);

    // Rows are copied one line at a time because the image's line stride may differ from rowBytes;
    // decodeBmpPixels already put them top-down.
    for (int y = 0; y < bmp.height; ++y)
        std::memcpy (pixels.getLinePointer (y), bmp.row (y), bmp.rowBytes());

    return image;
}
