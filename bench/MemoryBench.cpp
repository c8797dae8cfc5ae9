// What judging a package costs as the package grows. The package is the
// largest the format allows, ten sections of 16,777,215 bytes (167,772,566
// bytes in all); it is written into a temporary folder with `ktrq4-upd pack`
// and removed at the end.
//
//   ktrq4_bench_memory [--runs N] [--startup-runs N] [--no-startup]
//
// --runs (default 5) counts the runs of (a) and (b), --startup-runs (default
// 7) those of (c); medians are printed.
//
// (a) judge time: loadUpdatePackage on the package in this process, against
//     reading the same file from the page cache into a buffer and dropping it
//     (goal: at most 2 x);
// (b) peak memory of `ktrq4-upd info` (ru_maxrss of the child) on the package,
//     against the same on the sample package (goal: at most 1.1 x);
// (c) start-up: bench/run-startup-bench.sh --package, the window program
//     started with the package beside it against with the sample package
//     (goals: first frame 1.2 x, VmHWM 1.1 x); needs the GUI build and Xvfb.
//
// Each figure is printed beside its baseline, and once more in the form
//
//   RATIO <name> <value> <unit> <baseline> <ratio> <goal>
//
// Figures only: nothing here passes or fails on a figure.

#include "update/UpdatePackage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t sectionSize = 16777215; // the largest section the update header can carry
constexpr std::size_t plainReadBufferSize = 64 * 1024;

// The temporary files, kept where a signal handler can remove them.
char workFolder[3072]; // shorter than the paths made from it
char dataPath[4096];
char packagePath[4096];

void removeWorkFiles()
{
    if (dataPath[0] != 0)
        ::unlink (dataPath);

    if (packagePath[0] != 0)
        ::unlink (packagePath);

    if (workFolder[0] != 0)
        ::rmdir (workFolder);
}

extern "C" void removeWorkFilesAndExit (int signal)
{
    removeWorkFiles();
    std::_Exit (128 + signal);
}

struct ChildRun
{
    int exitStatus = -1; // -1 when it did not exit normally
    long maxRssKb = 0;
    double seconds = 0;
};

// Runs a program with its stdout dropped (or kept) and waits for it. The
// child's ru_maxrss includes what this process had resident in anonymous
// memory when it forked (the kernel carries the copied pages' count over the
// exec), so children are measured while this process holds no large buffer.
ChildRun runChild (const std::vector<std::string>& args, bool keepStdout)
{
    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);
    std::fflush (stdout);

    ChildRun run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();

    if (pid < 0)
        return run;

    if (pid == 0)
    {
        if (!keepStdout)
        {
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 1);
        }

        ::execv (argv[0], argv.data());
        std::_Exit (127);
    }

    int status = 0;
    rusage usage{};

    while (::wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }

    run.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printRatio (const char* name, double value, const char* unit, double baseline, double goal)
{
    std::printf ("RATIO %s %.2f %s %.2f %.2f %g\n", name, value, unit, baseline,
                 baseline > 0 ? value / baseline : 0.0, goal);
}

long ownAnonymousKb()
{
    std::ifstream status ("/proc/self/status");
    std::string key;

    while (status >> key)
    {
        long value = 0;

        if (key == "RssAnon:" && status >> value)
            return value;

        status.ignore (4096, '\n');
    }

    return -1;
}

// Section data that is not all alike, written in pieces so that this process
// never holds it.
bool writeSectionData (const char* path)
{
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (fd < 0)
        return false;

    std::vector<std::uint8_t> block (1 << 20);
    std::uint32_t state = 0x2c4d5e6fu;
    std::uint32_t left = sectionSize;
    bool ok = true;

    while (left > 0 && ok)
    {
        const auto n = std::min<std::uint32_t> (left, std::uint32_t (block.size()));

        for (std::uint32_t i = 0; i < n; ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            block[i] = std::uint8_t (state >> 24);
        }

        ok = ::write (fd, block.data(), n) == ssize_t (n);
        left -= n;
    }

    return ::close (fd) == 0 && ok;
}

