#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

/** What a HID interface's report descriptor says about its reports: enough to tell the mixer in
    update mode from another device that shares its USB ids (hobby boards, keyboards).

    On Linux it comes from the descriptor's bytes (parseHidReportDescriptor); on Windows, which
    gives no descriptor, from the interface's capabilities (each Windows HID interface is one
    top-level collection there). */
struct HidReportLayout
{
    int topLevelCollections = 0;
    bool firstIsApplication = false;  // the first top-level collection is an application collection
    std::uint32_t firstUsagePage = 0; // the usage page of the first top-level collection
    std::uint64_t inputBits = 0;      // all Input items together (report size × report count)
    std::uint64_t outputBits = 0;
    std::uint64_t featureBits = 0;
    bool reportIds = false; // a Report ID item: the reports are numbered
};

/** Reads a HID report descriptor's short items: the global items Usage Page, Report Size, Report
    Count, Report ID, Push and Pop; the local item Usage (a 32-bit usage names its own page); the
    main items Input, Output, Feature, Collection and End Collection. Long items are skipped.

    Nothing outside [data, data + size) is read. Returns nothing for a descriptor that is not
    well formed: an item cut off by the end, an End Collection or Pop without its opening item, a
    collection left open, Push or collections nested deeper than the limits below. */
std::optional<HidReportLayout> parseHidReportDescriptor (const std::uint8_t* data, std::size_t size);

/** The deepest nesting of Push and of collections that a descriptor may have. */
inline constexpr int hidMaxPushDepth = 8;
inline constexpr int hidMaxCollectionDepth = 32;

/** True for the mixer in update mode: one top-level application collection on a vendor-defined
    usage page (0xFF00 to 0xFFFF), 64-byte input and 64-byte output reports, no report ids. */
bool isMixerUpdateInterface (const HidReportLayout& layout);
