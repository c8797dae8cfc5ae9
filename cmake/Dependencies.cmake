# Third-party libraries other than JUCE, all from Debian's packages.

if(KTRQ4_BUILD_TESTS)
    if(CMAKE_CROSSCOMPILING)
        # A cross build finds no GoogleTest for its target: Debian's sources
        # (package googletest) are built with the cross toolchain instead.
        set(KTRQ4_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        # Its own build names the targets GTest::gtest and GTest::gtest_main.
        add_subdirectory(${KTRQ4_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
endif()

if(KTRQ4_BUILD_BENCHMARKS)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        message(STATUS "Google Benchmark not found: benchmarks are not built")
        set(KTRQ4_BUILD_BENCHMARKS OFF)
    endif()
endif()
