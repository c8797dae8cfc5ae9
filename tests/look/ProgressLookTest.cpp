// The progress bar's look, drawn into images with no display.

#include "look/ProgressLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour background (0xff080808);

struct ProgressFixture : public ::testing::Test
{
    ProgressFixture() { bar.setColour (juce::ProgressBar::backgroundColourId, background); }

    juce::Image draw (int width, int height, double progress, const juce::String& text = {})
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        look.drawProgressBar (g, bar, width, height, progress, text);
        return image;
    }

    // The columns of the middle row that are not background colour.
    static juce::Range<int> fillColumns (const juce::Image& image)
    {
        const int y = image.getHeight() / 2;
        int first = -1, last = -1;

        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != background)
            {
                first = first < 0 ? x : first;
                last = x;
            }

        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    double value = 0.0;
    juce::ProgressBar bar{value};
    ProgressLookAndFeel look;
};
} // namespace

TEST_F (ProgressFixture, FillGrowsFromTheLeftInsideATwoPixelFrame)
{
    struct Case
    {
        double progress;
        juce::Range<int> columns; // empty: background only
    } cases[] = {
        {0.0, {}}, {-1.0, {}}, {0.5, {2, 150}}, {1.0, {2, 298}}, {1.7, {2, 298}}, {std::nan (""), {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.progress);
        const auto image = draw (300, 20, c.progress);
        EXPECT_EQ (fillColumns (image), c.columns);

        // Two rows of frame at the top and bottom, and two columns at the left.
        for (int x = 0; x < 300; x += 37)
        {
            EXPECT_EQ (image.getPixelAt (x, 0), background);
            EXPECT_EQ (image.getPixelAt (x, 1), background);
            EXPECT_EQ (image.getPixelAt (x, 18), background);
            EXPECT_EQ (image.getPixelAt (x, 19), background);
        }

        EXPECT_EQ (image.getPixelAt (1, 10), background);
    }
}

// The fill is shaded straight down: light grey at the top, darker in the
// middle, and the end colour from y = height - 4 down.
TEST_F (ProgressFixture, FillIsShadedFromTopToBottom)
{
    const auto image = draw (300, 40, 1.0);

    auto grey = [&] (int y) { return int (image.getPixelAt (100, y).getRed()); };
    EXPECT_NEAR (grey (2), 0xa7, 3);
    EXPECT_NEAR (grey (19), 0x64, 3);
    EXPECT_NEAR (grey (36), 0x6c, 2);
    EXPECT_EQ (image.getPixelAt (100, 2), image.getPixelAt (250, 2)); // no horizontal change
}

// The text is white, centred over the whole bar, 0.8 of its height high:
// the same as drawing it with that height by hand, and not as a different
// height would draw it.
TEST_F (ProgressFixture, TextIsWhiteAndFourFifthsOfTheBarHigh)
{
    const auto drawn = draw (200, 20, -1.0, "50%");

    auto expected = [] (float height)
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (height, juce::Font::plain));
        g.drawText ("50%", 0, 0, 200, 20, juce::Justification::centred, false);
        return image;
    };

    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    EXPECT_TRUE (same (drawn, expected (16.0f)));
    EXPECT_FALSE (same (drawn, expected (14.0f)));
    EXPECT_FALSE (same (draw (200, 20, -1.0), drawn)); // an empty text draws none
}
