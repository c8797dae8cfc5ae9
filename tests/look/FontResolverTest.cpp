#include "look/FontResolver.h"
#include "lang/TxtLoader.h"
#include "look/AppLookAndFeel.h"
#include "look/LangLookAndFeel.h"

#include "support/FakeSystemLocale.h"

#include <gtest/gtest.h>

namespace
{
/** Installs the program's base look as the default, as the program does, with a
    fresh typeface cache, and an English loader with every language available. */
class Fonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
        juce::Font::setFallbackFontName ({});
        TxtLoader::deleteInstance();
        loader = TxtLoader::getInstance();
    }

    void TearDown() override
    {
        TxtLoader::deleteInstance();
        juce::Font::setFallbackFontName ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    /** Pixels with ink after drawing text in black on a transparent image. */
    static int inkOf (const juce::String& text, const juce::Font& font, const juce::String& sampleName = {})
    {
        juce::Image image (juce::Image::ARGB, 900, 30, true);
        {
            juce::Graphics g (image);
            // A glyph arrangement of its own: Graphics::drawText would reuse an
            // arrangement that an earlier test made for the same text and font.
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 2.0f, 20.0f);
            g.setColour (juce::Colours::black);
            glyphs.draw (g);
        }

        // Samples for a person to look at, when asked for.
        const auto folder = juce::SystemStats::getEnvironmentVariable ("KTRQ4_FONT_SAMPLES", {});

        if (folder.isNotEmpty() && sampleName.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile (sampleName + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        int ink = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                    ++ink;

        return ink;
    }

    static bool isDrawnCharacter (juce::juce_wchar c) { return c != '\n' && c != '\r' && c != '\t'; }

    AppLookAndFeel look;
    TxtLoader* loader = nullptr;
    FakeSystemLocale locale{0x0409,
                            {"0000040c", "00000407", "0000040a", "00000410", "00000413", "00000419",
                             "00000816", "00000804", "00000412", "00000411"}};
};
} // namespace

TEST_F (Fonts, WindowsFontNamesResolveToInstalledFaces)
{
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("Arial"), "Liberation Sans");
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("<Sans-Serif>"), "Liberation Sans");
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("Microsoft YaHei"), "Noto Sans CJK SC");
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("Malgun Gothic"), "Noto Sans CJK KR");
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("MS UI Gothic"), "Noto Sans CJK JP");
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("Some Font Nobody Has"), "");

    // Each face is made once: the same name and style give the same typeface.
    const juce::Font yahei ("Microsoft YaHei", 13.0f, juce::Font::bold);
    EXPECT_EQ (FontResolver::resolve (yahei), FontResolver::resolve (yahei));
    EXPECT_EQ (FontResolver::resolve (yahei)->getStyle(), "Bold");
    EXPECT_NE (FontResolver::resolve (yahei), FontResolver::resolve (yahei.withStyle (juce::Font::plain)));

    // Fonts made by the program go through the base look.
    EXPECT_EQ (juce::Font ("Malgun Gothic", 13.0f, juce::Font::plain).getTypefacePtr()->getName(),
               "Noto Sans CJK KR");
}

TEST_F (Fonts, EveryTextOfEveryLanguageHasGlyphsInItsFont)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);
        loader->setLanguage (language);

        for (const auto style : {juce::Font::plain, juce::Font::bold})
        {
            const juce::Font font (loader->getFontName (language), 13.0f, style);
            const auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);

            for (int text = 0; text < numStrings; ++text)
                for (const auto c : loader->getText (text))
                {
                    if (isDrawnCharacter (c))
                    {
                        EXPECT_TRUE (FontResolver::hasGlyph (*typeface, c))
                            << "text " << text << " character U+" << juce::String::toHexString ((int) c);
                    }
                }

            for (const auto c : loader->getLanguageName (language))
                EXPECT_TRUE (FontResolver::hasGlyph (*typeface, c))
                    << "name U+" << juce::String::toHexString ((int) c);
        }
    }
}

TEST_F (Fonts, RenderedTextsAreNotBlank)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);
        loader->setLanguage (language);
        juce::Font::setFallbackFontName (loader->getCurrentFontName());
        const juce::Font font (loader->getCurrentFontName(), 13.0f, juce::Font::plain);

        // Every visible character on its own draws ink: nothing draws as nothing.
        for (int text = 3; text < numStrings; ++text)
            for (const auto c : loader->getText (text))
            {
                if (isDrawnCharacter (c) && !juce::CharacterFunctions::isWhitespace (c) && c != 0x3000)
                {
                    ASSERT_GT (inkOf (juce::String::charToString (c), font), 0)
                        << "text " << text << " character U+" << juce::String::toHexString ((int) c);
                }
            }

        EXPECT_GT (inkOf (loader->getText (strPleaseWait), font, "language" + juce::String (language)), 200);
    }
}

TEST_F (Fonts, LanguageNamesDrawInTheirLanguagesFont)
{
    // The language list draws every name in its language's font at the size of
    // the default sans-serif menu font.
    const juce::Font menuFont (17.0f);

    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);
        const auto& name = loader->getLanguageName (language);
        const auto font = LangLookAndFeel::fontForText (name, menuFont);

        for (const auto c : name)
            EXPECT_GT (inkOf (juce::String::charToString (c), font), 0)
                << "U+" << juce::String::toHexString ((int) c);

        EXPECT_GT (inkOf (name, font, "name" + juce::String (language)), 20);
    }
}

TEST_F (Fonts, MissingCharactersComeFromTheFallbackTypefaceOnly)
{
    // Liberation Sans has no Hangul: with a Latin fallback nothing is drawn for it
    // (never a missing-glyph box), with the Korean font as fallback it is drawn.
    const juce::Font arial ("Arial", 16.0f, juce::Font::plain);
    const auto hangul = juce::String (juce::CharPointer_UTF8 ("한국어"));

    juce::Font::setFallbackFontName ("Arial");
    EXPECT_EQ (inkOf (hangul, arial), 0);

    // The renderer caches each glyph's drawing per font, also a glyph drawn as
    // nothing: a new fallback takes effect for such glyphs once that cache is cleared.
    juce::Font::setFallbackFontName ("Malgun Gothic");
    juce::Typeface::clearTypefaceCache();
    EXPECT_GT (inkOf (hangul, arial), 50);
}

TEST_F (Fonts, UnknownFontNamesDrawInTheDefaultTypeface)
{
    const juce::Font unknown ("Some Font Nobody Has", 16.0f, juce::Font::plain);
    EXPECT_NE (unknown.getTypefacePtr(), nullptr);
    EXPECT_GT (inkOf ("Updater Program", unknown), 100);
}
