/*
 * Tests TxtLoader's resource parser and the loaded language tables. parseSection reads the
 * resource line by line, and a ':' marker line switches the current section. Each quoted value of
 * the wanted section goes into the next destination entry until :EOF, the capacity or the given
 * size is reached. unquoteLine extracts one quoted value and resolves its escapes. The fixture
 * tests use the real resource through the singleton: the start-up language, getters for any index,
 * fonts, names and texts per language, and a fresh detection after deleteInstance.
 */
#include "lang/TxtLoader.h"

#include "support/FakeSystemLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/** Runs the parser over a resource held in a buffer of exactly its size, so that
    AddressSanitizer sees any read past the end. */
std::vector<juce::String> parse (const std::string& resource, TxtLoader::Section wanted, int capacity,
                                 std::vector<juce::String> destination = {})
{
    // Resizing keeps any old values passed in and pads with empty strings, so the result also
    // shows which entries the parser left alone.
    destination.resize (size_t (capacity));
    std::vector<unsigned char> exact (resource.begin(), resource.end());
    TxtLoader::parseSection (exact.data(), int (exact.size()), wanted, destination.data(), capacity);
    return destination;
}

std::string unquote (const std::string& line)
{
    // Filled with 'X' rather than zeros, so the result ends only where unquoteLine writes its
    // terminator.
    std::vector<char> output (line.size() + 1, 'X');
    TxtLoader::unquoteLine (line.c_str(), output.data());
    return output.data();
}

/** A loader created on an English system with every language's locale installed. */
class TxtLoaderInstance : public ::testing::Test
{
protected:
    void SetUp() override { TxtLoader::deleteInstance(); }
    void TearDown() override { TxtLoader::deleteInstance(); }

    // One locale id per language, with English US as the user language, so start-up picks English
    // and every language counts as available.
    FakeSystemLocale locale{0x0409,
                            {"00000409", "0000040c", "00000407", "0000040a", "00000410", "00000413",
                             "00000419", "00000416", "00000804", "00000412", "00000411"}};
};
} // namespace