double plainReadSeconds (const char* path)
{
    std::vector<std::uint8_t> buffer (plainReadBufferSize);
    const auto start = Clock::now();
    const int fd = ::open (path, O_RDONLY);

    if (fd < 0)
        return 0;

    while (::read (fd, buffer.data(), buffer.size()) > 0)
    {
    }

    ::close (fd);
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double judgeSeconds (const juce::File& file)
{
    UpdatePackage package;
    const auto start = Clock::now();
    const auto diagnosis = loadUpdatePackage (package, file);
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

    if (!diagnosis.ok())
    {
        std::fprintf (stderr, "ktrq4_bench_memory: the package is not valid: %s\n",
                      diagnosis.describe().toRawUTF8());
        std::exit (1);
    }

    return seconds;
}

[[noreturn]] void usage()
{
    std::fprintf (stderr, "usage: ktrq4_bench_memory [--runs N] [--startup-runs N] [--no-startup]\n");
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 5;
    int startupRuns = 7;
    bool startup = true;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--startup-runs") == 0 && i + 1 < argc)
            startupRuns = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--no-startup") == 0)
            startup = false;
        else
            usage();
    }

    const std::string upd = KTRQ4_UPD_PATH;
    const std::string samplePackage = KTRQ4_SAMPLE_PACKAGE;

    const char* tmp = std::getenv ("TMPDIR");
    std::snprintf (workFolder, sizeof (workFolder), "%s/ktrq4-bench-memory-XXXXXX",
                   tmp != nullptr && *tmp != 0 ? tmp : "/tmp");

    if (::mkdtemp (workFolder) == nullptr)
    {
        std::fprintf (stderr, "ktrq4_bench_memory: cannot make a folder in %s\n",
                      tmp != nullptr ? tmp : "/tmp");
        return 1;
    }

    std::snprintf (dataPath, sizeof (dataPath), "%s/section.bin", workFolder);
    std::snprintf (packagePath, sizeof (packagePath), "%s/2CH_MIXER_UP.upd", workFolder);
    std::signal (SIGINT, removeWorkFilesAndExit);
    std::signal (SIGTERM, removeWorkFilesAndExit);
    std::atexit (removeWorkFiles);

    // The largest package: the same 16,777,215 bytes in each of the ten sections.
    std::vector<std::string> pack{upd, "pack", "--version", "1.10", "--output", packagePath};

    for (int i = 0; i < PackageFormat::sectionCount; ++i)
        pack.push_back (std::string ("Y:") + dataPath);

    if (!writeSectionData (dataPath) || runChild (pack, false).exitStatus != 0)
    {
        std::fprintf (stderr, "ktrq4_bench_memory: cannot write the package in %s\n", workFolder);
        return 1;
    }

    ::unlink (dataPath);
    dataPath[0] = 0;

    struct stat packageStat
    {
    };
    ::stat (packagePath, &packageStat);
    std::printf ("package: %s, %lld bytes (ten sections of %u bytes); sample: %s\n", packagePath,
                 static_cast<long long> (packageStat.st_size), sectionSize, samplePackage.c_str());

    // Read once so that every figure below starts from the page cache.
    plainReadSeconds (packagePath);

    // (b) first, while this process is small: see runChild.
    std::printf ("this process's anonymous resident memory before the children: %ld kB\n", ownAnonymousKb());

    std::vector<double> bigRss, smallRss, bigSeconds, smallSeconds;

    for (int i = 0; i < runs; ++i)
    {
        const auto big = runChild ({upd, "info", packagePath}, false);
        const auto small = runChild ({upd, "info", samplePackage}, false);

        if (big.exitStatus != 0 || small.exitStatus != 0)
        {
            std::fprintf (stderr, "ktrq4_bench_memory: ktrq4-upd info did not judge both packages valid\n");
            return 1;
        }

        bigRss.push_back (double (big.maxRssKb) / 1024.0);
        smallRss.push_back (double (small.maxRssKb) / 1024.0);
        bigSeconds.push_back (big.seconds * 1000.0);
        smallSeconds.push_back (small.seconds * 1000.0);
    }

    // (a)
    std::vector<double> judged, plain;

    for (int i = 0; i < runs; ++i)
    {
        plain.push_back (plainReadSeconds (packagePath) * 1000.0);
        judged.push_back (judgeSeconds (juce::File (packagePath)) * 1000.0);
    }

    const double mib = double (packageStat.st_size) / (1024.0 * 1024.0);
    std::printf ("\nmedians of %d runs                          figure       baseline     ratio  goal\n",
                 runs);
    std::printf ("judge the package, ms (plain read, %zu KiB) %-12.2f %-12.2f %-6.2f 2\n",
                 plainReadBufferSize / 1024, median (judged), median (plain),
                 median (judged) / median (plain));
    std::printf ("  throughput, MiB/s                         %-12.0f %-12.0f\n",
                 mib / median (judged) * 1000.0, mib / median (plain) * 1000.0);
    std::printf ("ktrq4-upd info peak resident, MiB           %-12.2f %-12.2f %-6.2f 1.1\n", median (bigRss),
                 median (smallRss), median (bigRss) / median (smallRss));
    std::printf ("ktrq4-upd info wall time, ms                %-12.1f %-12.1f %-6.2f\n", median (bigSeconds),
                 median (smallSeconds), median (bigSeconds) / median (smallSeconds));
    std::printf ("\n");
    printRatio ("judge_max_package_vs_plain_read", median (judged), "ms", median (plain), 2.0);
    printRatio ("upd_info_peak_rss_max_package", median (bigRss), "MiB", median (smallRss), 1.1);

    // (c)
    const std::string program = KTRQ4_WINDOW_PROGRAM;
    const std::string tools = KTRQ4_STARTUP_TOOLS;

    if (!startup)
        return 0;

    if (program.empty() || tools.empty())
    {
        std::fprintf (stderr, "start-up: not measured, this build has no window program\n");
        return 0;
    }

    if (std::system ("command -v Xvfb >/dev/null 2>&1") != 0)
    {
        std::fprintf (stderr, "start-up: not measured, Xvfb is missing (apt-get install xvfb)\n");
        return 0;
    }

    std::printf ("\n");
    const auto started = runChild ({"/bin/bash", KTRQ4_STARTUP_SCRIPT, "--runs", std::to_string (startupRuns),
                                    "--tools", tools, "--package", packagePath, program},
                                   true);
    return started.exitStatus == 0 ? 0 : 1;
}
