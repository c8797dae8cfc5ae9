#!/usr/bin/env bash
# The simulated mixer's panel in a real X session: the simulated program shows
# it beside the updater's window, without taking the focus from it; its
# Unplug button, pressed in the middle of the update, pulls the mixer out
# from under the transfer, and the updater ends on the failure screen, whose
# OK ends the program with status 0.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init panel-unplug "$@"

# About 500 kB: some eight seconds at 1 ms a report, time enough to pull the
# plug half-way.
e2e_make_package "$WORK/package.upd" 1.10 500000
e2e_install "$WORK/app" "$WORK/package.upd"
e2e_start_program "$INSTALLED"
wid=$APP_WINDOW

panel=""
for ((i = 0; i < 200; i++)); do
    panel=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$PANEL_TITLE\$" 2> /dev/null || true)
    [ -n "$panel" ] && break
    sleep 0.05
done
xs_check "the panel \"$PANEL_TITLE\" is shown (window ${panel:-none})" [ -n "$panel" ]
xs_check "exactly one panel (found: $(printf '%s ' $panel))" [ "$(printf '%s\n' "$panel" | wc -l)" -eq 1 ]

# The updater's window has the focus (the window manager gives it a moment
# after mapping it); the panel sits beside it.
for ((i = 0; i < 250; i++)); do
    active=$(xs_active_window)
    [ "$active" = "$wid" ] && break
    sleep 0.02
done
xs_check "the updater's window is the active one (active: $active, updater: $wid)" [ "$active" = "$wid" ]
read -r px py pw ph < <(xs_geometry "$panel")
xs_log "panel at $px,$py size ${pw}x$ph"
xs_check "the panel is 400 x 444 (is $pw x $ph)" [ "$pw x $ph" = "400 x 444" ]

xs_wait_screen "$wid" language 15 "$SHOTS/1-language.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 15 "$SHOTS/2-ready.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" updating 15 "$SHOTS/3-updating.png"

# Let some data go, then pull the plug with the panel's Connection button
# (146 + 55, 10 + 13 in the panel's client area).
sleep 2
xs_screenshot root "$SHOTS/4-before-unplug.png"
xs_click "$panel" 201 23
xs_log "pressed the panel's Unplug button"

xs_wait_screen "$wid" failed 20 "$SHOTS/5-failed.png"
xs_screenshot root "$SHOTS/6-desktop-after.png"

xs_click_right_button "$wid"
e2e_expect_exit 15
e2e_pass
