# Third-party libraries other than JUCE, all from Debian's packages.

if(KTRQ4_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

if(KTRQ4_BUILD_BENCHMARKS)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        message(STATUS "Google Benchmark not found: benchmarks are not built")
        set(KTRQ4_BUILD_BENCHMARKS OFF)
    endif()
endif()
