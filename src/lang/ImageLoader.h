#pragma once

#include "lang/BmpDecoder.h"
#include "resources/EmbeddedResources.h"

#include <juce_graphics/juce_graphics.h>

/** Decodes the images compiled into the program once and hands them out by index.

    A process-wide single instance, used only on the message thread. Decoding goes
    through JUCE's image cache (PNG, JPEG, GIF); data that JUCE cannot decode is
    tried as an uncompressed 24- or 32-bit BMP.
*/
class ImageLoader
{
public:
    virtual ~ImageLoader();

    /** The single instance; the first call creates it and decodes every image. */
    static ImageLoader* getInstance();

    /** Destroys the instance if there is one; a later getInstance decodes anew. */
    static void deleteInstance();

    /** The image of an index (imgWarning), or null for an index out of range or an
        image that could not be decoded. The pointer stays valid and the same until
        deleteInstance. */
    juce::Image* getImage (int index) noexcept;

    /** Decodes the resource of an index into out; out stays invalid if nothing can
        decode it. */
    void loadImage (int index, juce::Image& out);

    /** Decodes an uncompressed bottom-up BMP with 24 or 32 bits per pixel whose
        pixels start at byte 54 (decodeBmpPixels) into an RGB or ARGB image.
        Returns an invalid image for any other data, including data too short for
        its header or its rows, a zero or negative width or height, or dimensions
        beyond maxBmpDimension. Never reads outside data[0 .. size - 1]. */
    static juce::Image decodeBmp (const unsigned char* data, int size);

    static constexpr int bmpHeaderSize = BmpFormat::headerSize;
    static constexpr int maxBmpDimension = BmpFormat::maxDimension;

private:
    ImageLoader();

    // JUCE 7 images are reference-counted values: holding one per index keeps the
    // decoded image alive for as long as the instance lives.
    juce::Image images[numImages];

    static ImageLoader* instance;

    JUCE_DECLARE_NON_COPYABLE (ImageLoader)
};
