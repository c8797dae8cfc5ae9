/*
 * Stands in for SystemLocale by registering itself as the override when built and clearing the
 * override when destroyed. It answers with the user language id and installed locale ids the test
 * gives it. It counts enumInstalledLocales calls in enumerations, so a test can check how often
 * the locale list was walked.
 */
#pragma once

#include "lang/SystemLocale.h"

#include <string>
#include <vector>

/** Locale facts chosen by a test, installed for the lifetime of the object. */
class FakeSystemLocale : public SystemLocale
{
public:
    FakeSystemLocale (std::uint16_t userLanguageId, std::vector<std::string> installedLocaleIds)
        : userId (userLanguageId)
        , locales (std::move (installedLocaleIds))
    {
        SystemLocale::setOverride (this);
    }

    ~FakeSystemLocale() override { SystemLocale::setOverride (nullptr); }

    std::uint16_t getUserDefaultLanguageId() override { return userId; }

    void enumInstalledLocales (LocaleCallback callback) override
    {
        ++enumerations;

        /* Stops at the first locale for which the callback returns zero, leaving the rest
           unvisited. */
        for (const auto& locale : locales)
            if (callback (locale.c_str()) == 0)
                return;
    }

    int enumerations = 0;

private:
    std::uint16_t userId;
    std::vector<std::string> locales;
};
