/*
 * Chooses the locale facts: get returns the test override while one is set, otherwise the
 * platform's.
 */
#include "lang/SystemLocale.h"

namespace
{
SystemLocale* overrideLocale = nullptr;
}

SystemLocale& SystemLocale::get()
{
    return overrideLocale != nullptr ? *overrideLocale : getPlatformLocale();
}

void SystemLocale::setOverride (SystemLocale* replacement) noexcept
{
    overrideLocale = replacement;
}
