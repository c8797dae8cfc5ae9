# shellcheck shell=bash
# A private X session for driving the updater's window from a script: an Xvfb
# server on a free display, openbox on it (the title bar, always-on-top and
# Alt+F4 come from the window manager), and helpers to find the window, click
# in it, take screenshots and tell its screens apart by their pixels.
#
# Source it, then call xs_start. Everything started through xs_start and
# xs_launch is stopped by its PID when the sourcing shell exits, whether a
# check failed or not: the library owns the EXIT trap, and INT, TERM and HUP
# end the shell through it.
#
# Client coordinates of the window (426 x 176), which the screen checks read:
#   language list / progress bar  (20, 78, 386, 20)
#   right button slot             (306, 136, 100, 20)
#   left button slot              (196, 136, 100, 20)
#   warning sign                  (20, 15, 64, 64)

XS_PIDS=()           # processes to stop on exit, in the order they started
XS_DIRS=()           # folders to remove on exit
XS_TMP=""            # this session's scratch folder
XS_LAST_PID=""       # set by xs_launch
XS_WINDOW=""         # set by xs_find_window
XS_SCREEN=""         # set by xs_wait_screen: the last screen seen
XS_RC=""             # set by xs_wait_exit

XS_POLL=0.02         # seconds between two looks at the window
XS_EXIT_GRACE=5      # seconds a process gets after SIGTERM before SIGKILL

# Button centres in client coordinates.
XS_RIGHT_BUTTON_X=356
XS_LEFT_BUTTON_X=246
XS_BUTTON_Y=146

xs_log() {
    printf '%s %s\n' "$(date +%T.%3N)" "$*" >&2
}

xs_fail() {
    xs_log "FAIL: $*"
    exit 1
}

# xs_check CONDITION-DESCRIPTION COMMAND... : runs COMMAND, fails with the
# description when it returns non-zero.
xs_check() {
    local what=$1
    shift
    if ! "$@"; then
        xs_fail "$what"
    fi
    xs_log "ok: $what"
}

xs_track_pid() {
    XS_PIDS+=("$1")
}

# Forgets a PID that has been waited for, so that a later cleanup never sends
# a signal to a number the system may have given to another process.
xs_untrack_pid() {
    local pid=$1 kept=() p
    for p in "${XS_PIDS[@]}"; do
        if [ "$p" != "$pid" ]; then
            kept+=("$p")
        fi
    done
    XS_PIDS=("${kept[@]}")
}

xs_track_dir() {
    XS_DIRS+=("$1")
}

# True while PID is a live process (a zombie waiting to be reaped counts as
# ended).
xs_alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Stops one process: SIGTERM, up to XS_EXIT_GRACE seconds, then SIGKILL, and
# reaps it when it is a child of this shell.
xs_stop_pid() {
    local pid=$1 i
    if xs_alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < XS_EXIT_GRACE * 20; i++)); do
            xs_alive "$pid" || break
            sleep 0.05
        done
        if xs_alive "$pid"; then
            xs_log "process $pid did not end on SIGTERM; sending SIGKILL"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

# Stops what was started, newest first (the programs, then openbox, then the
# server), and removes the scratch folders.
xs_cleanup() {
    local rc=$? i
    trap - EXIT INT TERM HUP ERR
    for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
        xs_stop_pid "${XS_PIDS[i]}"
    done
    XS_PIDS=()
    for i in "${XS_DIRS[@]}"; do
        rm -rf "$i"
    done
    exit "$rc"
}

