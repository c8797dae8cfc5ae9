# Language level, output folders, warnings and sanitizers for the project's own code.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# Every executable (program, tools, tests, benchmarks) lands in build/bin.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The sample update package, beside the executables where the program looks for it.
set(KTRQ4_SAMPLE_PACKAGE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/2CH_MIXER_UP.upd)

option(KTRQ4_BUILD_GUI "Build the window and everything that needs a display" ON)
option(KTRQ4_BUILD_TESTS "Build the tests" ON)
option(KTRQ4_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" ON)
option(KTRQ4_BUILD_FUZZERS "Build libFuzzer targets (clang only)" OFF)
option(KTRQ4_WERROR "Treat warnings in the project's own code as errors" OFF)
set(KTRQ4_SANITIZE "" CACHE STRING "Sanitizer for the whole build: address, thread or empty")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Sanitizers apply to everything, JUCE included, so that the instrumented code
# sees every access.
if(KTRQ4_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KTRQ4_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT KTRQ4_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KTRQ4_SANITIZE must be address, thread or empty, not '${KTRQ4_SANITIZE}'")
endif()

# Fuzzing needs coverage instrumentation in every library the fuzzer reaches,
# not only in the fuzz target itself, and the address and undefined-behaviour
# sanitizers with it; undefined behaviour does not recover, so that it ends the
# run as a finding. Every other program of such a build (tools, tests,
# replays) is linked with the sanitizers' run-time, which also answers the
# coverage hooks that the instrumented libraries call; only the fuzz targets
# link libFuzzer itself.
if(KTRQ4_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KTRQ4_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
    endif()
    if(NOT KTRQ4_SANITIZE STREQUAL "")
        message(FATAL_ERROR "KTRQ4_BUILD_FUZZERS brings its own sanitizers; leave KTRQ4_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The Windows programs and hidbus.dll carry MinGW's C, C++ and threads
# run-times (libgcc, libstdc++, winpthread) and zlib inside them, so they need
# no DLL of MinGW's beside them.
if(MINGW)
    add_link_options(-static)
endif()

# Warnings for the project's own targets (JUCE and the system headers are
# included as SYSTEM and stay quiet).
add_library(ktrq4_warnings INTERFACE)
target_compile_options(ktrq4_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual)
if(KTRQ4_WERROR)
    target_compile_options(ktrq4_warnings INTERFACE -Werror)
endif()