TEST (TxtLoaderUnquote, EscapesAndQuotes)
{
    struct Case
    {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"\"plain\"", "plain"},
        {"\"a\\nb\\rc\\td\"", "a\nb\rc\td"},
        {"\"say \\\"hi\\\"\" trailing", "say \"hi\""},
        {"\"back\\\\slash\"", "back\\slash"},
        {"\"keep \\x and \\q\"", "keep \\x and \\q"},
        {"lead \"no closing quote", "no closing quote"},
        {"\"ends in backslash\\", "ends in backslash\\"},
        {"\"\\\\\"after\"", "\\"},
        {"\"\"", ""},
        {"no quote at all", ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (unquote (c.line), c.expected) << c.line;
}

TEST (TxtLoaderParser, ReadsOnlyTheWantedSectionUpToEof)
{
    // A byte order mark, a blank line and a value before any marker belong to no section. The '#'
    // line is skipped even though it holds a quoted word, and nothing after :EOF is read.
    const std::string resource = "\xEF\xBB\xBF\r\n\"before any marker\"\r\n:FONT_WIN\r\n\r\n\"Arial\"\r\n"
                                 "# a comment \"STR\"\r\n\"Other\"\r\n:FONT_MAC\r\n\"Mac\"\r\n:LANGUAGES\r\n"
                                 "\"English\"\r\n:EOF\r\n\"after eof\"\r\n";

    EXPECT_EQ (parse (resource, TxtLoader::Section::fontWin, 4),
               (std::vector<juce::String>{"Arial", "Other", "", ""}));
    // LANG is found inside a longer word.
    EXPECT_EQ (parse (resource, TxtLoader::Section::lang, 2), (std::vector<juce::String>{"English", ""}));
    // The quoted STR in the comment line opens no section, so both entries stay empty.
    EXPECT_EQ (parse (resource, TxtLoader::Section::str, 2), (std::vector<juce::String>{"", ""}));
}

TEST (TxtLoaderParser, ReopenedSectionContinuesAndCapacityLimits)
{
    const std::string resource = ":STR\r\n\"a\"\r\n:LANG\r\n\"x\"\r\n:STR\r\n\"b\"\r\n\"c\"\r\n\"d\"";
    // Reopening :STR after :LANG resumes at the next free entry. The fourth value, d, is dropped
    // because the capacity is 3.
    EXPECT_EQ (parse (resource, TxtLoader::Section::str, 3), (std::vector<juce::String>{"a", "b", "c"}));
}

TEST (TxtLoaderParser, KeepsEntriesBeyondTheValuesFound)
{
    const std::string resource = ":STR\r\n\"new\"\r\n:EOF\r\n";
    // Only entry 0 is overwritten; entries 1 and 2 keep their old text.
    EXPECT_EQ (parse (resource, TxtLoader::Section::str, 3, {"old0", "old1", "old2"}),
               (std::vector<juce::String>{"new", "old1", "old2"}));
    // A resource without the section changes nothing.
    EXPECT_EQ (parse (":LANG\r\n\"x\"\r\n", TxtLoader::Section::str, 2, {"kept", "too"}),
               (std::vector<juce::String>{"kept", "too"}));
}

TEST (TxtLoaderParser, StopsAtTheResourceSizeWithoutEof)
{
    // The last line has no terminator and no closing quote: it ends at the resource's last byte.
    EXPECT_EQ (parse (":STR\r\n\"one\"\r\n\"two", TxtLoader::Section::str, 3),
               (std::vector<juce::String>{"one", "two", ""}));

    // Only the first bytes of a buffer count when the size says so.
    const std::string full = ":STR\r\n\"abc\"\r\n\"def\"\r\n";
    juce::String out[2];
    // Ten bytes cover ":STR\r\n" and then "abc" up to, but not including, its closing quote. So
    // the first value reads as unclosed, and the second is never reached.
    TxtLoader::parseSection (reinterpret_cast<const unsigned char*> (full.data()), 10,
                             TxtLoader::Section::str, out, 2);
    EXPECT_EQ (out[0], "abc");
    EXPECT_EQ (out[1], "");
}

TEST (TxtLoaderParser, AcceptsLoneLineFeedsAndIgnoresLinesWithoutQuotes)
{
    // A lone \n ends a line just as \r\n does. The unquoted middle line adds no entry, so b lands
    // in entry 1.
    EXPECT_EQ (parse (":STR\n\"a\"\nno quote here\n\"b\"\n:EOF\n", TxtLoader::Section::str, 3),
               (std::vector<juce::String>{"a", "b", ""}));
}

TEST (TxtLoaderParser, CutsOverlongLinesWithoutOverrun)
{
    const std::string longText (5000, 'x');
    const auto values = parse (":STR\r\n\"" + longText + "\"\r\n\"next\"\r\n", TxtLoader::Section::str, 2);

    // The cut line keeps its first 2047 bytes: the opening quote and 2046 characters.
    EXPECT_EQ (values[0].length(), TxtLoader::maxLineLength - 1);
    // The rest of the cut line adds no entry, so "next" lands in entry 1.
    EXPECT_EQ (values[1], "next");

    // A marker word beyond the cut is not seen.
    const auto marker = ":" + std::string (3000, '-') + "STR\r\n\"v\"\r\n";
    // The marker line is cut inside the dashes, so STR is never seen and the value after it is not
    // stored.
    EXPECT_EQ (parse (marker, TxtLoader::Section::str, 1)[0], "");
}

TEST (TxtLoaderParser, DecodesUtf8)
{
    const auto values = parse (":LANG\r\n\"Français\"\r\n\"日本語\"\r\n", TxtLoader::Section::lang, 2);
    EXPECT_EQ (values[0], juce::String (juce::CharPointer_UTF8 ("Fran\xc3\xa7"
                                                                "ais")));
    // length counts characters, so a value of three characters written in UTF-8 gives 3.
    EXPECT_EQ (values[1].length(), 3);
}

// Bytes that are not UTF-8, or a sequence cut by the line limit, become
// U+FFFD and never make the conversion run past the value.
TEST (TxtLoaderParser, ReplacesBytesThatAreNotUtf8)
{
    const juce::juce_wchar bad = 0xfffd;
    const auto japanese = std::string ("\xe6\x97\xa5"); // one character, three bytes

    struct Case
    {
        const char* name;
        std::string value;
        juce::String expected;
    } cases[] = {
        {"stray continuation bytes", std::string (1500, '\x80'),
         juce::String::repeatedString (juce::String::charToString (bad), 1500)},
        {"a lead byte without its continuation", "\xc0" + std::string (300, 'A'),
         juce::String::charToString (bad) + juce::String::repeatedString ("A", 300)},
        {"an overlong form of '/'", "\xc0\xaf",
         juce::String::repeatedString (juce::String::charToString (bad), 2)},
        {"a surrogate", "\xed\xa0\x80", juce::String::repeatedString (juce::String::charToString (bad), 3)},
        {"a sequence cut at the end", "ok\xe6\x97",
         "ok" + juce::String::repeatedString (juce::String::charToString (bad), 2)},
        {"valid text around it", japanese + "\xff" + japanese,
         juce::String::charToString (0x65e5) + juce::String::charToString (bad) +
             juce::String::charToString (0x65e5)},
    };

    // Each byte that starts no valid sequence becomes its own U+FFFD. An overlong two-byte form
    // gives two, an encoded surrogate three, and a valid character after a bad byte still decodes.
    for (const auto& c : cases)
        EXPECT_EQ (parse (":STR\r\n\"" + c.value + "\"\r\n", TxtLoader::Section::str, 1)[0], c.expected)
            << c.name;

    // The line limit cuts inside a three-byte character: the line keeps the
    // quote, "a" and 2045 bytes, 681 whole characters and two bytes of the
    // next, which are replaced.
    std::string cutLine = "a";
    // The loop stops at 2101 bytes, "a" plus 700 characters, well past the line limit, so the cut
    // falls inside the text.
    while (cutLine.size() < 2100)
        cutLine += japanese;

    const auto values = parse (":STR\r\n\"" + cutLine + "\"\r\n", TxtLoader::Section::str, 1);
    EXPECT_EQ (values[0], "a" + juce::String::repeatedString (juce::String::charToString (0x65e5), 681) +
                              juce::String::repeatedString (juce::String::charToString (bad), 2));
}

TEST (TxtLoaderParser, NoSectionHasNoValues)
{
    // Section::none takes nothing: neither the value before any marker nor the FONT_MAC value.
    EXPECT_EQ (parse ("\"before\"\r\n:FONT_MAC\r\n\"unknown\"\r\n:EOF\r\n", TxtLoader::Section::none, 2),
               (std::vector<juce::String>{"", ""}));
}

TEST_F (TxtLoaderInstance, EnglishSystemStartsInEnglish)
{
    auto* loader = TxtLoader::getInstance();
    // getInstance returns the same object on each call until deleteInstance.
    EXPECT_EQ (TxtLoader::getInstance(), loader);
    EXPECT_EQ (loader->getCurrentLanguage(), langEnglish);
    EXPECT_EQ (loader->getText (strTitle), "Updater Program");
    // Texts keep their printf placeholders; formatText fills them in when they are shown.
    EXPECT_EQ (loader->getText (strUpdateVersion), "Update Version : Ver. %d.%02d");
    EXPECT_EQ (loader->getCurrentFontName(), "Arial");
    EXPECT_EQ (loader->getText (strStepConnect),
               "1. Connect the USB-A terminal on your %s and \nyour computer using a USB cable.");
}

TEST_F (TxtLoaderInstance, GettersAreSafeForAnyIndex)
{
    auto* loader = TxtLoader::getInstance();

    // With 25 texts, negative indices and 25 or more must give an empty string.
    for (int index : {-1000, -1, 25, 26, 1 << 30})
        EXPECT_TRUE (loader->getText (index).isEmpty()) << index;

    // 12 is one past the last of the twelve languages.
    for (int index : {-1, 12, 100})
    {
        EXPECT_TRUE (loader->getLanguageName (index).isEmpty()) << index;
        EXPECT_TRUE (loader->getFontName (index).isEmpty()) << index;
        EXPECT_FALSE (loader->isLanguageAvailable (index)) << index;
    }

    EXPECT_TRUE (loader->getText (strEmpty).isEmpty());
}

TEST_F (TxtLoaderInstance, LanguageListGivesWindowsFontsAndNames)
{
    auto* loader = TxtLoader::getInstance();
    // Font names come one per language in list order, from the Windows font section. The expected
    // names are decoded as UTF-8 before comparing.
    const char* fonts[numLanguages] = {"Arial",           "Arial",           "Arial",         "Arial",
                                       "Arial",           "Arial",           "Arial",         "Arial",
                                       "Microsoft YaHei", "Microsoft YaHei", "Malgun Gothic", "MS UI Gothic"};
    const char* names[numLanguages] = {"English",  "Français",   "Deutsch", "Español",
                                       "Italiano", "Nederlands", "Русский", "Português",
                                       "简体中文", "繁體中文",   "한국어",  "日本語"};

    for (int i = 0; i < numLanguages; ++i)
    {
        EXPECT_EQ (loader->getFontName (i), fonts[i]) << i;
        EXPECT_EQ (loader->getLanguageName (i), juce::String (juce::CharPointer_UTF8 (names[i]))) << i;
    }
}

TEST_F (TxtLoaderInstance, EveryLanguageHas25TextsWithLineBreaksWhereListed)
{
    // The texts of each language that hold a line break; all others hold none.
    const std::vector<int> lineBreaks[numLanguages] = {
        {21},     {22, 24}, {21, 24}, {21, 22}, {21, 22}, {},
        {22, 24}, {21},     {22, 24}, {22, 24}, {},       {21, 22, 24},
    };
    auto* loader = TxtLoader::getInstance();

    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);
        loader->setLanguage (language);
        ASSERT_EQ (loader->getCurrentLanguage(), language);
        // The loop starts at 3. The three texts checked here do not vary by language.
        EXPECT_TRUE (loader->getText (strEmpty).isEmpty());
        EXPECT_EQ (loader->getText (strSeriesName), "KTR");
        EXPECT_EQ (loader->getText (strModelName), "KTR-Q4");

        for (int text = 3; text < numStrings; ++text)
        {
            const auto& value = loader->getText (text);
            EXPECT_TRUE (value.isNotEmpty()) << text;
            const bool listed = std::find (lineBreaks[language].begin(), lineBreaks[language].end(), text) !=
                                lineBreaks[language].end();
            EXPECT_EQ (value.containsChar ('\n'), listed) << text;
            // No backslash or quote is left, which shows that every escape in the resource was
            // resolved.
            EXPECT_FALSE (value.containsChar ('\\')) << text;
            EXPECT_FALSE (value.containsChar ('"')) << text;
        }

        EXPECT_TRUE (loader->getText (strCurrentVersion).contains ("%d.%02d"));
        EXPECT_TRUE (loader->getText (strUpdateVersion).contains ("%d.%02d"));
    }
}

