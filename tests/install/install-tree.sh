#!/usr/bin/env bash
# Installs the build into a scratch folder as a packager does:
#
#   bash install-tree.sh CMAKE BUILD-DIR TREE
#
# removes TREE, then runs `cmake --install BUILD-DIR --prefix /usr` with
# DESTDIR=TREE, so the installation lies in TREE/usr. The other installation
# checks read that tree.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CMAKE BUILD-DIR TREE" >&2
    exit 2
fi
cmake=$1 build=$2 tree=$3

rm -rf "$tree"
DESTDIR=$tree "$cmake" --install "$build" --prefix /usr
