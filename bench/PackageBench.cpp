// Throughput of the package checks: the CRC over section data and a whole
// package read from memory. Prints figures; asserts nothing about speed.

#include "update/Crc16.h"
#include "update/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <vector>

static void crc16Throughput (benchmark::State& state)
{
    std::vector<std::uint8_t> data (std::size_t (state.range (0)));
    juce::Random random (1);

    for (auto& byte : data)
        byte = std::uint8_t (random.nextInt (256));

    for (auto _ : state)
        benchmark::DoNotOptimize (crc16 (data.data(), data.size()));

    state.SetBytesProcessed (std::int64_t (state.iterations()) * state.range (0));
}
BENCHMARK (crc16Throughput)->Arg (62)->Arg (64 * 1024)->Arg (16 * 1024 * 1024);

static void readPackageFromMemory (benchmark::State& state)
{
    PackageSectionSources sections;
    const auto sectionSize = std::size_t (state.range (0)) / PackageFormat::sectionCount;

    for (auto& section : sections)
        section.data.setSize (sectionSize, true);

    const auto image = buildUpdatePackage (110, sections);

    for (auto _ : state)
    {
        UpdatePackage package;
        int version = -1;
        benchmark::DoNotOptimize (
            readUpdatePackageData (package, image.getData(), image.getSize(), updatePackageMagic, &version));
    }

    state.SetBytesProcessed (std::int64_t (state.iterations()) * std::int64_t (image.getSize()));
}
BENCHMARK (readPackageFromMemory)->Arg (1024 * 1024)->Arg (64 * 1024 * 1024);

BENCHMARK_MAIN();
