#!/usr/bin/env bash
# The real Windows program under Wine, with hidbus.dll beside it and no mixer
# connected: it loads the library, starts the USB bus (the HID class devices,
# the device-change watcher), shows the language screen, and after OK the
# "not recognized" screen; Close ends it with status 0, the bus stopped.
#
# usage: WINEPREFIX=PREFIX wine-real-bus.sh PROGRAM.exe HIDBUS.dll PACKAGE OUTPUT-FOLDER
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=scripts/lib/xsession.sh
source "$(dirname "$0")/../../scripts/lib/xsession.sh"

if [ $# -ne 4 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=PREFIX $0 PROGRAM.exe HIDBUS.dll PACKAGE OUTPUT-FOLDER" >&2
    exit 2
fi
program=$1 library=$2 package=$3 shots=$4/wine-real-bus
rm -rf "$shots"
mkdir -p "$shots"

xs_start
work=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-wine-real.XXXXXX")
xs_track_dir "$work"
mkdir -p "$work/app"
cp "$program" "$library" "$work/app/"
cp "$package" "$work/app/2CH_MIXER_UP.upd"

xs_launch WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all -- wine "$work/app/$(basename "$program")"
app_pid=$XS_LAST_PID
xs_find_window "$app_pid" 60
wid=$XS_WINDOW
xs_wait_screen "$wid" language 30 "$shots/1-language.png"
xs_click_right_button "$wid"
# "Not recognized" looks like the failed screen: the sign, the connection
# steps and one button.
xs_wait_screen "$wid" failed 15 "$shots/2-not-recognized.png"
xs_click_right_button "$wid"
xs_wait_exit "$app_pid" 30
xs_check "the program exited with status 0 (is $XS_RC)" [ "$XS_RC" -eq 0 ]
xs_log "PASS: wine-real-bus"
