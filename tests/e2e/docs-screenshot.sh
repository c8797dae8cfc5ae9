#!/usr/bin/env bash
# The picture at the top of the README, docs/ready-screen.png, is the ready
# screen the program draws today: the program on the simulated mixer with the
# sample package beside it, as `scripts/demo.sh --docs-screenshot` takes it,
# compared pixel for pixel. When a change to the screen makes them differ,
# take the picture again with that command.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init docs-screenshot "$@"

committed=$(cd "$(dirname "$0")/../.." && pwd)/docs/ready-screen.png
[ -f "$committed" ] || xs_fail "no $committed"

e2e_start_program "$PROGRAM"
wid=$APP_WINDOW
xs_wait_screen "$wid" language 15 "$SHOTS/1-language.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 15 "$SHOTS/2-ready.png"

differing=$(compare -metric AE "$SHOTS/2-ready.png" "$committed" null: 2>&1 || true)
xs_check "docs/ready-screen.png is the ready screen drawn now ($differing pixels differ; see $SHOTS/2-ready.png, and take it again with: bash scripts/demo.sh --docs-screenshot)" \
    [ "$differing" = 0 ]

# Close.
xs_click_left_button "$wid"
e2e_expect_exit 15
e2e_pass
