#pragma once

#include <cstdint>

/** Windows language ids of POSIX locale names, for the locale backends of systems
    that name their locales the POSIX way ("de_DE.UTF-8", "pt_BR", "zh_TW.Big5",
    "sr_RS@latin").
*/
namespace PosixLocaleNames
{
/** The English (United States) language id, the answer for "C", "POSIX" and "". */
constexpr std::uint16_t englishUS = 0x0409;

/** The Windows language id of a locale name; 0 when the language is unknown.
    The codeset and modifier are ignored; "C", "POSIX" and the empty name are
    English. Chinese is resolved by country (zh_CN 0x0804, zh_TW 0x0404,
    zh_HK 0x0C04, zh_SG 0x1004, zh_MO 0x1404); a bare "zh" is 0x0804. */
std::uint16_t languageIdFromName (const char* localeName);

/** The locale id string of an installed locale's name, as the locale enumeration
    hands it over: the language id as eight lowercase hexadecimal digits
    ("de_DE.utf8" gives "00000407"). False, with idOut empty, for "C", "POSIX" and
    their variants ("C.utf8") and for unknown languages: they are no language's locale. */
bool localeIdFromName (const char* localeName, char (&idOut)[9]);

/** The user's language id from the values of LC_ALL, LC_MESSAGES and LANG (any may
    be null): the first non-empty one decides, as POSIX orders them; none, or an
    unknown language, gives English. */
std::uint16_t userLanguageId (const char* lcAll, const char* lcMessages, const char* lang);
} // namespace PosixLocaleNames
