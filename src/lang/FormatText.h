#pragma once

#include <juce_core/juce_core.h>

#include <type_traits>

/** printf-style formatting on UTF-8: the format is the UTF-8 form of a
    language text, %s arguments are UTF-8 byte strings and %d / %02d arguments
    ints. The result is converted back from UTF-8. Only the program's own
    texts are used as formats. */
juce::String formatTextUtf8 (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

/** The same, with the format given as a language text. Arguments must be
    ints or UTF-8 byte strings, as the C formatter takes them. */
template <typename... Args> juce::String formatText (const juce::String& format, Args... args)
{
    static_assert (((std::is_integral_v<Args> || std::is_same_v<Args, const char*>) &&...),
                   "formatText takes ints and UTF-8 byte strings (use toRawUTF8)");
    return formatTextUtf8 (format.toRawUTF8(), args...);
}

/** A firmware or package version (major × 100 + minor) as people read it:
    105 is "1.05", 7 is "0.07". */
juce::String versionNumberText (int version);
