#!/usr/bin/env bash
# A second start while the program runs: the second process ends at once
# with status 0 and shows no window, and the running window comes to the
# front with the keyboard focus. Another window holds the focus before the
# second start, so that the focus has to move for the check to pass.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init second-start "$@"

e2e_make_package "$WORK/package.upd" 1.10 20000
e2e_install "$WORK/app" "$WORK/package.upd"
e2e_start_program "$INSTALLED"
first_pid=$APP_PID
wid=$APP_WINDOW
xs_wait_screen "$wid" language 15 "$SHOTS/1-language.png"

# Another window takes the focus.
xs_launch -- xmessage -title ktrq4-other-window "another program"
other_pid=$XS_LAST_PID
other=$(timeout 15 xdotool search --sync --onlyvisible --name '^ktrq4-other-window$')
xdotool windowactivate --sync "$other"
active=$(xs_active_window)
xs_check "the other window has the focus before the second start (active: $active)" [ "$active" = "$other" ]
xs_screenshot root "$SHOTS/2-other-window-active.png"

# The second start.
xs_launch -- "$INSTALLED"
second_pid=$XS_LAST_PID
windows_seen=""
start=$SECONDS
while xs_alive "$second_pid" && ((SECONDS - start < 10)); do
    windows_seen+=$(xdotool search --onlyvisible --pid "$second_pid" 2>/dev/null || true)
    sleep 0.02
done
if xs_alive "$second_pid"; then
    xs_fail "the second start still runs after 10 s"
fi
xs_wait_exit "$second_pid" 1
xs_check "the second start exited with status 0 (status $XS_RC)" [ "$XS_RC" -eq 0 ]
xs_check "the second start showed no window (saw: ${windows_seen:-none})" [ -z "$windows_seen" ]
xs_check "the first program still runs" xs_alive "$first_pid"

titled=$(xs_windows_named "Updater Program" | tr '\n' ' ')
xs_check "one window titled \"Updater Program\", the first one (found: $titled)" [ "$titled" = "$wid " ]

# The running window takes the focus; the window manager may take a moment.
for ((i = 0; i < 250; i++)); do
    active=$(xs_active_window)
    [ "$active" = "$wid" ] && break
    sleep 0.02
done
xs_screenshot root "$SHOTS/3-after-second-start.png"
xs_check "the first window is the active one (active: $active, first: $wid)" [ "$active" = "$wid" ]
xs_wait_screen "$wid" language 5 "$SHOTS/4-language-again.png"

xs_stop_pid "$other_pid"
xs_untrack_pid "$other_pid"

# Cancel ends the first program.
xs_click_left_button "$wid"
e2e_expect_exit 15
e2e_pass
