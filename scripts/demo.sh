#!/usr/bin/env bash
# From a fresh Debian 12 machine: installs the packages, builds, and runs the
# updater on the simulated mixer (a KTR-Q4 in update mode with firmware 1.00)
# with the sample package that the build puts beside it.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens there for
# you to use. Without one, the script starts its own X server with a window
# manager, walks the whole update itself (language OK, Start, the progress,
# the complete screen, OK), keeps a screenshot of every screen in a folder it
# names, and exits non-zero unless the walk ended on the complete screen and
# the program exited with status 0.
#
# --docs-screenshot: walk the update without a display even where there is
# one, and copy the ready screen's screenshot to docs/ready-screen.png, the
# picture at the top of the README (the window test e2e.docs-screenshot fails
# when that picture is no longer the screen the program draws).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

docs_screenshot=0
case "${1:-}" in
    "") ;;
    --docs-screenshot) docs_screenshot=1 ;;
    *)
        echo "usage: $0 [--docs-screenshot]" >&2
        exit 2
        ;;
esac

bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh

program=build/bin/KTR-Q4UpdateProgram-sim

if [ "$docs_screenshot" -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    exec "$program"
fi

# shellcheck source=scripts/lib/xsession.sh
source scripts/lib/xsession.sh

shots=$PWD/build/demo-screenshots
rm -rf "$shots"
mkdir -p "$shots"
echo "No display: running the program under Xvfb and openbox; screenshots go to $shots"

xs_start
xs_launch -- "$program"
pid=$XS_LAST_PID
xs_find_window "$pid" 30 "Simulated KTR-Q4"
wid=$XS_WINDOW

xs_wait_screen "$wid" language 15 "$shots/1-language.png"
xs_screenshot root "$shots/0-desktop.png"
xs_click_right_button "$wid"

xs_wait_screen "$wid" ready 15 "$shots/2-ready.png"
xs_click_right_button "$wid"

# The sample package takes a second or two to send: every screen seen
# until the complete one is kept, the progress when it is caught.
start=$SECONDS
started=$(xs_clock)
shot=$XS_TMP/demo.png
seen=""
while :; do
    if xs_screenshot "$wid" "$shot" 2> /dev/null; then
        screen=$(xs_screen_of "$shot")
        case $screen in
            updating)
                [ -e "$shots/3-updating.png" ] || cp "$shot" "$shots/3-updating.png"
                ;;
            complete)
                cp "$shot" "$shots/4-complete.png"
                break
                ;;
            failed | file-error)
                cp "$shot" "$shots/4-$screen.png"
                xs_fail "the update ended on the $screen screen"
                ;;
        esac
        if [ "$screen" != "$seen" ]; then
            xs_log "screen: $screen"
            seen=$screen
        fi
    fi
    if ((SECONDS - start > 60)); then
        cp "$shot" "$shots/4-last-seen.png" 2> /dev/null || true
        xs_fail "no complete screen within 60 s after Start"
    fi
    sleep "$XS_POLL"
done
xs_log "the update took $(xs_since "$started") s from Start to the complete screen"

xs_click_right_button "$wid"
xs_wait_exit "$pid" 15
if [ "$XS_RC" -ne 0 ]; then
    xs_fail "the program exited with status $XS_RC"
fi

echo "The update ran to the complete screen and the program exited with status 0."
echo "Screenshots: $shots"
ls "$shots"
if [ "$docs_screenshot" -eq 1 ]; then
    cp "$shots/2-ready.png" docs/ready-screen.png
    echo "docs/ready-screen.png: the ready screen taken again"
fi
