/*
 * Checks the embedded resources byte by byte. For each text, it checks the size, the UTF-8 byte
 * order mark and opening lines, the closing :EOF line, CR LF line ends and that no NUL byte
 * occurs. It also checks the order of the language table and the language-list accessor, and the
 * PNG signature and IHDR header of the warning image. The case table ties each resource's name,
 * data and size to the size it must have. bytesOf turns each resource into a std::string, so
 * substr and find can compare raw bytes, zero bytes included.
 */
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// One text resource as the header exports it, plus the size the test requires. name feeds
// SCOPED_TRACE and also picks which opening lines are expected.
struct TextResourceCase
{
    const char* name;
    const unsigned char* data;
    int size;
    int expectedSize;
};

// The sizes are those of the resource files as the texts and the format's layout
// fix them; a changed byte anywhere in a text changes them.
const TextResourceCase textResources[] = {
    {"textDutch", textDutch, textDutchSize, 974},
    {"textEnglish", textEnglish, textEnglishSize, 972},
    {"textFrench", textFrench, textFrenchSize, 1174},
    {"textGerman", textGerman, textGermanSize, 1123},
    {"textItalian", textItalian, textItalianSize, 1176},
    {"textJapanese", textJapanese, textJapaneseSize, 1249},
    {"textKorean", textKorean, textKoreanSize, 1037},
    {"textLanguageList", textLanguageList, textLanguageListSize, 517},
    {"textPortuguese", textPortuguese, textPortugueseSize, 990},
    {"textRussian", textRussian, textRussianSize, 1836},
    {"textSimplifiedChinese", textSimplifiedChinese, textSimplifiedChineseSize, 773},
    {"textSpanish", textSpanish, textSpanishSize, 1095},
    {"textTraditionalChinese", textTraditionalChinese, textTraditionalChineseSize, 772},
};

// Copies using the explicit length, so zero bytes inside the data and the lack of a terminator
// cannot cut the copy short.
std::string bytesOf (const unsigned char* data, int size)
{
    return std::string (reinterpret_cast<const char*> (data), size_t (size));
}
} // namespace

TEST (EmbeddedResources, TextResourcesHaveTheirSizeBomFirstLineAndEnd)
{
    for (const auto& resource : textResources)
    {
        SCOPED_TRACE (resource.name);
        // A mismatch ends the whole test, for the remaining resources too, before the substr calls
        // below rely on the size. Every expected size exceeds the 11 bytes that the end check
        // slices off.
        ASSERT_EQ (resource.size, resource.expectedSize);

        const auto bytes = bytesOf (resource.data, resource.size);
        const std::string languageList = "\xEF\xBB\xBF\r\n:FONT_WIN\r\n\r\n\"";
        const std::string languageText = "\xEF\xBB\xBF\r\n:STR\r\n\r\n\"\"\r\n\r\n\"KTR\"\r\n\"KTR-Q4\"\r\n";
        // Only the language list opens with the :FONT_WIN section. Every other text opens with
        // :STR and the first entries given in languageText.
        const auto& expectedStart =
            std::strcmp (resource.name, "textLanguageList") == 0 ? languageList : languageText;
        EXPECT_EQ (bytes.substr (0, expectedStart.size()), expectedStart);
        // The last 11 bytes are a closing quote, CR LF, an empty CR LF line, then :EOF and CR LF.
        EXPECT_EQ (bytes.substr (bytes.size() - 11), "\"\r\n\r\n:EOF\r\n");

        // CR LF throughout: every LF follows a CR, and no CR stands alone.
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == '\n')
            {
                EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "at " << i;
            }
            if (bytes[i] == '\r')
            {
                EXPECT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "at " << i;
            }
        }

        // find gives npos only when no zero byte occurs. The explicit-length copy in bytesOf is
        // what lets a zero byte reach this check.
        EXPECT_EQ (bytes.find ('\0'), std::string::npos);
    }
}

TEST (EmbeddedResources, LanguageTableFollowsTheLanguageOrder)
{
    // The table's order starts with English and is not the alphabetical order of textResources, so
    // it is spelled out here.
    const unsigned char* expected[numLanguageResources] = {
        textEnglish, textFrench,   textGerman,     textSpanish,           textItalian,
        textDutch,   textRussian,  textPortuguese, textSimplifiedChinese, textTraditionalChinese,
        textKorean,  textJapanese,
    };

    for (int i = 0; i < numLanguageResources; ++i)
        EXPECT_EQ (languageResourceTable[i].data, expected[i]) << "language " << i;

    // 972 is textEnglish's expected size in textResources, so entry 0 carries both the English
    // data and its length.
    EXPECT_EQ (languageResourceTable[0].size, 972);
    EXPECT_EQ (getLanguageListResource().data, textLanguageList);
    EXPECT_EQ (getLanguageListResource().size, 517);
}

TEST (EmbeddedResources, WarningImageIsA56By55RgbaPng)
{
    ASSERT_EQ (imageResourceTable[imgWarning].data, imageWarning);
    ASSERT_EQ (imageResourceTable[imgWarning].size, imageWarningSize);
    ASSERT_EQ (imageWarningSize, 2083); // the committed src/resources/imageWarning.png

    const auto bytes = bytesOf (imageWarning, imageWarningSize);
    // The length 16 is given explicitly because the literal holds zero bytes that would otherwise
    // end the string at the first one.
    EXPECT_EQ (bytes.substr (0, 16), std::string ("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // IHDR: width 56, height 55, 8 bits, colour type 6 (RGBA), not interlaced.
    EXPECT_EQ (bytes.substr (16, 13), std::string ("\0\0\0\x38\0\0\0\x37\x08\x06\0\0\0", 13));
    // In a PNG file, IEND is followed only by its 4-byte CRC, so finding it 8 bytes from the end
    // shows that the file ends with that chunk.
    EXPECT_EQ (bytes.substr (bytes.size() - 8, 4), "IEND");
}
