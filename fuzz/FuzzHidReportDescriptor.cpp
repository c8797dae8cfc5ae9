// Fuzzing entry point for the HID report descriptor parser that decides
// whether a device with the mixer's USB ids is the mixer. Besides never
// reading outside the bytes, a parse must agree with the item structure: a
// plain walk done here on its own over the items (a short item is its prefix
// byte and 0, 1, 2 or 4 data bytes; a long item, prefix 0xFE, is three bytes
// and its data) must end exactly at the last byte of every descriptor the
// parser accepts, with no more top-level collections than items; and a whole
// application collection added after an accepted descriptor is one top-level
// collection more, with the reports' sizes unchanged, and never the mixer
// when it is not the only one.

#include "FuzzCheck.h"
#include "device/bus/usb/HidReportDescriptor.h"

#include <cstdint>
#include <vector>

namespace
{
/** The number of items when the bytes are whole items, -1 when the last one is cut off. */
long itemCount (const std::vector<std::uint8_t>& bytes)
{
    long count = 0;
    std::size_t at = 0;

    while (at < bytes.size())
    {
        const std::size_t left = bytes.size() - at;
        std::size_t length = 0;

        if (bytes[at] == 0xFE)
            length = left >= 2 ? 3 + std::size_t (bytes[at + 1]) : 3;
        else
            length = 1 + (std::size_t (bytes[at] & 3) == 3 ? 4 : std::size_t (bytes[at] & 3));

        if (length > left)
            return -1;

        at += length;
        ++count;
    }

    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;

    // An exact-size copy, so that the address sanitizer sees any read past the end.
    const std::vector<std::uint8_t> input (data, data + size);
    const auto layout = parseHidReportDescriptor (input.data(), input.size());
    const long items = itemCount (input);

    if (!layout.has_value())
        return 0;

    fuzzRequire (items >= 0, "an accepted descriptor is whole items");
    fuzzRequire (layout->topLevelCollections <= items, "no more top-level collections than items");
    fuzzRequire (!isMixerUpdateInterface (*layout) ||
                     (layout->topLevelCollections == 1 && !layout->reportIds && layout->inputBits == 512 &&
                      layout->outputBits == 512 && layout->firstUsagePage >= 0xFF00),
                 "the mixer is one vendor collection with 64-byte reports and no report ids");

    // Usage Page 0xFF00, Usage 1, an application collection with nothing in it.
    std::vector<std::uint8_t> more = input;
    more.insert (more.end(), {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0});
    const auto moreLayout = parseHidReportDescriptor (more.data(), more.size());

    fuzzRequire (moreLayout.has_value(), "a whole collection after an accepted descriptor is accepted");
    fuzzRequire (moreLayout->topLevelCollections == layout->topLevelCollections + 1,
                 "a whole collection added is one top-level collection more");
    fuzzRequire (moreLayout->inputBits == layout->inputBits && moreLayout->outputBits == layout->outputBits &&
                     moreLayout->featureBits == layout->featureBits,
                 "an empty collection adds no report bits");
    fuzzRequire (layout->topLevelCollections == 0 || !isMixerUpdateInterface (*moreLayout),
                 "two top-level collections are never the mixer");
    return 0;
}