# Starts Xvfb on a display it picks itself and openbox on it, exports
# DISPLAY, and returns once both are ready.
xs_start() {
    local i display=""
    local tool
    for tool in Xvfb openbox xdotool xwininfo xprop import convert; do
        command -v "$tool" > /dev/null || xs_fail "$tool is not installed (scripts/install-deps.sh installs it)"
    done

    # A command that fails and ends the script says which one it was; the
    # trap reaches into functions too.
    set -o errtrace
    trap 'xs_log "FAIL: \"$BASH_COMMAND\" returned $? (line $LINENO of ${BASH_SOURCE[0]})"' ERR
    trap xs_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP

    XS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-xsession.XXXXXX")
    xs_track_dir "$XS_TMP"

    # -displayfd: the server takes the first free display number and writes
    # it to the descriptor once it accepts connections.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3> "$XS_TMP/display" > "$XS_TMP/xvfb.log" 2>&1 &
    xs_track_pid "$!"
    local xvfb=$!
    for ((i = 0; i < 400; i++)); do
        # The number is complete once its line has ended.
        if [ -s "$XS_TMP/display" ] && [ -z "$(tail -c 1 "$XS_TMP/display")" ]; then
            display=$(cat "$XS_TMP/display")
            break
        fi
        xs_alive "$xvfb" || { cat "$XS_TMP/xvfb.log" >&2; xs_fail "Xvfb ended at start"; }
        sleep 0.05
    done
    [ -n "$display" ] || xs_fail "Xvfb gave no display number within 20 s"
    export DISPLAY=":$display"
    unset WAYLAND_DISPLAY

    # A runtime folder of this session alone, as a login session has: the
    # program keeps its one-instance-per-user channel there, so a copy of it
    # running elsewhere on the machine is not taken for a first start.
    mkdir -m 0700 "$XS_TMP/runtime"
    export XDG_RUNTIME_DIR="$XS_TMP/runtime"

    # The distribution's own configuration, so that a user's openbox settings
    # cannot change the key bindings the tests rely on (Alt+F4 closes).
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml > "$XS_TMP/openbox.log" 2>&1 &
    xs_track_pid "$!"
    local wm=$!
    for ((i = 0; i < 400; i++)); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            xs_log "X session on $DISPLAY: Xvfb $xvfb, openbox $wm"
            return 0
        fi
        xs_alive "$wm" || { cat "$XS_TMP/openbox.log" >&2; xs_fail "openbox ended at start"; }
        sleep 0.05
    done
    xs_fail "openbox did not become ready within 20 s"
}

# xs_launch [VAR=VALUE...] -- COMMAND [ARGS...]: starts COMMAND in the
# background with the updater's English locale (LANG=C, no LC_ALL or
# LC_MESSAGES) plus the given variables; its PID goes to XS_LAST_PID.
xs_launch() {
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    [ "${1:-}" = -- ] && shift
    env -u LC_ALL -u LC_MESSAGES LANG=C "${vars[@]}" "$@" &
    XS_LAST_PID=$!
    xs_track_pid "$XS_LAST_PID"
    xs_log "started $* as $XS_LAST_PID"
}

# xs_wait_exit PID SECONDS: waits for PID, a child of this shell, to end and
# puts its exit status into XS_RC; fails when it is still running after
# SECONDS.
xs_wait_exit() {
    local pid=$1 limit=$2 start=$SECONDS started
    started=$(xs_clock)
    while xs_alive "$pid"; do
        if ((SECONDS - start >= limit)); then
            xs_fail "process $pid still running after $limit s"
        fi
        sleep 0.05
    done
    XS_RC=0
    wait "$pid" || XS_RC=$?
    xs_untrack_pid "$pid"
    xs_log "process $pid ended with status $XS_RC after $(xs_since "$started") s of waiting"
}

# xs_find_window PID [SECONDS] [SKIP-TITLE]: the visible top-level window of
# PID, into XS_WINDOW; windows titled SKIP-TITLE (a companion window of the
# program's own) are left out. Fails when none appears in time, at once when
# PID ends first, and when there is more than one.
xs_find_window() {
    local pid=$1 limit=${2:-30} skip=${3:-} ids="" start=$SECONDS
    while :; do
        ids=$(xs_windows_of "$pid" "$skip")
        [ -n "$ids" ] && break
        xs_alive "$pid" || xs_fail "process $pid ended without showing a window"
        ((SECONDS - start < limit)) || xs_fail "no visible window of process $pid within $limit s"
        sleep 0.05
    done
    if [ "$(printf '%s\n' "$ids" | wc -l)" -ne 1 ]; then
        xs_fail "process $pid shows more than one window: $(printf '%s ' "$ids")"
    fi
    XS_WINDOW=$ids
    xs_log "window of $pid: $XS_WINDOW \"$(xdotool getwindowname "$XS_WINDOW")\""
}

# xs_windows_of PID [SKIP-TITLE]: the visible top-level windows of PID, one id
# a line, without those titled SKIP-TITLE.
xs_windows_of() {
    local pid=$1 skip=${2:-} id
    for id in $(xdotool search --onlyvisible --pid "$pid" 2> /dev/null || true); do
        if [ -n "$skip" ] && [ "$(xdotool getwindowname "$id" 2> /dev/null)" = "$skip" ]; then
            continue
        fi
        printf '%s\n' "$id"
    done
}

