#pragma once

#include <cstdio>
#include <cstdlib>

/** Ends the run at once when a property of a parse does not hold, naming it on
    stderr first. The abort is what libFuzzer (and the corpus replay test)
    records as a finding, with the input that caused it. */
inline void fuzzRequire (bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf (stderr, "broken invariant: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }
}
