#include "lang/TxtLoader.h"

#include "lang/SystemLocale.h"

#include <cstdio>
#include <cstring>
#include <vector>

const std::uint16_t languageIdTable[numLanguages] = {
    0x0409, // English
    0x040c, // French
    0x0407, // German
    0x040a, // Spanish
    0x0410, // Italian
    0x0413, // Dutch
    0x0419, // Russian
    0x0816, // Portuguese
    0x0804, // Simplified Chinese
    0x0404, // Traditional Chinese
    0x0412, // Korean
    0x0411, // Japanese
};

TxtLoader* TxtLoader::instance = nullptr;

namespace
{
constexpr int lineBufferSize = TxtLoader::maxLineLength + 1;

// Decodes a NUL-terminated UTF-8 value. A byte that does not start a whole,
// well-formed sequence (a stray continuation byte, a sequence cut short by
// the line limit, an overlong form, a surrogate) becomes U+FFFD; the text
// never reads past its terminator. The framework's own UTF-8 conversion
// trusts its input and overruns its buffer on such bytes.
juce::String decodeUtf8 (const char* text)
{
    std::vector<juce::juce_wchar> chars;
    const auto* p = reinterpret_cast<const unsigned char*> (text);

    while (*p != 0)
    {
        std::uint32_t c = *p;
        int extra = 0;
        std::uint32_t smallest = 0;

        if (c >= 0x80)
        {
            if ((c & 0xe0) == 0xc0)
                extra = 1, c &= 0x1f, smallest = 0x80;
            else if ((c & 0xf0) == 0xe0)
                extra = 2, c &= 0x0f, smallest = 0x800;
            else if ((c & 0xf8) == 0xf0)
                extra = 3, c &= 0x07, smallest = 0x10000;
            else
                extra = -1;
        }

        bool wellFormed = extra >= 0;

        // A continuation byte is never 0, so the terminator ends the check.
        for (int i = 1; wellFormed && i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                wellFormed = false;
            else
                c = (c << 6) | (p[i] & 0x3fu);
        }

        if (wellFormed && extra > 0 && (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)))
            wellFormed = false;

        chars.push_back (wellFormed ? juce::juce_wchar (c) : juce::juce_wchar (0xfffd));
        p += wellFormed ? 1 + extra : 1;
    }

    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

/** The section a marker line opens: the first of these words found anywhere in the line decides. */
enum class Marker
{
    endOfResource,
    section
};

Marker classifyMarker (const char* line, TxtLoader::Section& section)
{
    if (std::strstr (line, "EOF") != nullptr)
        return Marker::endOfResource;

    if (std::strstr (line, "FONT_WIN") != nullptr)
        section = TxtLoader::Section::fontWin;
    else if (std::strstr (line, "LANG") != nullptr)
        section = TxtLoader::Section::lang;
    else if (std::strstr (line, "STR") != nullptr)
        section = TxtLoader::Section::str;
    else
        section = TxtLoader::Section::none;

    return Marker::section;
}

/** Traditional Chinese user languages besides Taiwan's: Hong Kong, Singapore, Macao, neutral Traditional. */
bool isOtherTraditionalChineseId (std::uint16_t id)
{
    return id == 0x0c04 || id == 0x1404 || id == 0x1004 || id == 0x7c04;
}
} // namespace

TxtLoader::TxtLoader()
{
    const auto list = getLanguageListResource();
    parseSection (list.data, list.size, Section::fontWin, fontNames, numLanguages);
    parseSection (list.data, list.size, Section::lang, languageNames, numLanguages);
}

TxtLoader::~TxtLoader() = default;

TxtLoader* TxtLoader::getInstance()
{
    if (instance == nullptr)
    {
        // Stored before the detection: the locale callback reaches the instance through getInstance.
        instance = new TxtLoader();
        instance->setLanguage (instance->detectSystemLanguage());
    }

    return instance;
}

void TxtLoader::deleteInstance()
{
    delete instance;
    instance = nullptr;
}

void TxtLoader::setLanguage (int index)
{
    if (index == currentLanguage || index < 0 || index >= numLanguages)
        return;

    currentLanguage = index;
    loadLanguageTexts (index);
}

bool TxtLoader::isLanguageAvailable (int index) const noexcept
{
    return index >= 0 && index < numLanguages && languageAvailable[index];
}

const juce::String& TxtLoader::getText (int index) const noexcept
{
    return index >= 0 && index < numStrings ? texts[index] : emptyText;
}

const juce::String& TxtLoader::getLanguageName (int index) const noexcept
{
    return index >= 0 && index < numLanguages ? languageNames[index] : emptyText;
}

const juce::String& TxtLoader::getFontName (int index) const noexcept
{
    return index >= 0 && index < numLanguages ? fontNames[index] : emptyText;
}

