#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 into build-win/ (or the
# folder in BUILD_DIR), with any extra CMake arguments passed through:
# KTR-Q4UpdateProgram.exe (imports hidbus.dll), KTR-Q4UpdateProgram-sim.exe,
# hidbus.dll, the sample package and the test suites, all in build-win/bin,
# and the zip of the Windows program in build-win/.
#
# Cached in the build folder: libpng and libjpeg for MinGW are built once
# (build-win/deps), JUCE once per build folder, and the build machine's
# ktrq4-upd that packs the sample package is taken from build/ when it is
# there, else built once into build-win/host.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-win}
jobs=${KTRQ4_JOBS:-2}
mkdir -p "$build_dir"

bash scripts/lib/mingw-image-libs.sh "$build_dir/deps/prefix"

host_upd=$PWD/build/bin/ktrq4-upd
if [ ! -x "$host_upd" ]; then
    host_upd=$PWD/$build_dir/host/bin/ktrq4-upd
    cmake -S . -B "$build_dir/host" -G Ninja -DKTRQ4_BUILD_GUI=OFF -DKTRQ4_BUILD_TESTS=OFF \
        -DKTRQ4_BUILD_BENCHMARKS=OFF > /dev/null
    cmake --build "$build_dir/host" -j "$jobs" --target ktrq4-upd
fi

cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
    -DKTRQ4_MINGW_DEPS="$PWD/$build_dir/deps/prefix" \
    -DKTRQ4_HOST_UPD="$host_upd" \
    -DKTRQ4_BUILD_BENCHMARKS=OFF \
    "$@"
cmake --build "$build_dir" -j "$jobs"
