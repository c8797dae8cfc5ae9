#include "device/bus/usb/HidReportDescriptor.h"

#include <limits>

namespace
{
// Item types of a short item's prefix byte (bits 2-3).
constexpr int typeMain = 0, typeGlobal = 1, typeLocal = 2;

// Main item tags.
constexpr int tagInput = 0x8, tagOutput = 0x9, tagCollection = 0xA, tagFeature = 0xB, tagEndCollection = 0xC;

// Global item tags.
constexpr int tagUsagePage = 0x0, tagReportSize = 0x7, tagReportId = 0x8, tagReportCount = 0x9, tagPush = 0xA,
              tagPop = 0xB;

// Local item tag.
constexpr int tagUsage = 0x0;

// The prefix byte of a long item; its data size and tag follow.
constexpr std::uint8_t longItemPrefix = 0xFE;

// The collection type of an application collection.
constexpr std::uint32_t applicationCollection = 0x01;

/** The global items that decide a report's size, as Push saves them and Pop brings them back. */
struct Globals
{
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
};

/** Adds without wrapping: a descriptor with absurd sizes stays absurd, never small. */
std::uint64_t addSaturating (std::uint64_t total, std::uint64_t more)
{
    return more > std::numeric_limits<std::uint64_t>::max() - total
               ? std::numeric_limits<std::uint64_t>::max()
               : total + more;
}
} // namespace

std::optional<HidReportLayout> parseHidReportDescriptor (const std::uint8_t* data, std::size_t size)
{
    HidReportLayout layout;

    if (data == nullptr)
        return size == 0 ? std::optional<HidReportLayout> (layout) : std::nullopt;

    Globals globals;
    Globals pushed[hidMaxPushDepth];
    int pushDepth = 0;
    int collectionDepth = 0;

    // The usage page named by the last 32-bit Usage since the last main item, if any.
    bool usageNamesPage = false;
    std::uint32_t usagePageOfUsage = 0;

    std::size_t at = 0;

    while (at < size)
    {
        const std::uint8_t prefix = data[at];

        if (prefix == longItemPrefix)
        {
            // A long item: its data size, its tag, then the data. Nothing here uses one.
            if (size - at < 3)
                return std::nullopt;

            const std::size_t dataSize = data[at + 1];

            if (size - at - 3 < dataSize)
                return std::nullopt;

            at += 3 + dataSize;
            continue;
        }

        const std::size_t dataSize = (prefix & 0x3) == 3 ? 4 : std::size_t (prefix & 0x3);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;

        if (size - at - 1 < dataSize)
            return std::nullopt;

        std::uint32_t value = 0;

        for (std::size_t i = 0; i < dataSize; ++i)
            value |= std::uint32_t (data[at + 1 + i]) << (8 * i);

        at += 1 + dataSize;

        if (type == typeMain)
        {
            const std::uint64_t bits = std::uint64_t (globals.reportSize) * globals.reportCount;

            switch (tag)
            {
                case tagInput:
                    layout.inputBits = addSaturating (layout.inputBits, bits);
                    break;
                case tagOutput:
                    layout.outputBits = addSaturating (layout.outputBits, bits);
                    break;
                case tagFeature:
                    layout.featureBits = addSaturating (layout.featureBits, bits);
                    break;
                case tagCollection:
                    if (collectionDepth == 0)
                    {
                        if (++layout.topLevelCollections == 1)
                        {
                            layout.firstIsApplication = dataSize > 0 && value == applicationCollection;
                            layout.firstUsagePage = usageNamesPage ? usagePageOfUsage : globals.usagePage;
                        }
                    }

                    if (++collectionDepth > hidMaxCollectionDepth)
                        return std::nullopt;

                    break;
                case tagEndCollection:
                    if (collectionDepth == 0)
                        return std::nullopt;

                    --collectionDepth;
                    break;
                default:
                    break;
            }

            // Local items hold for the next main item only.
            usageNamesPage = false;
        }
        else if (type == typeGlobal)
        {
            switch (tag)
            {
                case tagUsagePage:
                    globals.usagePage = value;
                    break;
                case tagReportSize:
                    globals.reportSize = value;
                    break;
                case tagReportCount:
                    globals.reportCount = value;
                    break;
                case tagReportId:
                    layout.reportIds = true;
                    break;
                case tagPush:
                    if (pushDepth == hidMaxPushDepth)
                        return std::nullopt;

                    pushed[pushDepth++] = globals;
                    break;
                case tagPop:
                    if (pushDepth == 0)
                        return std::nullopt;

                    globals = pushed[--pushDepth];
                    break;
                default:
                    break;
            }
        }
        else if (type == typeLocal && tag == tagUsage && dataSize == 4)
        {
            // A 32-bit usage carries its page in its upper half.
            usageNamesPage = true;
            usagePageOfUsage = value >> 16;
        }
    }

    if (collectionDepth != 0)
        return std::nullopt;

    return layout;
}

bool isMixerUpdateInterface (const HidReportLayout& layout)
{
    constexpr std::uint64_t reportBits = 64 * 8;

    return layout.topLevelCollections == 1 && layout.firstIsApplication && layout.firstUsagePage >= 0xFF00 &&
           layout.firstUsagePage <= 0xFFFF && layout.inputBits == reportBits &&
           layout.outputBits == reportBits && !layout.reportIds;
}
