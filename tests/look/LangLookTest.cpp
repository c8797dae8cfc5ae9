// The language list's rows, drawn into images with no display, with the
// program's base look installed as the default so that fonts resolve as in
// the program.

#include "lang/TxtLoader.h"
#include "look/AppLookAndFeel.h"
#include "look/LangLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour highlight (0xff000040);

class LangRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&base);
        TxtLoader::deleteInstance();
        loader = TxtLoader::getInstance();
    }

    void TearDown() override
    {
        TxtLoader::deleteInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Image drawRow (const juce::String& text, int width, int height, bool highlighted = false,
                         bool active = true, bool separator = false, bool ticked = false)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, {0, 0, width, height}, separator, active, highlighted, ticked, false, text,
                                {}, nullptr, nullptr);
        return image;
    }

    // Leftmost and rightmost columns with dark ink (text drawn in black).
    static juce::Range<int> inkColumns (const juce::Image& image, int fromX = 0)
    {
        int first = -1, last = -1;

        for (int x = fromX; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }

        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    AppLookAndFeel base;
    LangLookAndFeel look;
    TxtLoader* loader = nullptr;
};
} // namespace

// A language's name is drawn in the font its language's texts name, at the
// size and style it is given; any other text keeps the font it is given.
TEST_F (LangRows, LanguageNamesTakeTheirLanguagesFont)
{
    struct Case
    {
        juce::String text;
        juce::String fontName;
    } cases[] = {
        {loader->getLanguageName (langEnglish), "Arial"},
        {loader->getLanguageName (langEnglish).toUpperCase(), "Arial"},
        {loader->getLanguageName (langRussian), "Arial"},
        {loader->getLanguageName (langSimplifiedChinese), "Microsoft YaHei"},
        {loader->getLanguageName (langTraditionalChinese), "Microsoft YaHei"},
        {loader->getLanguageName (langKorean), "Malgun Gothic"},
        {loader->getLanguageName (langJapanese), "MS UI Gothic"},
        {"Not a language", "Menu Face"},
        {"", "Menu Face"},
    };

    const juce::Font given ("Menu Face", 15.0f, juce::Font::bold);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto font = LangLookAndFeel::fontForText (c.text, given);
        EXPECT_EQ (font.getTypefaceName(), c.fontName);
        EXPECT_EQ (font.getHeight(), 15.0f);
        EXPECT_TRUE (font.isBold());
    }

    // A separator draws its two lines.
    const auto separator = drawRow ("English", 200, 20, false, true, true);
    EXPECT_GT (separator.getPixelAt (100, 10).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (100, 5).getAlpha(), 0);
}

// Every language's name is legible in its row: ink in the text area, none
// left of the border where the tick goes.
TEST_F (LangRows, EveryLanguageNameDrawsInk)
{
    for (int i = 0; i < numLanguages; ++i)
    {
        SCOPED_TRACE (loader->getLanguageName (i));
        const auto ink = inkColumns (drawRow (loader->getLanguageName (i), 220, 20));
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_GE (ink.getStart(), 25);
        EXPECT_GE (ink.getLength(), 15);
    }
}

// The closed list shows the chosen language's name legibly: the box's label
// draws ink for every language, beyond what the box draws with nothing chosen.
TEST_F (LangRows, ClosedBoxShowsEveryLanguagesName)
{
    juce::ComboBox box;
    box.setLookAndFeel (&look);

    for (int i = 0; i < numLanguages; ++i)
        box.addItem (loader->getLanguageName (i), i + 1);

    box.setSize (220, 20);

    // Dark opaque pixels left of the arrow button, which is as wide as the box is high.
    auto darkPixels = [&box]
    {
        const auto image = box.createComponentSnapshot (box.getLocalBounds());
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth() - image.getHeight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                count += pixel.getAlpha() > 128 && pixel.getBrightness() < 0.5f ? 1 : 0;
            }

        return count;
    };

    const int nothingChosen = darkPixels();

    for (int i = 0; i < numLanguages; ++i)
    {
        SCOPED_TRACE (loader->getLanguageName (i));
        box.setSelectedId (i + 1, juce::dontSendNotification);
        EXPECT_GT (darkPixels(), nothingChosen + 20);
    }

    box.setLookAndFeel (nullptr);
}