# The visible windows whose title is exactly TITLE, one id a line.
xs_windows_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

# xs_geometry WID: prints "X Y WIDTH HEIGHT" of the client area, X and Y on
# the screen.
xs_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

# xs_frame_geometry WID [SECONDS]: prints "X Y WIDTH HEIGHT" of the window
# with the frame the window manager put around it (_NET_FRAME_EXTENTS), on the
# screen. A window that has just been mapped may not be framed, placed and
# sized yet: this waits until the window manager has set its frame extents and
# two reads 0.1 s apart agree, for SECONDS (5 unless given), then fails.
xs_frame_geometry() {
    local wid=$1 limit=${2:-5} start=$SECONDS extents previous="" current
    while :; do
        extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2> /dev/null | sed -n 's/.*= *//p' | tr -d ' ')
        if [ -n "$extents" ]; then
            local x y w h left right top bottom
            read -r x y w h < <(xs_geometry "$wid")
            IFS=, read -r left right top bottom <<< "$extents"
            current="$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
            if [ "$current" = "$previous" ]; then
                echo "$current"
                return 0
            fi
            previous=$current
        fi
        ((SECONDS - start < limit)) || xs_fail "window $wid has no settled frame within $limit s (${current:-not framed})"
        sleep 0.1
    done
}

# xs_click WID X Y: a left click at client coordinates.
xs_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    # The pointer leaves the window, so that no button is drawn hovered in
    # the next screenshot.
    xdotool mousemove 0 0
}

xs_click_right_button() {
    xs_click "$1" "$XS_RIGHT_BUTTON_X" "$XS_BUTTON_Y"
}

xs_click_left_button() {
    xs_click "$1" "$XS_LEFT_BUTTON_X" "$XS_BUTTON_Y"
}

# xs_screenshot WID FILE [SECONDS]: the client area as a PNG (WID root: the
# whole screen). A window that goes away while it is being read can leave
# import waiting for ever, so it gets SECONDS (10 unless given).
xs_screenshot() {
    timeout "${3:-10}" import -silent -window "$1" "$2"
}

# xs_pixel FILE X Y: the pixel's colour as RRGGBB.
xs_pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# xs_measure FILE: one line of whole numbers (0 to 255) that the screen
# checks read, in this order:
#   bar_max              brightest grey in the top row of the list/bar
#                        rectangle (the bar's dark frame)
#   list_min list_max    darkest and brightest grey at the left end of the
#                        list/bar rectangle (x 22 to 37: left of every text)
#   warn_chroma          strongest colour (max - min channel) in the warning
#                        sign's rectangle
#   right_min right_max  darkest and brightest grey of the right button slot
#   left_min left_max    the same for the left button slot
#   steps_min            darkest grey beside the warning sign, below its
#                        first line of text (where the connection steps are)
xs_measure() {
    convert "$1" \
        \( -clone 0 -crop 382x1+22+78 -colorspace Gray \) \
        \( -clone 0 -crop 16x16+22+80 -colorspace Gray \) \
        \( -clone 0 -crop 64x64+20+15 -colorspace HCL -channel G -separate +channel \) \
        \( -clone 0 -crop 100x20+306+136 -colorspace Gray \) \
        \( -clone 0 -crop 100x20+196+136 -colorspace Gray \) \
        \( -clone 0 -crop 300x90+105+40 -colorspace Gray \) \
        -delete 0 \
        -format '%[fx:round(255*minima)] %[fx:round(255*maxima)]\n' info: |
        awk '
            NR == 1 { bar_max = $2 }
            NR == 2 { list_min = $1; list_max = $2 }
            NR == 3 { warn = $2 }
            NR == 4 { rmin = $1; rmax = $2 }
            NR == 5 { lmin = $1; lmax = $2 }
            NR == 6 { steps = $1 }
            END { print bar_max, list_min, list_max, warn, rmin, rmax, lmin, lmax, steps }'
}

