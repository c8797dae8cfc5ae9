#!/usr/bin/env bash
# The architecture picture the documentation shows must be the one its
# graphviz source gives: compares the picture the build drew with the
# committed one.
#
# usage: check-picture.sh BUILT COMMITTED
set -euo pipefail

built=$1
committed=$2
if [ ! -f "$built" ]; then
    echo "FAIL: $built was not drawn: build the target docs_picture (the default build does)"
    exit 1
fi
if ! cmp -s "$built" "$committed"; then
    echo "FAIL: $committed is not what docs/architecture.dot gives."
    echo "After changing the source, write the picture again with:"
    echo "  cmake --build BUILD_DIR --target docs_picture_update"
    diff "$committed" "$built" | head -20 || true
    exit 1
fi
echo "the committed architecture picture is the one its source gives"
