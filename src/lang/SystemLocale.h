#pragma once

#include <cstdint>

/** The two facts about the computer's languages that the start-up language
    depends on, from whichever platform the program runs on:

    - the user's language, as a Windows language id (LANGID: primary language in
      the low 10 bits, sublanguage above);
    - the installed locales, each as its Windows locale id written as eight
      hexadecimal digits (for example "00000411" for a Japanese locale).

    One backend per platform (SystemLocale_linux.cpp: the POSIX locale settings and
    the locales that `locale -a` lists; SystemLocale_windows.cpp: GetUserDefaultLangID
    and EnumSystemLocalesA with LCID_INSTALLED). Tests replace the facts with setOverride.
*/
class SystemLocale
{
public:
    /** Receives one locale id string; returns zero to stop the enumeration. */
    using LocaleCallback = int (*) (const char* localeId);

    virtual ~SystemLocale() = default;

    /** The user's default language id. */
    virtual std::uint16_t getUserDefaultLanguageId() = 0;

    /** Calls callback once per installed locale, synchronously, until it returns zero. */
    virtual void enumInstalledLocales (LocaleCallback callback) = 0;

    /** The facts in effect: the override if one is set, else the platform's. */
    static SystemLocale& get();

    /** Replaces the platform's facts (null restores them). Not owned. */
    static void setOverride (SystemLocale* replacement) noexcept;

    /** The platform's own facts. */
    static SystemLocale& getPlatformLocale();
};