# xs_classify MEASURES...: the screen that the numbers of xs_measure show:
#   language    buttons in both slots and the list box in the list rectangle
#   ready       buttons in both slots, the list rectangle plain panel colour
#   updating    the dark bar (#080808) across the list rectangle, no button
#   complete    one button in the right slot, no sign, no bar, nothing in the
#               list rectangle
#   failed      the coloured warning sign, one button in the right slot and
#               the connection steps beside the sign (the failed screen; the
#               "not recognized" screen looks the same)
#   file-error  the sign and one button, and one line of text only (the
#               update-file error screen)
#   unknown     anything else (a screen being drawn, or a fault)
xs_classify() {
    local bar_max=$1 list_min=$2 list_max=$3 warn=$4 rmin=$5 rmax=$6 lmin=$7 lmax=$8 steps=$9
    local right=0 left=0 sign=0 plain_list=0
    # A bevelled button has a white edge and a black edge; the plain panel
    # is #EAEAEA (234) throughout.
    if ((rmin < 64 && rmax > 245)); then right=1; fi
    if ((rmin >= 230 && rmax <= 238)); then right=-1; fi
    if ((lmin < 64 && lmax > 245)); then left=1; fi
    if ((lmin >= 230 && lmax <= 238)); then left=-1; fi
    if ((warn > 100)); then sign=1; fi
    if ((list_min >= 230 && list_max <= 238)); then plain_list=1; fi

    if ((bar_max < 32)); then
        if ((sign == 0 && right == -1 && left == -1)); then
            echo updating
            return
        fi
    elif ((right == 1 && left == -1)); then
        if ((sign == 1)); then
            if ((steps < 128)); then echo failed; else echo file-error; fi
        elif ((plain_list == 1)); then
            echo complete
        else
            echo unknown
        fi
        return
    elif ((right == 1 && left == 1 && sign == 0)); then
        if ((plain_list == 1)); then
            echo ready
        elif ((list_max > 245)); then
            echo language
        else
            echo unknown
        fi
        return
    fi
    echo unknown
}

# xs_screen_of FILE: the screen a screenshot shows.
xs_screen_of() {
    # shellcheck disable=SC2046 # the measures are words on purpose
    xs_classify $(xs_measure "$1")
}

# xs_wait_screen WID NAME SECONDS [FILE]: takes screenshots every XS_POLL
# seconds until one shows screen NAME, and keeps that one as FILE. Fails
# after SECONDS, or at once when the window has gone away. The last
# screen seen is in XS_SCREEN.
xs_wait_screen() {
    local wid=$1 want=$2 limit=$3 file=${4:-$XS_TMP/last.png}
    local shot="$XS_TMP/poll.png" start=$SECONDS seen=""
    while :; do
        if xs_screenshot "$wid" "$shot" 2>/dev/null; then
            XS_SCREEN=$(xs_screen_of "$shot")
            if [ "$XS_SCREEN" != "$seen" ]; then
                xs_log "screen: $XS_SCREEN ($(xs_measure "$shot"))"
                seen=$XS_SCREEN
            fi
            if [ "$XS_SCREEN" = "$want" ]; then
                cp "$shot" "$file"
                return 0
            fi
        elif ! xwininfo -id "$wid" > /dev/null 2>&1; then
            xs_fail "the window went away while waiting for the $want screen (last seen: $XS_SCREEN)"
        fi
        if ((SECONDS - start >= limit)); then
            cp "$shot" "$file" 2>/dev/null || true
            xs_fail "no $want screen within $limit s (last seen: $XS_SCREEN, kept as $file)"
        fi
        sleep "$XS_POLL"
    done
}

# xs_active_window: the id of the window that has the focus, or nothing.
xs_active_window() {
    xdotool getactivewindow 2>/dev/null || true
}

# xs_between VALUE LOW HIGH: true when LOW <= VALUE <= HIGH.
xs_between() {
    [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]
}

# xs_is_grey RRGGBB LOW: true for a neutral grey at least as light as LOW
# (a number, 0 to 255).
xs_is_grey() {
    local c=$1
    [ "${c:0:2}" = "${c:2:2}" ] && [ "${c:2:2}" = "${c:4:2}" ] && [ $((16#${c:0:2})) -ge "$2" ]
}

# xs_ended PID: true once PID has ended.
xs_ended() {
    ! xs_alive "$1"
}

# xs_clock: milliseconds since the epoch, for durations in the log.
xs_clock() {
    local now=${EPOCHREALTIME/[.,]/}
    echo $((now / 1000))
}

# xs_since START: seconds since START (an xs_clock value), as 1.234.
xs_since() {
    local ms=$(($(xs_clock) - $1))
    printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}
