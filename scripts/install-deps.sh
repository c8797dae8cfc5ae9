#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the program and the tests
# need. Idempotent: only missing packages are installed, and the package lists
# are refreshed once, only when something is missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache
    # the fuzzing stage: clang, the run-time of -fsanitize=fuzzer,address,undefined
    # (clang-14 does not bring it), and llvm-symbolizer for readable reports
    clang libclang-rt-14-dev llvm
    # JUCE 7 and the system libraries its modules use
    juce-modules-source libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    # USB HID access and hot-plug
    libhidapi-dev libudev-dev
    # fonts that every language's texts are drawn with
    fonts-liberation2 fonts-noto-cjk
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the window tests and the demo without a display: an X server, a window
    # manager, input, screenshots and window information
    xvfb openbox xdotool imagemagick x11-utils
    # the installation checks: the desktop entry's validator, and what cpack's
    # Debian package needs to find the shared libraries' packages
    desktop-file-utils dpkg-dev file
    # the Windows build (scripts/build-windows.sh): MinGW-w64 with POSIX
    # threads, zlib for it, dpkg-source for the libpng and libjpeg sources it
    # builds; Wine runs its tests
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine
    # the real USB stage (scripts/test-usb-vm.sh): QEMU boots Debian's kernel
    # (downloaded as a package, not installed), depmod and modprobe for its
    # modules, cpio for the initramfs, and udev, whose systemd-udevd runs only
    # inside the guest (installing it starts no daemon on this machine)
    qemu-system-x86 kmod cpio udev
    # the documentation's architecture picture, drawn from its source by dot
    graphviz
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
