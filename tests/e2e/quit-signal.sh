#!/usr/bin/env bash
# A quit signal ends the program with status 0. While the update runs it
# ends the update as Cancel does (the transfer winds down first): SIGTERM,
# SIGINT and SIGHUP, each sent while the updating screen shows. Before the
# update, on the language screen, nothing has to wind down.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init quit-signal "$@"

# Big enough that the update is still running when the signal comes.
e2e_make_package "$WORK/package.upd" 1.10 300000
e2e_install "$WORK/app" "$WORK/package.upd"

# signal, the screen it is sent on
cases=(TERM updating INT updating HUP updating TERM language)
for ((c = 0; c < ${#cases[@]}; c += 2)); do
    signal=${cases[c]}
    screen=${cases[c + 1]}
    name=$signal-on-$screen
    xs_log "--- case: SIG$signal on the $screen screen"
    mkdir -p "$SHOTS/$name"
    e2e_start_program "$INSTALLED"
    wid=$APP_WINDOW
    xs_wait_screen "$wid" language 15 "$SHOTS/$name/1-language.png"
    if [ "$screen" = updating ]; then
        xs_click_right_button "$wid"
        xs_wait_screen "$wid" ready 15 "$SHOTS/$name/2-ready.png"
        xs_click_right_button "$wid"
        xs_wait_screen "$wid" updating 15 "$SHOTS/$name/3-updating.png"
    fi

    kill -s "$signal" "$APP_PID"
    sent=$(xs_clock)
    # Whatever the window shows until the process is gone, for the record;
    # import may wait on a window that goes while it reads it, so briefly.
    n=0
    while xs_alive "$APP_PID" && ((n < 5)); do
        if xs_screenshot "$wid" "$SHOTS/$name/4-after-signal-$n.png" 1 2> /dev/null; then
            n=$((n + 1))
        fi
        sleep 0.2
    done
    e2e_expect_exit 20
    xs_log "SIG$signal: the process was gone $(xs_since "$sent") s after the signal"
done
e2e_pass