// The text starts at (height × 5) / 4: 25 for a row 20 high, 21 for 17. The
// first glyph's side bearing puts its ink a pixel or two further right.
TEST_F (LangRows, TextStartsAtTheLeftBorder)
{
    struct Case
    {
        int height, border;
    } cases[] = {{20, 25}, {17, 21}, {24, 30}};

    for (const auto& c : cases)
    {
        EXPECT_EQ (LangLookAndFeel::leftBorderFor (c.height), c.border);
        const auto ink = inkColumns (drawRow ("Deutsch", 200, c.height));
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_GE (ink.getStart(), c.border) << c.height;
        EXPECT_LE (ink.getStart(), c.border + 2) << c.height;
    }
}

// A tick for the selected row sits in the left border, before the text.
TEST_F (LangRows, TickedRowShowsTheTickInTheBorder)
{
    const auto plain = drawRow ("Deutsch", 200, 20);
    const auto ticked = drawRow ("Deutsch", 200, 20, false, true, false, true);

    EXPECT_TRUE (inkColumns (plain).getStart() >= 25);
    const auto tick = inkColumns (ticked);
    ASSERT_FALSE (tick.isEmpty());
    EXPECT_GE (tick.getStart(), 2);
    EXPECT_LT (tick.getStart(), 21);
}

// The highlight fills the row but a one-pixel margin, in a fixed dark blue,
// and stays opaque on an inactive row, whose text is drawn faint.
TEST_F (LangRows, HighlightLeavesAOnePixelMargin)
{
    for (bool active : {true, false})
    {
        SCOPED_TRACE (active);
        const auto image = drawRow ("", 200, 20, true, active);

        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (199, 19).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (100, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (0, 10).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (1, 1), highlight);
        EXPECT_EQ (image.getPixelAt (198, 18), highlight);
        EXPECT_EQ (image.getPixelAt (100, 10), highlight);
    }

    // Highlighted text is white over the blue; an inactive row's text is faint.
    auto brightest = [] (const juce::Image& image)
    {
        float best = 0.0f;
        for (int x = 25; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };

    EXPECT_GT (brightest (drawRow ("Deutsch", 200, 20, true, true)), 0.9f);

    const auto faint = drawRow ("Deutsch", 200, 20, false, false);
    int maxAlpha = 0;
    for (int x = 25; x < 200; ++x)
        for (int y = 0; y < 20; ++y)
            maxAlpha = juce::jmax (maxAlpha, int (faint.getPixelAt (x, y).getAlpha()));

    EXPECT_GT (maxAlpha, 0);
    EXPECT_LE (maxAlpha, 80); // 0.3 of full
}

// The row font is the menu font, at most height / 1.3 high: a row's capital
// letters stand as tall as the same letters drawn by hand in that font.
TEST_F (LangRows, FontIsHeldToTheRowHeight)
{
    auto inkRows = [] (const juce::Image& image)
    {
        int first = -1, last = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }

        return last - first + 1;
    };

    const float menuFontHeight = look.LangLookAndFeel::getPopupMenuFont().getHeight();

    for (int height : {13, 20, 40})
    {
        SCOPED_TRACE (height);
        const auto row = drawRow ("HHH", 200, height);

        juce::Image expected (juce::Image::ARGB, 200, height, true);
        {
            juce::Graphics g (expected);
            g.setFont (look.LangLookAndFeel::getPopupMenuFont().withHeight (
                juce::jmin (menuFontHeight, float (height) / 1.3f)));
            g.setColour (juce::Colours::black);
            g.drawFittedText ("HHH", 0, 0, 200, height, juce::Justification::centredLeft, 1, 0.7f);
        }

        EXPECT_EQ (inkRows (row), inkRows (expected));
    }
}
