// Fuzzing entry point for the package reader: any bytes at all must give a
// result without reading outside them, and a package the reader accepts must
// hold ten sections whose sizes add up within the data.

#include "update/UpdatePackage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    UpdatePackage package;
    int version = -1;
    const int total = readUpdatePackageData (package, data, size, updatePackageMagic, &version);

    if (total > 0)
    {
        std::int64_t sum = 0;

        for (auto sectionSize : package.sectionSize)
            sum += sectionSize;

        // Every accepted section lies inside the data, so the sizes can
        // never add up to more than the payload.
        if (sum > total || std::int64_t (size) != total + PackageFormat::overhead)
            std::abort();
    }

    return 0;
}
