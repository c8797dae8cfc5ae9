// Fuzzing entry point for the text resource parser. Any bytes at all, read for
// each section, must give values without reading outside the bytes, and the
// values must be the right ones: a plain scan done here on its own finds the
// value lines of the section, and the parser must have filled exactly as many
// entries (no more than the capacity, the rest untouched) with exactly those
// values, each unescaped and decoded from its own line of the input.
//
// The format as the scan reads it: lines end at LF (a CR before the LF belongs
// to the line end), only the first 2047 bytes of a line count and a NUL byte
// ends it early. Empty lines and lines beginning with CR or '#' are skipped. A
// line beginning with ':' ends the resource if it holds "EOF", else opens the
// section it names ("FONT_WIN", then "LANG", then "STR" decide, in that order;
// none of them opens no section). Any other line holding a double quote is a
// value: what follows the first quote up to the next one that is not escaped,
// with \r, \n, \t, \" and \\ resolved, decoded as UTF-8 where a byte that does
// not begin a well-formed sequence stands for U+FFFD.

#include "FuzzCheck.h"
#include "lang/TxtLoader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/** Length of the well-formed UTF-8 sequence at p (at most left bytes), 0 if none. */
int wellFormedLength (const unsigned char* p, std::size_t left)
{
    const auto in = [&] (std::size_t i, unsigned lo, unsigned hi)
    { return i < left && p[i] >= lo && p[i] <= hi; };

    if (p[0] <= 0x7f)
        return 1;
    if (p[0] >= 0xc2 && p[0] <= 0xdf)
        return in (1, 0x80, 0xbf) ? 2 : 0;
    if (p[0] == 0xe0)
        return in (1, 0xa0, 0xbf) && in (2, 0x80, 0xbf) ? 3 : 0;
    if ((p[0] >= 0xe1 && p[0] <= 0xec) || p[0] == 0xee || p[0] == 0xef)
        return in (1, 0x80, 0xbf) && in (2, 0x80, 0xbf) ? 3 : 0;
    if (p[0] == 0xed)
        return in (1, 0x80, 0x9f) && in (2, 0x80, 0xbf) ? 3 : 0;
    if (p[0] == 0xf0)
        return in (1, 0x90, 0xbf) && in (2, 0x80, 0xbf) && in (3, 0x80, 0xbf) ? 4 : 0;
    if (p[0] >= 0xf1 && p[0] <= 0xf3)
        return in (1, 0x80, 0xbf) && in (2, 0x80, 0xbf) && in (3, 0x80, 0xbf) ? 4 : 0;
    if (p[0] == 0xf4)
        return in (1, 0x80, 0x8f) && in (2, 0x80, 0xbf) && in (3, 0x80, 0xbf) ? 4 : 0;

    return 0;
}

std::u32string decode (const std::string& bytes)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    std::size_t i = 0;

    while (i < bytes.size())
    {
        const int n = wellFormedLength (p + i, bytes.size() - i);

        if (n == 0)
        {
            out.push_back (0xfffd);
            ++i;
            continue;
        }

        static constexpr unsigned leadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
        char32_t c = p[i] & leadMask[n];

        for (int k = 1; k < n; ++k)
            c = c << 6 | (p[i + std::size_t (k)] & 0x3fu);

        out.push_back (c);
        i += std::size_t (n);
    }

    return out;
}

/** The character an escape stands for, or 0 when the backslash stands for itself. */
char escaped (char next)
{
    switch (next)
    {
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

std::string unquote (const std::string& line)
{
    std::string out;
    auto i = line.find ('"') + 1;

    while (i < line.size() && line[i] != '"')
    {
        const char resolved = line[i] == '\\' && i + 1 < line.size() ? escaped (line[i + 1]) : 0;

        if (resolved != 0)
        {
            out.push_back (resolved);
            i += 2;
        }
        else
        {
            out.push_back (line[i++]);
        }
    }

    return out;
}

/** The decoded values of the wanted section, at most capacity of them. */
std::vector<std::u32string> scan (const std::uint8_t* data, std::size_t size, TxtLoader::Section wanted,
                                  int capacity)
{
    std::vector<std::u32string> values;
    auto current = TxtLoader::Section::none;
    std::size_t start = 0;

    while (start < size && int (values.size()) < capacity)
    {
        const auto* lf = static_cast<const std::uint8_t*> (std::memchr (data + start, '\n', size - start));
        const std::size_t next = lf != nullptr ? std::size_t (lf - data) + 1 : size;
        std::string line (reinterpret_cast<const char*> (data + start), next - start);
        start = next;

        if (lf != nullptr)
        {
            line.pop_back();

            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        }

        line = line.substr (0, std::size_t (TxtLoader::maxLineLength));
        line = line.substr (0, line.find ('\0'));

        if (line.empty() || line[0] == '\r' || line[0] == '#')
            continue;

        if (line[0] == ':')
        {
            if (line.find ("EOF") != std::string::npos)
                break;

            current = line.find ("FONT_WIN") != std::string::npos ? TxtLoader::Section::fontWin
                      : line.find ("LANG") != std::string::npos   ? TxtLoader::Section::lang
                      : line.find ("STR") != std::string::npos    ? TxtLoader::Section::str
                                                                  : TxtLoader::Section::none;
            continue;
        }

        if (current == wanted && wanted != TxtLoader::Section::none && line.find ('"') != std::string::npos)
            values.push_back (decode (unquote (line)));
    }

    return values;
}

std::u32string codePoints (const juce::String& text)
{
    std::u32string out;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.push_back (char32_t (p.getAndAdvance()));

    return out;
}

/** Parses into capacity entries that hold a marker first and checks them against the scan. */
void checkSection (const std::uint8_t* data, std::size_t size, TxtLoader::Section section, int capacity)
{
    const juce::String untouched ("\x01untouched");
    std::vector<juce::String> values (std::size_t (capacity), untouched);
    TxtLoader::parseSection (data, int (size), section, values.data(), capacity);

    const auto expected = scan (data, size, section, capacity);

    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (i < expected.size())
        {
            fuzzRequire (codePoints (values[i]) == expected[i], "a value is its line's text, unescaped");
            fuzzRequire (values[i].length() <= TxtLoader::maxLineLength, "a value is no longer than a line");
        }
        else
        {
            fuzzRequire (values[i] == untouched, "entries beyond the values found are untouched");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    // An exact-size copy, so that the address sanitizer sees any read past the end.
    const std::vector<std::uint8_t> input (data, data + size);

    for (const auto section : {TxtLoader::Section::none, TxtLoader::Section::fontWin,
                               TxtLoader::Section::lang, TxtLoader::Section::str})
    {
        // The capacity of a language's texts, and a small one that most inputs overflow.
        for (const int capacity : {numStrings, 2})
            checkSection (input.data(), size, section, capacity);
    }

    return 0;
}
