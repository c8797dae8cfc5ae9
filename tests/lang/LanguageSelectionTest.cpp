/*
 * Tests how the start-up language is chosen and how POSIX locale names map to language ids.
 * FakeSystemLocale supplies the user language id and the installed locale ids that a TxtLoader
 * instance reads when it is created. So the fixture, and each loop pass, deletes the singleton to
 * force a fresh detection. The PosixLocaleNames tests check names such as de_DE.UTF-8 against
 * those same ids and against eight-digit locale strings.
 */
#include "lang/PosixLocaleNames.h"
#include "lang/TxtLoader.h"

#include "support/FakeSystemLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One scenario: the user's language id, the installed locale ids as hex strings, and the language
// index expected at start-up.
struct SelectionCase
{
    const char* what;
    std::uint16_t userLanguageId;
    std::vector<std::string> installedLocales;
    int expectedLanguage;
};

// Some installed locales of a typical Windows system, in enumeration order.
const std::vector<std::string> germanAndChinese = {"00000409", "00000407", "00000c07", "00000804",
                                                   "00000404"};

class LanguageSelection : public ::testing::Test
{
protected:
    void SetUp() override { TxtLoader::deleteInstance(); }
    void TearDown() override { TxtLoader::deleteInstance(); }
};
} // namespace

TEST_F (LanguageSelection, StartUpLanguageFollowsUserLanguageAndInstalledLocales)
{
    // The user language is taken only when a locale of its primary language is installed, matched
    // case-insensitively. A Chinese locale of either script serves both Chinese languages. Every
    // Chinese sublanguage except the PRC one picks Traditional Chinese. The neutral 0x0004, and
    // Polish, which has no texts, fall back to English, as does an empty list.
    const SelectionCase cases[] = {
        {"English US", 0x0409, germanAndChinese, langEnglish},
        {"English UK", 0x0809, germanAndChinese, langEnglish},
        {"German with a German locale", 0x0407, germanAndChinese, langGerman},
        {"German without one", 0x0407, {"00000409", "00000411"}, langEnglish},
        {"Brazilian Portuguese", 0x0416, {"00000409", "00000416"}, langPortuguese},
        {"Mexican Spanish", 0x080a, {"00000c0a"}, langSpanish},
        {"Polish", 0x0415, {"00000415", "00000407"}, langEnglish},
        {"Chinese PRC", 0x0804, {"00000404"}, langSimplifiedChinese},
        {"Chinese Taiwan", 0x0404, {"00000804"}, langTraditionalChinese},
        {"Chinese Hong Kong", 0x0c04, {"00000804"}, langTraditionalChinese},
        {"Chinese Singapore", 0x1004, {"00000804"}, langTraditionalChinese},
        {"Chinese Macao", 0x1404, {"00000804"}, langTraditionalChinese},
        {"Chinese neutral Traditional", 0x7c04, {"00000804"}, langTraditionalChinese},
        {"Chinese neutral", 0x0004, {"00000804"}, langEnglish},
        {"Chinese PRC without a Chinese locale", 0x0804, {"00000411"}, langEnglish},
        {"Japanese without a Japanese locale", 0x0411, {"00000409", "00000412"}, langEnglish},
        {"Japanese with one", 0x0411, {"00000411"}, langJapanese},
        {"Korean", 0x0412, {"00000412"}, langKorean},
        {"French, locale id in upper case", 0x040c, {"0000040C"}, langFrench},
        {"Russian", 0x0419, {"00000419"}, langRussian},
        {"Dutch (Belgium)", 0x0813, {"00000813"}, langDutch},
        {"Italian", 0x0410, {"00000410"}, langItalian},
        {"no locales at all", 0x0407, {}, langEnglish},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // It is created before getInstance, so the new loader detects from this scenario.
        FakeSystemLocale locale (c.userLanguageId, c.installedLocales);
        EXPECT_EQ (TxtLoader::getInstance()->getCurrentLanguage(), c.expectedLanguage);
        // Deleting here makes the next case detect again.
        TxtLoader::deleteInstance();
    }
}

TEST_F (LanguageSelection, AvailabilityMarksEveryLanguageOfAnInstalledPrimaryLanguage)
{
    // One Chinese locale marks both Chinese languages; a Brazilian locale marks Portuguese;
    // English is always there; short, null-free junk marks nothing.
    FakeSystemLocale locale (0x0407, {"00000804", "00000416", "0000040C", "4", "", "zz"});
    auto* loader = TxtLoader::getInstance();

    // Indices follow the language list order: English, French, German, Spanish, Italian, Dutch,
    // Russian, Portuguese, Simplified and Traditional Chinese, Korean, Japanese. True means
    // English, French (from the upper-case 0000040C), Portuguese and both Chinese.
    const bool expected[numLanguages] = {true,  true, false, false, false, false,
                                         false, true, true,  true,  false, false};

    for (int i = 0; i < numLanguages; ++i)
        EXPECT_EQ (loader->isLanguageAvailable (i), expected[i]) << i;

    // German is not installed: English, and German would be missing from the list.
    EXPECT_EQ (loader->getCurrentLanguage(), langEnglish);
}

