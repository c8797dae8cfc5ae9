#include "lang/PosixLocaleNames.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace PosixLocaleNames
{
namespace
{
struct LanguageCode
{
    const char* code;      // ISO 639-1 code of the language
    std::uint16_t primary; // Windows primary language id
};

// Windows primary language ids of the languages the program has, and of the
// other common ones (they lead to English, but with their true id).
constexpr LanguageCode primaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c}, {"he", 0x0d}, {"hu", 0x0e},
    {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b}, {"sq", 0x1c},
    {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23},
    {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2a}, {"hy", 0x2b},
    {"eu", 0x2d}, {"mk", 0x2f}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3e}, {"kk", 0x3f},
    {"sw", 0x41}, {"bn", 0x45}, {"ta", 0x49}, {"gl", 0x56}, {"nn", 0x14},
};

struct RegionalId
{
    const char* name; // language_COUNTRY
    std::uint16_t id; // the full Windows language id
};

// Regions whose Windows id differs from the default sublanguage (1) and matters:
// every Chinese region, and the regions named in the language table's examples.
constexpr RegionalId regionalLanguages[] = {
    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0c04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"en_GB", 0x0809}, {"en_AU", 0x0c09}, {"en_CA", 0x1009},
    {"es_MX", 0x080a}, {"es_ES", 0x0c0a}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c},
    {"de_CH", 0x0807}, {"de_AT", 0x0c07}, {"it_CH", 0x0810}, {"nl_BE", 0x0813},
};

constexpr std::uint16_t makeLanguageId (std::uint16_t primary, std::uint16_t sublanguage)
{
    return static_cast<std::uint16_t> ((sublanguage << 10) | primary);
}
} // namespace

std::uint16_t languageIdFromName (const char* localeName)
{
    if (localeName == nullptr)
        return 0;

    // The language and country, without the codeset (".UTF-8") or modifier ("@euro").
    char base[16] = {};
    std::size_t length = 0;

    for (const char* c = localeName; *c != 0 && *c != '.' && *c != '@'; ++c)
    {
        if (length + 1 >= sizeof (base))
            return 0;

        base[length++] = *c;
    }

    if (length == 0 || std::strcmp (base, "C") == 0 || std::strcmp (base, "POSIX") == 0)
        return englishUS;

    for (const auto& regional : regionalLanguages)
        if (std::strcmp (base, regional.name) == 0)
            return regional.id;

    const char* underscore = std::strchr (base, '_');
    const std::size_t languageLength = underscore != nullptr ? std::size_t (underscore - base) : length;

    for (const auto& language : primaryLanguages)
    {
        if (std::strlen (language.code) == languageLength &&
            std::strncmp (base, language.code, languageLength) == 0)
        {
            // A bare Chinese locale, or one of a region not listed above,
            // names no script: the neutral Chinese id, which the start-up rule
            // (like every Chinese id but the listed ones) turns into English.
            if (language.primary == 0x04)
                return makeLanguageId (0x04, 0);

            return makeLanguageId (language.primary, 1);
        }
    }

    return 0;
}

bool localeIdFromName (const char* localeName, char (&idOut)[9])
{
    idOut[0] = 0;

    if (localeName == nullptr || *localeName == 0 || std::strcmp (localeName, "POSIX") == 0 ||
        (localeName[0] == 'C' && (localeName[1] == 0 || localeName[1] == '.')))
        return false;

    const auto id = languageIdFromName (localeName);

    if (id == 0)
        return false;

    std::snprintf (idOut, sizeof (idOut), "%08x", static_cast<unsigned int> (id));
    return true;
}

std::uint16_t userLanguageId (const char* lcAll, const char* lcMessages, const char* lang)
{
    for (const char* value : {lcAll, lcMessages, lang})
    {
        if (value != nullptr && *value != 0)
        {
            const auto id = languageIdFromName (value);
            return id != 0 ? id : englishUS;
        }
    }

    return englishUS;
}
} // namespace PosixLocaleNames
