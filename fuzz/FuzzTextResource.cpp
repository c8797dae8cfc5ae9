// Fuzzing entry point for the text resource parser: any bytes at all, read for
// each section, must give values without reading outside the bytes, and no value
// can hold more characters than the longest line the parser keeps has bytes
// (bytes that are not UTF-8 each become one replacement character).

#include "lang/TxtLoader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    for (const auto section :
         {TxtLoader::Section::fontWin, TxtLoader::Section::lang, TxtLoader::Section::str})
    {
        juce::String values[numStrings];
        TxtLoader::parseSection (data, int (size), section, values, numStrings);

        for (const auto& value : values)
            if (value.length() > TxtLoader::maxLineLength)
                std::abort();
    }

    return 0;
}
