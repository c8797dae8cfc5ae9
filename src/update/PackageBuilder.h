#pragma once

#include "UpdatePackage.h"

#include <array>

/** One section of a package to build: its data and its transfer mark ('Y' sends it). */
struct PackageSectionSource
{
    juce::MemoryBlock data;
    char mark = PackageFormat::transferMark;
};

using PackageSectionSources = std::array<PackageSectionSource, PackageFormat::sectionCount>;

/** Writes a package file image: the file header with the version as three
    digits (version 0 to 999), then each section's header, data and CRC-16.

    The builder writes what it is given, sizes the device cannot take
    included, so that tests can make such packages; callers that want a
    package the updater accepts check it with the reader. Returns an empty
    block when the version does not fit three digits.
*/
juce::MemoryBlock buildUpdatePackage (int version, const PackageSectionSources& sections);
