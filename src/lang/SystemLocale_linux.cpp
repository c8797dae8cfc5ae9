// The locale facts on Linux: the user's language from the POSIX locale
// variables, the installed locales from `locale -a`.

#include "lang/PosixLocaleNames.h"
#include "lang/SystemLocale.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
class LinuxLocale : public SystemLocale
{
public:
    std::uint16_t getUserDefaultLanguageId() override
    {
        // Unset variables arrive as null; they are passed in the order LC_ALL, LC_MESSAGES, LANG.
        return PosixLocaleNames::userLanguageId (std::getenv ("LC_ALL"), std::getenv ("LC_MESSAGES"),
                                                 std::getenv ("LANG"));
    }

    void enumInstalledLocales (LocaleCallback callback) override
    {
        juce::ChildProcess process;

        // If the command cannot be started, the callback is not called.
        if (!process.start ("locale -a", juce::ChildProcess::wantStdOut))
            return;

        const auto names = juce::StringArray::fromLines (process.readAllProcessOutput());
        // The whole output has been read first; the wait then allows at most 5000 ms.
        process.waitForProcessToFinish (5000);

        for (const auto& name : names)
        {
            // Room for an eight-character id and its terminator.
            char localeId[9];

            // Names that localeIdFromName rejects are skipped; a zero from the callback stops the
            // enumeration.
            if (PosixLocaleNames::localeIdFromName (name.trim().toRawUTF8(), localeId) &&
                callback (localeId) == 0)
                return;
        }
    }
};
} // namespace

SystemLocale& SystemLocale::getPlatformLocale()
{
    static LinuxLocale platformLocale;
    return platformLocale;
}
