#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a tested build: installs the
# packages, builds with warnings as errors, runs every test, then builds the
# code that needs no display under the address sanitizer and runs its tests
# again there, and once more under the thread sanitizer for the tests that run
# threads (the device layer: bus threads, the notification window, the worker's
# writes). After the first build's tests comes the real USB stage
# (scripts/test-usb-vm.sh): Debian's kernel in QEMU with the mixer as a USB
# gadget, updated by the package tool and the program. Then the Windows build:
# cross-built with MinGW-w64 into build-win/ and tested under Wine (unit
# suites, the executables' resources and imports, the simulated program end to
# end). Last, the fuzzing stage (scripts/fuzz.sh):
# the libFuzzer targets built with clang under the address and
# undefined-behaviour sanitizers, each run for FUZZ_SECONDS (60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=build bash scripts/build.sh -DKTRQ4_WERROR=ON -DKTRQ4_ALLOW_PLACEHOLDER_IDS=ON
ctest --test-dir build --output-on-failure -j2

# The real USB stage: the tool and the program against the kernel's own USB
# HID stack, in a virtual machine.
BUILD_DIR=build bash scripts/test-usb-vm.sh

BUILD_DIR=build-asan bash scripts/build.sh -DKTRQ4_SANITIZE=address -DKTRQ4_BUILD_GUI=OFF \
    -DKTRQ4_BUILD_BENCHMARKS=OFF -DKTRQ4_WERROR=ON
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -L core --output-on-failure -j2

BUILD_DIR=build-tsan bash scripts/build.sh -DKTRQ4_SANITIZE=thread -DKTRQ4_BUILD_GUI=OFF \
    -DKTRQ4_BUILD_BENCHMARKS=OFF -DKTRQ4_WERROR=ON
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j2

bash scripts/build-windows.sh -DKTRQ4_WERROR=ON -DKTRQ4_ALLOW_PLACEHOLDER_IDS=ON
bash scripts/test-windows.sh

bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
