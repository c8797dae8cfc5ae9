#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs the packages, builds, and runs the
# program on its built-in default. Until the window is in, that is the
# package tool flashing the sample package that the build puts beside the
# executables into the simulated mixer, with its progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh

build/bin/ktrq4-upd flash build/bin/2CH_MIXER_UP.upd --simulate