const juce::String& TxtLoader::getCurrentFontName() const noexcept
{
    return getFontName (currentLanguage);
}

int TxtLoader::detectSystemLanguage()
{
    languageAvailable[0] = true;

    for (int i = 1; i < numLanguages; ++i)
        languageAvailable[i] = false;

    auto& locale = SystemLocale::get();
    locale.enumInstalledLocales (&TxtLoader::localeEnumCallback);

    int result = langEnglish;
    const auto userId = locale.getUserDefaultLanguageId();
    const auto primary = userId & 0xff;

    if (primary == 0x04)
    {
        if (userId == languageIdTable[langSimplifiedChinese])
        {
            if (languageAvailable[langSimplifiedChinese])
                result = langSimplifiedChinese;
        }
        else if (userId == languageIdTable[langTraditionalChinese] || isOtherTraditionalChineseId (userId))
        {
            if (languageAvailable[langTraditionalChinese])
                result = langTraditionalChinese;
        }

        return result;
    }

    for (int i = 0; i < numLanguages; ++i)
    {
        if ((languageIdTable[i] & 0xff) == primary)
            return languageAvailable[i] ? i : langEnglish;
    }

    return result;
}

int TxtLoader::localeEnumCallback (const char* localeString)
{
    if (localeString == nullptr)
        return 0;

    // A string too short to hold a language byte names no language.
    const auto length = std::strlen (localeString);

    if (length < 2)
        return 1;

    const char* lastTwo = localeString + length - 2;

    for (int i = 1; i < numLanguages; ++i)
    {
        char formatted[8];
        std::snprintf (formatted, sizeof (formatted), "%02x",
                       static_cast<unsigned int> (languageIdTable[i] & 0xff));

        if (juce::CharacterFunctions::compareIgnoreCase (juce::CharPointer_ASCII (formatted),
                                                         juce::CharPointer_ASCII (lastTwo)) == 0)
        {
            getInstance()->languageAvailable[i] = true;
        }
    }

    return 1;
}

void TxtLoader::loadLanguageTexts (int index)
{
    if (index < 0 || index >= numLanguages)
        return;

    const auto& resource = languageResourceTable[index];
    parseSection (resource.data, resource.size, Section::str, texts, numStrings);
}

void TxtLoader::parseSection (const unsigned char* data, int size, Section wanted, juce::String* destination,
                              int capacity)
{
    // Lines outside any known section are never values, so there is nothing
    // to read for "no section".
    if (data == nullptr || size <= 0 || wanted == Section::none)
        return;

    const unsigned char* cursor = data;
    const unsigned char* const end = data + size;
    auto current = Section::none;
    int count = 0;

    char line[lineBufferSize];
    char value[lineBufferSize];

    while (cursor < end)
    {
        // The line runs to the next LF (a CR before it belongs to the terminator) or to
        // the end of the resource; only its first maxLineLength bytes are kept.
        const auto* lf =
            static_cast<const unsigned char*> (std::memchr (cursor, '\n', size_t (end - cursor)));
        const unsigned char* lineEnd = lf != nullptr ? lf : end;
        const unsigned char* next = lf != nullptr ? lf + 1 : end;

        if (lf != nullptr && lineEnd > cursor && lineEnd[-1] == '\r')
            --lineEnd;

        const auto length = std::min (size_t (lineEnd - cursor), size_t (maxLineLength));
        std::memcpy (line, cursor, length);
        line[length] = 0;
        cursor = next;

        if (line[0] == 0 || line[0] == '\r' || line[0] == '\n' || line[0] == '#')
            continue;

        if (line[0] == ':')
        {
            if (classifyMarker (line, current) == Marker::endOfResource)
                return;

            continue;
        }

        // A value line without a double quote holds no value: it is ignored, not counted.
        if (current == wanted && count < capacity && std::strchr (line, '"') != nullptr)
        {
            unquoteLine (line, value);
            destination[count++] = decodeUtf8 (value);
        }
    }
}

void TxtLoader::unquoteLine (const char* line, char* output)
{
    const char* in = std::strchr (line, '"');
    char* out = output;

    if (in != nullptr)
    {
        ++in;

        while (*in != 0 && *in != '"')
        {
            if (*in == '\\')
            {
                const char escaped = in[1];
                const char stored = escaped == 'r'    ? '\r'
                                    : escaped == 'n'  ? '\n'
                                    : escaped == 't'  ? '\t'
                                    : escaped == '"'  ? '"'
                                    : escaped == '\\' ? '\\'
                                                      : 0;
                if (stored != 0)
                {
                    *out++ = stored;
                    in += 2;
                    continue;
                }
            }

            *out++ = *in++;
        }
    }

    *out = 0;
}
