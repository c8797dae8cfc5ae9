#pragma once

#include "update/PackageBuilder.h"

#include <cstdint>
#include <vector>

/** Section data that differs from section to section and from byte to byte. */
inline juce::MemoryBlock makeSectionData (std::size_t size, std::uint32_t seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (juce::int64 (seed) * 7919 + 1);

    for (std::size_t i = 0; i < size; ++i)
        static_cast<std::uint8_t*> (block.getData())[i] = static_cast<std::uint8_t> (random.nextInt (256));

    return block;
}

/** Ten sections with the given sizes and marks ('Y' sends, anything else skips). */
inline PackageSectionSources makeSections (const std::vector<std::size_t>& sizes, const juce::String& marks)
{
    PackageSectionSources sections;

    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        sections[i].data = makeSectionData (i < sizes.size() ? sizes[i] : 0, std::uint32_t (i + 1));
        sections[i].mark = static_cast<char> (marks[int (i)] != 0 ? marks[int (i)] : 'Y');
    }

    return sections;
}

/** The package image as a byte vector of exactly its size, so that any read past
    its end is a read past a heap block that the address sanitizer catches. */
inline std::vector<std::uint8_t> toBytes (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (p, p + block.getSize());
}

/** Sizes that cross every chunk boundary the transfer cares about. */
inline const std::vector<std::size_t> awkwardSizes{0, 1, 61, 62, 63, 124, 4100, 0, 2, 777};
inline const juce::String awkwardMarks ("YYNYYyY NY");
