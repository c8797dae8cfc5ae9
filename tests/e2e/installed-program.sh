#!/usr/bin/env bash
# The installed updater, started as its desktop entry starts it: by the name on
# the entry's Exec= line, found on the PATH as the link bin/ktrq4-updater, from
# a current folder that has nothing to do with the installation. Its package
# lies beside the real file in lib/ktrq4-updater/, not beside the link.
#
#   bash installed-program.sh PREFIX/bin/ktrq4-updater PACKAGE-TOOL OUTPUT-FOLDER
#
# The installation is copied first, so that the package put into it does not
# change the tree the other installation checks read.
#
# With the package beside the real file, the language screen's OK leads to the
# main screens: here, with no mixer on the USB bus, the "not recognized" screen
# (which the screen checks call "failed": it shows the same sign and steps).
# With the package only beside the link, the same start ends on the
# update-file error: the program does not look there. Alone on the screen (the
# real program has no panel), the window is centred.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init installed-program "$@"

installed_prefix=$(cd "$(dirname "$PROGRAM")/.." && pwd)
cp -a "$installed_prefix" "$WORK/usr"
program_dir=$WORK/usr/lib/ktrq4-updater
[ -x "$program_dir/KTR-Q4UpdateProgram" ] || xs_fail "no program in $program_dir"
exec_line=$(sed -n 's/^Exec=//p' "$WORK/usr/share/applications/ktrq4-updater.desktop")
[ -n "$exec_line" ] || xs_fail "the installed desktop entry has no Exec= line"
mkdir "$WORK/elsewhere"

e2e_make_package "$WORK/package.upd" 1.10 20000

# start_installed: starts the Exec= line with the installation's bin/ first on
# the PATH, in a folder of its own, and finds the window.
start_installed() {
    pushd "$WORK/elsewhere" > /dev/null
    # shellcheck disable=SC2086 # the Exec= line is split into words as a desktop does
    xs_launch PATH="$WORK/usr/bin:$PATH" -- bash -c 'exec "$@" 2> "$0"' "$STDERR_FILE" $exec_line
    popd > /dev/null
    APP_PID=$XS_LAST_PID
    xs_find_window "$APP_PID" 30
    APP_WINDOW=$XS_WINDOW
}

# case NAME FOLDER SCREEN: the package in FOLDER only, then the language
# screen's OK must lead to SCREEN, whose right button ends the program.
run_case() {
    local name=$1 folder=$2 screen=$3 wid
    xs_log "--- case: $name"
    rm -f "$program_dir/2CH_MIXER_UP.upd" "$WORK/usr/bin/2CH_MIXER_UP.upd"
    cp "$WORK/package.upd" "$folder/2CH_MIXER_UP.upd"
    mkdir -p "$SHOTS/$name"

    STDERR_FILE=$WORK/$name.stderr
    start_installed
    wid=$APP_WINDOW
    xs_wait_screen "$wid" language 15 "$SHOTS/$name/1-language.png"

    # Alone on the 1024 x 768 screen, the window is centred (client at 299,
    # 296). The window manager keeps it where it asked to be and puts its frame
    # around it: a border may move the client area a pixel or two, the title
    # bar down by its own height.
    local x y w h
    read -r x y w h < <(xs_geometry "$wid")
    xs_check "$name: centred across (client x $x, expected 297 to 301)" xs_between "$x" 297 301
    xs_check "$name: centred down (client y $y, expected 296 to 330)" xs_between "$y" 296 330
    xs_click_right_button "$wid"
    xs_wait_screen "$wid" "$screen" 15 "$SHOTS/$name/2-$screen.png"
    xs_log "ok: $name: the $screen screen follows the language screen"
    xs_click_right_button "$wid"
    e2e_expect_exit 15
    if [ "$screen" = failed ]; then
        # No mixer: the terminal learns which tool says why.
        xs_check "$name: stderr points to ktrq4-upd devices and its manual ($(head -c 600 "$STDERR_FILE"))" \
            grep -q "ktrq4-upd devices.*docs/package-tool.md" "$STDERR_FILE"
    fi
}

run_case beside-the-program "$program_dir" failed
run_case beside-the-link-only "$WORK/usr/bin" file-error
e2e_pass
