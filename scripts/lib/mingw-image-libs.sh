#!/usr/bin/env bash
# Builds libpng and libjpeg for MinGW-w64 into PREFIX (static libraries and
# headers), from Debian's own source packages: JUCE's graphics module decodes
# PNG and JPEG with them, Debian ships neither for MinGW, and Debian's JUCE
# leaves out the copies that JUCE bundles. Does nothing when PREFIX holds both
# already.
#
# usage: mingw-image-libs.sh PREFIX
#
# The sources come with `apt-get source`, which needs deb-src entries: when
# there are none, a sources file for Debian's source packages of the same
# suites as the binary ones is added (as root, or through sudo).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(dirname "$prefix")/image-libs-src

if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# The suite of this system's packages (bookworm on Debian 12): the sources are
# taken from that suite, the one whose binary packages are installed here.
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}

if ! apt-get source --print-uris "libpng1.6/$suite" > /dev/null 2>&1; then
    sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ]; then
        sed 's/^Types: deb$/Types: deb-src/' "$sources" | $sudo tee /etc/apt/sources.list.d/ktrq4-debian-src.sources > /dev/null
    else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee /etc/apt/sources.list.d/ktrq4-debian-src.list > /dev/null
    fi
    $sudo apt-get update -qq
fi

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -qq "libpng1.6/$suite" "libjpeg-turbo/$suite" > /dev/null 2>&1) || {
    echo "apt-get source libpng1.6 libjpeg-turbo failed" >&2
    exit 1
}

toolchain=$root/cmake/toolchain-mingw64.cmake
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")

jpeg_src=$(echo "$work"/libjpeg-turbo-*/)
cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" -Wno-dev \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > /dev/null
cmake --build "$work/build-jpeg" -j 2 --target jpeg-static > /dev/null
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/"
cp "$jpeg_src"/jpeglib.h "$jpeg_src"/jmorecfg.h "$jpeg_src"/jerror.h "$prefix/include/"
# JUCE includes jpeglib.h with JPEG_INTERNALS defined, which pulls in the
# library's internal header as well.
cp "$jpeg_src"/jpegint.h "$prefix/include/"
# boolean: the Windows jconfig.h declares it as Windows' headers (rpcndr.h) do,
# unsigned char, but only when rpcndr.h has not been read. JUCE reads Windows'
# headers first and, built with MinGW, names its own jpeglibNamespace::boolean,
# which then would not exist. Declared always, it exists in JUCE's jpeg
# namespace too, with the same type as Windows' and as the library's.
sed -e '/#ifndef __RPCNDR_H__/,/#endif/{/#ifndef __RPCNDR_H__/d;/#endif/d}' \
    "$work/build-jpeg/jconfig.h" > "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h" || {
    echo "jconfig.h: no unconditional boolean declaration" >&2
    exit 1
}

png_src=$(echo "$work"/libpng1.6-*/)
cmake -S "$png_src" -B "$work/build-png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF > /dev/null
cmake --build "$work/build-png" -j 2 > /dev/null
cmake --install "$work/build-png" > /dev/null

rm -rf "$work"
echo "libpng and libjpeg for MinGW: $prefix"
