#!/usr/bin/env bash
# The program a DJ starts (the real USB bus) through a whole update in the USB
# test guest: language screen, OK, the ready screen, Start, the complete
# screen, OK, and the program ends with status 0. Screens are told apart by
# their pixels; under software emulation the window is about ten times slower
# than on a host, so every wait is long and none is a fixed sleep.
#
# Usage: window-update.sh PROGRAM PACKAGE SCREENSHOT-FOLDER [ready-only]
# With ready-only it stops at the ready screen (the screenshot is kept as
# SCREENSHOT-FOLDER/2-ready.png) and ends the program. The simulated program's
# panel window is left out where the window is looked for.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=scripts/lib/xsession.sh
source "$(dirname "$0")/../../scripts/lib/xsession.sh"

program=$1 package=$2 shots=$3 mode=${4:-update}
rm -rf "$shots"
mkdir -p "$shots"
XS_POLL=0.2

xs_start
app=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-usbvm-app.XXXXXX")
xs_track_dir "$app"
cp "$program" "$app/"
cp "$package" "$app/2CH_MIXER_UP.upd"

xs_launch -- "$app/$(basename "$program")"
pid=$XS_LAST_PID
xs_find_window "$pid" 300 "Simulated KTR-Q4"
wid=$XS_WINDOW

xs_wait_screen "$wid" language 300 "$shots/1-language.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 300 "$shots/2-ready.png"
if [ "$mode" = ready-only ]; then
    xs_log "PASS: the ready screen is kept as $shots/2-ready.png"
    exit 0
fi
xs_click_right_button "$wid"
xs_wait_screen "$wid" complete 900 "$shots/3-complete.png"
xs_click_right_button "$wid"
xs_wait_exit "$pid" 300
[ "$XS_RC" -eq 0 ] || xs_fail "the program exited with status $XS_RC, not 0"
xs_log "PASS: the window's update ended on the complete screen and status 0"
