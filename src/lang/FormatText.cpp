/*
 * Formats printf-style UTF-8 text into a juce::String in two passes: one measures, one writes.
 */
#include "FormatText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

juce::String formatTextUtf8 (const char* format, ...)
{
    if (format == nullptr)
        return {};

    va_list args;
    va_start (args, format);
    va_list counting;
    va_copy (counting, args);
    // A copy of the argument list is spent on measuring, because a va_list cannot be read twice; a
    // negative length leaves the result empty.
    const int length = std::vsnprintf (nullptr, 0, format, counting);
    va_end (counting);

    juce::String result;

    if (length >= 0)
    {
        std::vector<char> buffer (std::size_t (length) + 1);
        std::vsnprintf (buffer.data(), buffer.size(), format, args);
        result = juce::String::fromUTF8 (buffer.data(), length);
    }

    va_end (args);
    return result;
}

juce::String versionNumberText (int version)
{
    return formatText (juce::String ("%d.%02d"), version / 100, version % 100);
}