TEST_F (TxtLoaderInstance, SetLanguageReplacesTextsOnlyOnChange)
{
    auto* loader = TxtLoader::getInstance();
    loader->setLanguage (langGerman);
    EXPECT_EQ (loader->getText (strClose), juce::String (juce::CharPointer_UTF8 ("Schlie\xc3\x9f"
                                                                                 "en")));
    EXPECT_EQ (loader->getCurrentFontName(), "Arial");

    // The current font name follows the language as well.
    loader->setLanguage (langJapanese);
    EXPECT_EQ (loader->getText (strStart), juce::String (juce::CharPointer_UTF8 ("開始")));
    EXPECT_EQ (loader->getCurrentFontName(), "MS UI Gothic");

    // References stay valid and follow the language.
    const auto& title = loader->getText (strTitle);
    loader->setLanguage (langEnglish);
    // title refers into the loader's table, so it reads the English text after the switch:
    // setLanguage replaces the entries in place.
    EXPECT_EQ (title, "Updater Program");

    // An index out of range changes nothing.
    loader->setLanguage (12);
    loader->setLanguage (-1);
    EXPECT_EQ (loader->getCurrentLanguage(), langEnglish);
}

TEST_F (TxtLoaderInstance, DeleteInstanceAllowsANewOne)
{
    // Korean is set so that the next instance starting in English shows the choice was not carried
    // over.
    TxtLoader::getInstance()->setLanguage (langKorean);
    TxtLoader::deleteInstance();
    TxtLoader::deleteInstance(); // a second delete is harmless

    // The new instance detects again and starts in English.
    EXPECT_EQ (TxtLoader::getInstance()->getCurrentLanguage(), langEnglish);
    // The fake counts its enumerations: one for each of the two instances, so the new instance ran
    // detection again.
    EXPECT_EQ (locale.enumerations, 2);
}
