// Throughput of the package checks: the CRC-16 over section data through each
// of its paths, and the judging of a whole package read from memory, each set
// against a plain read of the same bytes (summing them as 64-bit words) in the
// same run, rounds taking turns. Prints RATIO lines (BenchRatios.h); with
// --gbench, runs the Google Benchmark cases instead. Asserts nothing.

#include "BenchRatios.h"

#include "update/Crc16.h"
#include "update/Crc16Paths.h"
#include "update/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
/** The baseline: every byte read once, as 64-bit words, by the simplest loop
    (the compiler may vectorise it). No copy, no table, no carry-less product. */
std::uint64_t plainRead (const std::uint8_t* bytes, std::size_t length) noexcept
{
    std::uint64_t sum = 0;
    std::size_t i = 0;

    for (; i + 8 <= length; i += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, bytes + i, sizeof (word));
        sum += word;
    }

    for (; i < length; ++i)
        sum += bytes[i];

    return sum;
}

std::vector<std::uint8_t> randomData (std::size_t length)
{
    std::vector<std::uint8_t> data (length);
    std::uint64_t state = 0x9e3779b97f4a7c15u;

    for (auto& byte : data)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t> (state >> 32);
    }

    return data;
}

/** MB/s (10^6 bytes a second) of a call that handles `bytes` bytes, called
    again and again for at least 40 ms after one untimed call. This machine's
    CPU takes a few milliseconds to come up to speed after it slept or ran other
    code (a single 16 MiB pass of the folding path came out anywhere from 3 to
    25 GB/s), so one pass is too short to time. */
double megabytesPerSecond (std::size_t bytes, const std::function<void()>& call)
{
    call();
    std::size_t done = 0;
    const auto start = bench::Clock::now();
    double seconds = 0.0;

    do
    {
        call();
        done += bytes;
        seconds = bench::secondsSince (start);
    } while (seconds < 0.04);

    return double (done) / seconds / 1e6;
}

std::string figureName (crc16_paths::Path path)
{
    switch (path)
    {
        case crc16_paths::Path::bytewise:
            return "bytewise";
        case crc16_paths::Path::slicing:
            return "slicing16";
        case crc16_paths::Path::clmul:
            return "clmul";
    }

    return "unknown";
}

/** The CRC over a buffer of `size` bytes through every available path and
    crc16 itself, against the plain read, over `rounds` rounds that take turns. */
void crcFigures (const std::string& sizeName, std::size_t size, int rounds,
                 const std::map<crc16_paths::Path, std::string>& goals)
{
    const auto data = randomData (size);
    volatile std::uint64_t sink = 0;

    bench::Samples read;
    std::map<crc16_paths::Path, bench::Samples> paths;
    bench::Samples chosen;

    for (int round = 0; round < rounds; ++round)
    {
        read.add (megabytesPerSecond (size, [&] { sink = sink + plainRead (data.data(), size); }));

        for (auto path : crc16_paths::allPaths)
            if (crc16_paths::pathAvailable (path))
                paths[path].add (megabytesPerSecond (
                    size, [&] { sink = sink + crc16_paths::update (path, 0, data.data(), size); }));

        chosen.add (megabytesPerSecond (size, [&] { sink = sink + crc16 (data.data(), size); }));
    }

    const auto baselineName = "plain read of the same " + sizeName + " (sum of 64-bit words), median of "
                              + std::to_string (rounds);

    for (auto& [path, samples] : paths)
    {
        const auto goal = goals.count (path) != 0 ? goals.at (path) : std::string ("-");
        bench::printRatio ("crc16_" + figureName (path) + "_" + sizeName, samples.median(), "MB/s",
                           read.median(), goal, baselineName);
    }

    bench::printRatio ("crc16_public_" + figureName (crc16_paths::chosenPath()) + "_" + sizeName, chosen.median(),
                       "MB/s", read.median(), "-", baselineName);
}

/** Judging a package of ten sections of just under 16 MiB, read from memory
    (every section's CRC and every header check), against a plain read of the
    same image. */
void packageFigure (int rounds)
{
    PackageSectionSources sections;

    for (auto& section : sections)
    {
        const auto data = randomData (PackageFormat::maxSectionSize);
        section.data.replaceAll (data.data(), data.size());
    }

    const auto image = buildUpdatePackage (110, sections);
    const auto* bytes = static_cast<const std::uint8_t*> (image.getData());
    volatile std::uint64_t sink = 0;
    bench::Samples judge, read;

    for (int round = 0; round < rounds; ++round)
    {
        auto start = bench::Clock::now();
        sink = sink + plainRead (bytes, image.getSize());
        read.add (bench::secondsSince (start) * 1e3);

        start = bench::Clock::now();
        UpdatePackage package;
        int version = -1;
        const auto total = readUpdatePackageData (package, bytes, image.getSize(), updatePackageMagic, &version);
        judge.add (bench::secondsSince (start) * 1e3);

        if (total <= 0 || version != 110)
            std::fprintf (stderr, "package bench: the package was not accepted (total %d)\n", total);
    }

    bench::printRatio ("package_judge_10x16MiB", judge.median(), "ms", read.median(), "-",
                       "plain read of the same " + std::to_string (image.getSize() >> 20) + " MiB image, median of "
                           + std::to_string (rounds));
}

void runRatios()
{
    std::fprintf (stderr, "ktrq4_bench_package: CRC-16 paths (%s chosen) and package judging\n",
                  crc16_paths::pathName (crc16_paths::chosenPath()));

    // A whole section (16 MiB - 1), the size that delays the first paint, and a
    // 64 KiB buffer that stays in the cache.
    const std::map<crc16_paths::Path, std::string> sectionGoals{{crc16_paths::Path::slicing, "value>=1500"},
                                                                {crc16_paths::Path::clmul, "value>=4000"}};
    crcFigures ("16MiB", PackageFormat::maxSectionSize, 11, sectionGoals);
    crcFigures ("64KiB", 64 * 1024, 11, {});
    packageFigure (7);
}

// Google Benchmark cases (--gbench) ---------------------------------------------

void crc16Throughput (benchmark::State& state)
{
    const auto path = static_cast<crc16_paths::Path> (state.range (1));

    if (!crc16_paths::pathAvailable (path))
    {
        state.SkipWithError ("path not available on this CPU");
        return;
    }

    const auto data = randomData (std::size_t (state.range (0)));

    for (auto _ : state)
        benchmark::DoNotOptimize (crc16_paths::update (path, 0, data.data(), data.size()));

    state.SetBytesProcessed (std::int64_t (state.iterations()) * state.range (0));
    state.SetLabel (crc16_paths::pathName (path));
}
BENCHMARK (crc16Throughput)
    ->ArgsProduct ({{62, 64 * 1024, 16 * 1024 * 1024},
                    {int (crc16_paths::Path::bytewise), int (crc16_paths::Path::slicing),
                     int (crc16_paths::Path::clmul)}});

void readPackageFromMemory (benchmark::State& state)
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
} // namespace

int main (int argc, char** argv)
{
    if (bench::takeGoogleBenchmarkFlag (argc, argv))
    {
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    runRatios();
    return 0;
}
