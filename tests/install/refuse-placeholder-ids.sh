#!/usr/bin/env bash
# cpack refuses to package a build that looks for the placeholder USB ids
# unless it is marked as a test build, and packages one with real ids:
#
#   bash refuse-placeholder-ids.sh CPACK BUILD-DIR
#
# The build's own settings are overridden with cpack -D, so the check does not
# depend on how BUILD-DIR was configured.
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || { echo "usage: $0 CPACK BUILD-DIR" >&2; exit 2; }
cpack=$1 build=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-refuse.XXXXXX")
trap 'rm -rf "$out"' EXIT

# run NAME USES-PLACEHOLDER ALLOW: cpack into out/NAME; its status is returned.
run() {
    mkdir -p "$out/$1"
    "$cpack" --config "$build/CPackConfig.cmake" -B "$out/$1" -G TGZ \
        -D CPACK_KTRQ4_USES_PLACEHOLDER_IDS="$2" -D CPACK_KTRQ4_ALLOW_PLACEHOLDER_IDS="$3" \
        > "$out/$1.log" 2>&1
}
packages() { find "$out/$1" -maxdepth 1 -name '*.tar.gz' | wc -l; }

status=0
run placeholder ON OFF || status=$?
it_check "placeholder ids, not a test build: cpack fails (status $status)" [ "$status" -ne 0 ]
it_check "and says why" grep -q "refusing to package a build with the placeholder USB ids" "$out/placeholder.log"
it_check "and makes no package" [ "$(packages placeholder)" -eq 0 ]

for case in "test-build ON ON" "real-ids OFF OFF"; do
    read -r name uses allow <<< "$case"
    status=0
    run "$name" "$uses" "$allow" || status=$?
    it_check "$name: cpack packages it (status $status)" [ "$status" -eq 0 ]
    it_check "$name: one tar.gz" [ "$(packages "$name")" -eq 1 ]
done
it_done
