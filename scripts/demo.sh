#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs the packages, builds, and runs the
# program on its built-in default. Until the window and the device layer are
# in, that is the package tool judging the sample package that the build
# puts beside the executables.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh

build/bin/ktrq4-upd info build/bin/2CH_MIXER_UP.upd
