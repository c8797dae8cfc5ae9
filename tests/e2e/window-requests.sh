#!/usr/bin/env bash
# What the window manager asks of the window on a user's behalf: a close
# request (Alt+F4, which openbox sends as WM_DELETE_WINDOW) is ignored and
# leaves the language, ready and updating screens where they are (the update
# runs on to the complete screen), and a resize by dragging (Alt + right
# button) leaves the window at 426 x 176. A plain X program handled the same
# way first shows that openbox closes and resizes windows with these inputs,
# so that the program's checks cannot pass for want of a working window
# manager. Close on the ready screen and OK on the complete screen end the
# program with status 0.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init window-requests "$@"

# alt_f4 WID: gives WID the focus and presses Alt+F4.
alt_f4() {
    xdotool windowactivate --sync "$1"
    xdotool key --clearmodifiers alt+F4
}

# alt_drag WID X Y: presses the right button at client (X, Y) with Alt held
# and drags it 90 pixels right and 60 down.
alt_drag() {
    local i
    xdotool windowactivate --sync "$1"
    xdotool mousemove --window "$1" "$2" "$3"
    xdotool keydown alt mousedown 3
    for ((i = 0; i < 6; i++)); do
        xdotool mousemove_relative 15 10
        sleep 0.05
    done
    xdotool mouseup 3 keyup alt
    xdotool mousemove 0 0
    sleep 0.5
}

# size_of WID: "WIDTH x HEIGHT" of the client area.
size_of() {
    local w h
    read -r _ _ w h < <(xs_geometry "$1")
    echo "$w x $h"
}

# The controls, on another program's window.
xs_launch -- xmessage -title ktrq4-control-window "a plain X program"
control_pid=$XS_LAST_PID
control=$(timeout 15 xdotool search --sync --onlyvisible --name '^ktrq4-control-window$')
before=$(size_of "$control")
alt_drag "$control" 10 10
after=$(size_of "$control")
xs_check "the drag resized the control window ($before to $after)" [ "$before" != "$after" ]
xs_check "the control window is up before Alt+F4" xs_alive "$control_pid"
alt_f4 "$control"
for ((i = 0; i < 250; i++)); do
    xs_alive "$control_pid" || break
    sleep 0.02
done
xs_check "Alt+F4 closed the control window" xs_ended "$control_pid"
xs_stop_pid "$control_pid"
xs_untrack_pid "$control_pid"

# close_ignored SCREEN NAME: Alt+F4 twice on the program's window, as a user
# who tries again (openbox also ends a program that does not answer its ping
# after a close request); after each the program still runs, shows its one
# window and stays on SCREEN. Keeps a screenshot as NAME-1.png, NAME-2.png.
close_ignored() {
    local screen=$1 name=$2 attempt visible
    for attempt in 1 2; do
        alt_f4 "$wid"
        sleep 1.5
        xs_check "$screen screen: the program still runs after Alt+F4 number $attempt" xs_alive "$APP_PID"
        visible=$(xs_windows_of "$APP_PID" "$PANEL_TITLE" | tr '\n' ' ')
        xs_check "$screen screen: its window is still shown (visible: $visible)" [ "$visible" = "$wid " ]
        xs_wait_screen "$wid" "$screen" 5 "$SHOTS/$name-$attempt.png"
    done
}

# About 500 kB: the update lasts long enough for the close requests on the
# updating screen.
e2e_make_package "$WORK/package.upd" 1.10 500000
e2e_install "$WORK/app" "$WORK/package.upd"

xs_log "--- the language and ready screens; Close ends the program"
e2e_start_program "$INSTALLED"
wid=$APP_WINDOW
xs_wait_screen "$wid" language 15 "$SHOTS/1-language.png"
alt_drag "$wid" 400 160
xs_check "the drag left the window at 426 x 176 (is $(size_of "$wid"))" [ "$(size_of "$wid")" = "426 x 176" ]
xs_wait_screen "$wid" language 5 "$SHOTS/2-language-after-drag.png"
close_ignored language 3-language-after-alt-f4

xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 15 "$SHOTS/4-ready.png"
close_ignored ready 5-ready-after-alt-f4
xs_click_left_button "$wid"
e2e_expect_exit 15

xs_log "--- the updating screen: the update runs on to the complete screen"
e2e_start_program "$INSTALLED"
wid=$APP_WINDOW
xs_wait_screen "$wid" language 15 "$SHOTS/6-language.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 15 "$SHOTS/7-ready.png"
xs_click_right_button "$wid"
xs_wait_screen "$wid" updating 15 "$SHOTS/8-updating.png"
close_ignored updating 9-updating-after-alt-f4
xs_wait_screen "$wid" complete 90 "$SHOTS/10-complete.png"
xs_click_right_button "$wid"
e2e_expect_exit 15
e2e_pass
