// The font layer on Windows, where JUCE draws every font with GDI from its one
// face: the fonts of the Chinese, Korean and Japanese texts must resolve to an
// installed face that has every character of those texts.
//
// KTRQ4_EXPECT_FACES may name the face each font must resolve to on the
// system the suite runs on ("MS UI Gothic=Yu Gothic UI;Malgun Gothic=Malgun
// Gothic"): scripts/test-windows.sh sets it for the Wine prefix it prepares,
// which lacks some of the named faces on purpose.

#include "lang/TxtLoader.h"
#include "look/AppLookAndFeel.h"
#include "look/FontResolver.h"

#include "support/FakeSystemLocale.h"

#include <gtest/gtest.h>

namespace
{
class WindowsFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        TxtLoader::deleteInstance();
        loader = TxtLoader::getInstance();
    }

    void TearDown() override
    {
        TxtLoader::deleteInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    AppLookAndFeel look;
    TxtLoader* loader = nullptr;
    FakeSystemLocale locale{0x0409,
                            {"0000040c", "00000407", "0000040a", "00000410", "00000413", "00000419",
                             "00000816", "00000804", "00000412", "00000411"}};
};

constexpr int cjkLanguages[] = {langSimplifiedChinese, langTraditionalChinese, langKorean, langJapanese};
} // namespace

TEST_F (WindowsFonts, CjkFontsResolveToAFaceWithEveryCharacterOfTheirTexts)
{
    for (const int language : cjkLanguages)
    {
        SCOPED_TRACE (language);
        loader->setLanguage (language);
        const auto& fontName = loader->getFontName (language);
        const auto face = FontResolver::getResolvedFamilyName (fontName);
        ASSERT_TRUE (face.isNotEmpty()) << fontName;
        SCOPED_TRACE (face);

        for (const auto style : {juce::Font::plain, juce::Font::bold})
        {
            const juce::Font font (fontName, 13.0f, style);
            const auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);

            for (int text = 0; text < numStrings; ++text)
                for (const auto c : loader->getText (text))
                {
                    if (c != '\n' && c != '\r' && c != '\t')
                    {
                        EXPECT_TRUE (FontResolver::hasGlyph (*typeface, c))
                            << "text " << text << " character U+" << juce::String::toHexString ((int) c);
                    }
                }

            for (const auto c : loader->getLanguageName (language))
            {
                EXPECT_TRUE (FontResolver::hasGlyph (*typeface, c))
                    << "name U+" << juce::String::toHexString ((int) c);
            }
        }
    }

    // The faces that the system is known to give, where the caller says so.
    const auto expected = juce::SystemStats::getEnvironmentVariable ("KTRQ4_EXPECT_FACES", {});

    for (const auto& pair : juce::StringArray::fromTokens (expected, ";", {}))
    {
        if (pair.isNotEmpty())
        {
            EXPECT_EQ (FontResolver::getResolvedFamilyName (pair.upToFirstOccurrenceOf ("=", false, false)),
                       pair.fromFirstOccurrenceOf ("=", false, false));
        }
    }
}

// The glyph check that picks the faces tells a face without the script apart:
// the default sans-serif face has Latin letters but no kana, and as a name
// outside the lists it is left to the framework's matching.
TEST_F (WindowsFonts, HasGlyphTellsAFaceWithoutTheScriptApart)
{
    const juce::Font latin (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain);
    const auto typeface = latin.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    EXPECT_TRUE (FontResolver::hasGlyph (*typeface, 'A'));
    EXPECT_FALSE (FontResolver::hasGlyph (*typeface, 0x3042)); // hiragana a
    EXPECT_EQ (FontResolver::resolve (latin), nullptr);
    EXPECT_EQ (FontResolver::getResolvedFamilyName ("Arial"), "");
}
