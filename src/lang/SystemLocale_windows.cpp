// The locale facts on Windows, from the system's national-language support:
// the user's default language id, and the installed locales as the system
// enumerates them (each as its locale id in eight hexadecimal digits).

#include "lang/SystemLocale.h"

#include <windows.h>

namespace
{
// EnumSystemLocalesA takes a plain function and no context: the callback of
// the enumeration in progress is kept here. The enumeration runs on the
// calling thread and ends before EnumSystemLocalesA returns; one at a time.
thread_local SystemLocale::LocaleCallback currentCallback = nullptr;

BOOL CALLBACK forwardLocale (LPSTR localeId)
{
    return currentCallback != nullptr && currentCallback (localeId) != 0 ? TRUE : FALSE;
}

class WindowsLocale : public SystemLocale
{
public:
    std::uint16_t getUserDefaultLanguageId() override { return GetUserDefaultLangID(); }

    void enumInstalledLocales (LocaleCallback callback) override
    {
        if (callback == nullptr)
            return;

        currentCallback = callback;
        EnumSystemLocalesA (forwardLocale, LCID_INSTALLED);
        currentCallback = nullptr;
    }
};
} // namespace

SystemLocale& SystemLocale::getPlatformLocale()
{
    static WindowsLocale platformLocale;
    return platformLocale;
}
