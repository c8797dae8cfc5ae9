/*
 * Tests ImageLoader in two ways. The first goes through the singleton, whose warning image must
 * have a fixed size, alpha and sample colours, come back as the same pointer on repeated calls,
 * and match pixel for pixel after the instance is recreated. The second calls decodeBmp directly
 * on BMP bytes built here. makeBmp writes a minimal header in front of raw rows, and decode hands
 * the bytes over in an exact-size copy. This lets the reject cases show that bad sizes or cut data
 * give an invalid image.
 */
#include "lang/ImageLoader.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Deleting the singleton before and after each test gives every test a fresh loader.
class ImageLoaderInstance : public ::testing::Test
{
protected:
    void SetUp() override { ImageLoader::deleteInstance(); }
    void TearDown() override { ImageLoader::deleteInstance(); }
};

// Writes value little-endian, lowest byte first, so 54 becomes 36 00 00 00. There is no bounds
// check, so at + 4 must not exceed the vector's size.
void put32 (std::vector<unsigned char>& bytes, size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t (i)] = static_cast<unsigned char> ((std::uint32_t (value) >> (8 * i)) & 0xff);
}

/** A BMP header (54 bytes) followed by the given pixel rows, stored as given. */
std::vector<unsigned char> makeBmp (std::int32_t width, std::int32_t height, int bitsPerPixel,
                                    const std::vector<unsigned char>& rows)
{
    // Fields set below: signature at 0, file size at 2, pixel offset 54 at 10, info header size 40
    // at 14, width and height at 18 and 22, one plane at 26 and bit depth at 28. Everything else,
    // compression included, stays zero.
    std::vector<unsigned char> bytes (54 + rows.size(), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32 (bytes, 2, std::int32_t (54 + rows.size()));
    put32 (bytes, 10, 54);
    put32 (bytes, 14, 40);
    put32 (bytes, 18, width);
    put32 (bytes, 22, height);
    bytes[26] = 1;
    bytes[28] = static_cast<unsigned char> (bitsPerPixel);
    for (size_t i = 0; i < rows.size(); ++i)
        bytes[54 + i] = rows[i];

    return bytes;
}

juce::Image decode (const std::vector<unsigned char>& bytes)
{
    // An exact-size copy, so that AddressSanitizer sees any read past the end.
    std::vector<unsigned char> exact (bytes);
    return ImageLoader::decodeBmp (exact.data(), int (exact.size()));
}

// A 3 x 2 image, 24 bits: rows of 9 bytes padded to 12, bottom row first.
const std::vector<unsigned char> rows3x2 = {
    // bottom row: blue, green, red
    0x10,
    0x20,
    0x30,
    0x11,
    0x21,
    0x31,
    0x12,
    0x22,
    0x32,
    0,
    0,
    0,
    // top row
    0xa0,
    0xb0,
    0xc0,
    0xa1,
    0xb1,
    0xc1,
    0xa2,
    0xb2,
    0xc2,
    0,
    0,
    0,
};
} // namespace

TEST_F (ImageLoaderInstance, WarningImageIs56By55WithAlpha)
{
    auto* loader = ImageLoader::getInstance();
    auto* image = loader->getImage (imgWarning);
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->getWidth(), 56);
    EXPECT_EQ (image->getHeight(), 55);
    EXPECT_TRUE (image->hasAlphaChannel());

    // Transparent outside the triangle, opaque yellow inside, black in the mark.
    EXPECT_EQ (image->getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image->getPixelAt (55, 0).getAlpha(), 0);
    const auto face = image->getPixelAt (18, 44);
    EXPECT_EQ (face.getAlpha(), 255);
    EXPECT_NEAR (face.getRed(), 225, 2);
    EXPECT_NEAR (face.getGreen(), 208, 2);
    EXPECT_NEAR (face.getBlue(), 64, 2);
    EXPECT_EQ (image->getPixelAt (28, 43), juce::Colours::black);

    // A repeated call must return the very same pointer.
    EXPECT_EQ (loader->getImage (imgWarning), image);
    // Only imgWarning is expected; both 1 and -1 must give null.
    EXPECT_EQ (loader->getImage (1), nullptr);
    EXPECT_EQ (loader->getImage (-1), nullptr);
}

