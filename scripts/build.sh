#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR), with any
# extra CMake arguments passed through. Executables land in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir"
