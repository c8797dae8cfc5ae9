#pragma once

// The figures of the ktrq4_bench_* programs, each printed beside a baseline
// measured in the same run, in the one machine-readable form that
// bench/run-all.sh gathers into its table (see the top of that script):
//
//   RATIO <figure> <value> <unit> <baseline> <ratio> <goal> [<what the baseline is> ...]
//
// ratio is value / baseline; goal is "-" or a condition on the ratio or the
// value ("ratio<=1.1", "value>=1500", "0.98<=ratio<=1.02"). Progress and notes
// go to standard error, so that standard output holds only these lines and
// comments that begin with '#'.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

/** Seconds since a time point. */
inline double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Prints one RATIO line; the ratio is computed here (value / baseline). */
inline void printRatio (const std::string& figure, double value, const std::string& unit, double baseline,
                        const std::string& goal, const std::string& baselineName)
{
    const double ratio = baseline != 0.0 ? value / baseline : 0.0;
    std::printf ("RATIO %s %.6g %s %.6g %.4f %s %s\n", figure.c_str(), value, unit.c_str(), baseline, ratio,
                 goal.empty() ? "-" : goal.c_str(), baselineName.c_str());
    std::fflush (stdout);
}

/** Samples of one measurement, for medians, percentiles and means. */
class Samples
{
public:
    void add (double value) { values.push_back (value); }
    bool empty() const noexcept { return values.empty(); }
    std::size_t size() const noexcept { return values.size(); }

    /** The p-quantile (0..1) by nearest rank; median is 0.5. */
    double quantile (double p) const
    {
        if (values.empty())
            return 0.0;

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        const auto rank = static_cast<std::size_t> (std::ceil (p * double (sorted.size())));
        return sorted[std::min (sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
    }

    double median() const { return quantile (0.5); }

    double min() const { return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end()); }

    double mean() const
    {
        double sum = 0.0;

        for (auto v : values)
            sum += v;

        return values.empty() ? 0.0 : sum / double (values.size());
    }

private:
    std::vector<double> values;
};

/** Whether the command line asks for the Google Benchmark runs (--gbench, which
    is taken out of the arguments) rather than the RATIO figures. */
inline bool takeGoogleBenchmarkFlag (int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]) == "--gbench")
        {
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];

            --argc;
            return true;
        }

    return false;
}
} // namespace bench