TEST_F (ImageLoaderInstance, RecreatedInstanceGivesTheSameImage)
{
    // It is held as a juce::Image value, not as a pointer into the loader, so it can still be read
    // after deleteInstance.
    const juce::Image first = *ImageLoader::getInstance()->getImage (imgWarning);
    ImageLoader::deleteInstance();
    auto* second = ImageLoader::getInstance()->getImage (imgWarning);
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (second->getBounds(), first.getBounds());

    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ (second->getPixelAt (x, y), first.getPixelAt (x, y)) << x << "," << y;
}

TEST (ImageLoaderBmp, Decodes24BitRowsBottomUpWithPaddedStride)
{
    // The stride is 3 pixels times 3 bytes, 9, rounded up to a multiple of 4, which gives 12. So
    // the second stored row starts at byte 12 of rows3x2.
    const auto image = decode (makeBmp (3, 2, 24, rows3x2));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 2);
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);

    // The top row holds the second stored row.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xc0, 0xb0, 0xa0));
    EXPECT_EQ (image.getPixelAt (2, 0), juce::Colour (0xc2, 0xb2, 0xa2));
    // Bytes are stored blue, green, red, so the stored 10 20 30 reads back as Colour (0x30, 0x20,
    // 0x10).
    EXPECT_EQ (image.getPixelAt (0, 1), juce::Colour (0x30, 0x20, 0x10));
    EXPECT_EQ (image.getPixelAt (2, 1), juce::Colour (0x32, 0x22, 0x12));
}

TEST (ImageLoaderBmp, Decodes32BitWithAlpha)
{
    // Each pixel is stored blue, green, red, alpha. The first stored pixel, 00 00 ff ff, is red
    // and lands in the bottom row (y = 1); the second, ff 00 00 ff, is blue and lands at y = 0.
    const auto image = decode (makeBmp (1, 2, 32, {0, 0, 0xff, 0xff, 0xff, 0, 0, 0xff}));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (0, 1), juce::Colours::red);
}

TEST (ImageLoaderBmp, RejectsWhatItCannotDecode)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };

    auto wrongSignature = makeBmp (3, 2, 24, rows3x2);
    wrongSignature[1] = 'A';
    const auto valid = makeBmp (3, 2, 24, rows3x2);

    // The valid file is 54 + 24 bytes. Dropping its last byte leaves the top row one padding byte
    // short, and even that must be refused. For the huge width, 0x40000000 pixels of 4 bytes is
    // 2^32 bytes per row, which does not fit in 32 bits.
    const Case cases[] = {
        {"8 bits per pixel", makeBmp (3, 2, 8, rows3x2)},
        {"zero width", makeBmp (0, 2, 24, rows3x2)},
        {"zero height", makeBmp (3, 0, 24, rows3x2)},
        {"negative height", makeBmp (3, -2, 24, rows3x2)},
        {"negative width", makeBmp (-3, 2, 24, rows3x2)},
        {"wrong signature", wrongSignature},
        {"shorter than the header", std::vector<unsigned char> (valid.begin(), valid.begin() + 53)},
        {"last row short by a padding byte", std::vector<unsigned char> (valid.begin(), valid.end() - 1)},
        {"rows for a huge height", makeBmp (3, 0x7fffffff, 24, rows3x2)},
        {"huge width", makeBmp (0x40000000, 1, 32, rows3x2)},
        {"empty", {}},
    };

    for (const auto& c : cases)
        EXPECT_FALSE (decode (c.bytes).isValid()) << c.what;

    // A null pointer with a nonzero size must also give an invalid image.
    EXPECT_FALSE (ImageLoader::decodeBmp (nullptr, 100).isValid());
}