TEST_F (LanguageSelection, CallbackStopsOnlyForANullString)
{
    FakeSystemLocale locale (0x0409, {});
    // Creates the instance that the callback records availability into.
    TxtLoader::getInstance();
    // A null string ends the enumeration with 0. Any other string returns nonzero, and a known id
    // marks its language in the live instance.
    EXPECT_EQ (TxtLoader::localeEnumCallback (nullptr), 0);
    EXPECT_NE (TxtLoader::localeEnumCallback ("00000411"), 0);
    EXPECT_TRUE (TxtLoader::getInstance()->isLanguageAvailable (langJapanese));
}

TEST (PosixLocaleNames, LanguageIdOfALocaleName)
{
    struct Case
    {
        const char* name;
        std::uint16_t expected;
    };
    // Only the part before '.' or '@' counts, and the region picks the sublanguage, so de_DE and
    // de_AT differ. An unlisted region of Chinese (zh_MY) gives the neutral 0x0004. C, POSIX,
    // C.UTF-8 and the empty name give 0x0409, and unknown names give 0.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_AT.utf8", 0x0c07},
        {"pt_BR", 0x0416},
        {"pt_PT.UTF-8", 0x0816},
        {"zh_CN.UTF-8", 0x0804},
        {"zh_TW.Big5", 0x0404},
        {"zh_HK.utf8", 0x0c04},
        {"zh_SG", 0x1004},
        {"zh_MO", 0x1404},
        {"zh", 0x0004},
        {"zh_MY.UTF-8", 0x0004},
        {"ja_JP.eucJP", 0x0411},
        {"ko_KR.UTF-8", 0x0412},
        {"ru_RU.KOI8-R", 0x0419},
        {"fr_FR@euro", 0x040c},
        {"fr_CA", 0x0c0c},
        {"en_GB.UTF-8", 0x0809},
        {"en_US", 0x0409},
        {"es_MX", 0x080a},
        {"it_IT", 0x0410},
        {"nl_NL", 0x0413},
        {"pl_PL", 0x0415},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0},
        {"verylonglocalename_XX", 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PosixLocaleNames::languageIdFromName (c.name), c.expected) << c.name;

    // Null gives 0, unlike the empty string, which is treated like C.
    EXPECT_EQ (PosixLocaleNames::languageIdFromName (nullptr), 0);
}

TEST (PosixLocaleNames, UserLanguageTakesTheFirstSetVariable)
{
    using PosixLocaleNames::userLanguageId;
    // The first argument that is neither null nor empty decides, even when it is C or an unknown
    // name. Those give 0x0409 rather than passing on to the later arguments, as the last two lines
    // show.
    EXPECT_EQ (userLanguageId ("ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"), 0x0411);
    EXPECT_EQ (userLanguageId ("", "de_DE.UTF-8", "fr_FR.UTF-8"), 0x0407);
    EXPECT_EQ (userLanguageId (nullptr, nullptr, "zh_TW.UTF-8"), 0x0404);
    EXPECT_EQ (userLanguageId (nullptr, nullptr, nullptr), 0x0409);
    EXPECT_EQ (userLanguageId ("C", nullptr, "de_DE.UTF-8"), 0x0409);
    EXPECT_EQ (userLanguageId ("xx_YY", nullptr, nullptr), 0x0409);
}

TEST (PosixLocaleNames, LocaleIdOfAnInstalledLocale)
{
    struct Case
    {
        const char* name;
        const char* expected; // empty: not handed to the enumeration
    };
    // A known name yields true and eight lower-case hex digits. C, POSIX, the empty name and
    // unknown names yield false and must leave an empty string.
    const Case cases[] = {
        {"de_DE.utf8", "00000407"},
        {"zh_HK.utf8", "00000c04"},
        {"pt_BR", "00000416"},
        {"ja_JP", "00000411"},
        {"C", ""},
        {"C.utf8", ""},
        {"POSIX", ""},
        {"", ""},
        {"xx_YY.utf8", ""},
    };

    for (const auto& c : cases)
    {
        // The buffer is filled with non-empty text, so a failing call passes only if it clears the
        // buffer.
        char id[9] = "garbage";
        EXPECT_EQ (PosixLocaleNames::localeIdFromName (c.name, id), *c.expected != 0) << c.name;
        EXPECT_STREQ (id, c.expected) << c.name;
    }
}
