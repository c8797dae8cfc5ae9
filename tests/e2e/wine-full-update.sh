#!/usr/bin/env bash
# The Windows program under Wine, walked as a user does it: the simulated
# updater (KTR-Q4UpdateProgram-sim.exe), a second start that hands over to it
# and ends, then the walk from the language screen through
# OK, the ready screen, Start and the progress to the complete screen, its
# OK, and exit status 0; then, where this machine has a Japanese locale for
# Wine to report, a start with LANG=ja_JP.UTF-8 whose title is the Japanese
# "Updater Program" (string 3), ended with Cancel; last, a start at 150 %
# (144 DPI), whose client area is 1.5 times as large and whose language
# screen, scaled back, is the one at 100 %, ended with Cancel.
#
# usage: wine-full-update.sh PROGRAM.exe PACKAGE OUTPUT-FOLDER
# WINEPREFIX names the Wine prefix to run in (scripts/test-windows.sh makes a
# fresh one in the build folder). Screenshots go to OUTPUT-FOLDER/wine-full-update/.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=scripts/lib/xsession.sh
source "$(dirname "$0")/../../scripts/lib/xsession.sh"

if [ $# -ne 3 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=PREFIX $0 PROGRAM.exe PACKAGE OUTPUT-FOLDER" >&2
    exit 2
fi
program=$1 package=$2 shots=$3/wine-full-update
[ -f "$program" ] || { echo "no program at $program" >&2; exit 2; }
[ -f "$package" ] || { echo "no package at $package" >&2; exit 2; }
command -v wine > /dev/null || { echo "wine is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
rm -rf "$shots"
mkdir -p "$shots"

PANEL_TITLE="Simulated KTR-Q4"
JAPANESE_TITLE="アップデートプログラム"

xs_start
work=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-wine-e2e.XXXXXX")
xs_track_dir "$work"

# The program reads the package from its own folder.
mkdir -p "$work/app"
cp "$program" "$work/app/"
cp "$package" "$work/app/2CH_MIXER_UP.upd"
installed=$work/app/$(basename "$program")

# start_program [VAR=VALUE...]: starts the program under Wine (English unless
# a variable says otherwise) and finds the updater's window, not the panel's.
start_program() {
    xs_launch WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all "$@" -- wine "$installed"
    app_pid=$XS_LAST_PID
    xs_find_window "$app_pid" 60 "$PANEL_TITLE"
    wid=$XS_WINDOW
}

# expect_exit SECONDS: the program ends within SECONDS with status 0.
expect_exit() {
    xs_wait_exit "$app_pid" "$1"
    xs_check "the program exited with status 0 (is $XS_RC)" [ "$XS_RC" -eq 0 ]
}

# 1. English, the whole update.
started=$(xs_clock)
start_program
xs_log "window after $(xs_since "$started") s"
title=$(xdotool getwindowname "$wid")
xs_check "title is \"Updater Program\" (is \"$title\")" [ "$title" = "Updater Program" ]
read -r _ _ w h < <(xs_geometry "$wid")
xs_check "client area is 426 x 176 (is $w x $h)" [ "$w x $h" = "426 x 176" ]

xs_wait_screen "$wid" language 30 "$shots/1-language.png"
xs_screenshot root "$shots/0-desktop.png"

# A second start hands over to the running instance (JUCE's own check on
# Windows) and ends with status 0, opening no window of its own.
first_pid=$app_pid
xs_launch WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all -- wine "$installed"
xs_wait_exit "$XS_LAST_PID" 30
xs_check "a second start ends with status 0 (is $XS_RC)" [ "$XS_RC" -eq 0 ]
windows=$(xs_windows_named "Updater Program" | wc -l)
xs_check "one updater window after the second start (are $windows)" [ "$windows" -eq 1 ]
app_pid=$first_pid
xs_click_right_button "$wid"
# Every screen after the first one is a repaint: without them the window
# would keep showing the language screen.
xs_wait_screen "$wid" ready 15 "$shots/2-ready.png"
xs_click_right_button "$wid"
started=$(xs_clock)
xs_wait_screen "$wid" updating 15 "$shots/3-updating.png"
xs_wait_screen "$wid" complete 120 "$shots/4-complete.png"
xs_log "the update took $(xs_since "$started") s from Start to the complete screen"
xs_click_right_button "$wid"
expect_exit 30

# 2. Japanese, where Wine can report it: Wine takes the user's language from
# LANG, and needs the system's ja_JP locale for that.
if locale -a 2>/dev/null | grep -qiE '^ja_JP\.utf-?8$'; then
    start_program LANG=ja_JP.UTF-8
    title=$(xdotool getwindowname "$wid")
    xs_check "title is the Japanese \"$JAPANESE_TITLE\" (is \"$title\")" [ "$title" = "$JAPANESE_TITLE" ]
    xs_wait_screen "$wid" language 30 "$shots/5-language-japanese.png"
    xs_click_left_button "$wid"
    expect_exit 30
else
    xs_log "SKIP: Japanese start (no ja_JP.UTF-8 locale on this machine for Wine to report)"
fi

# 3. At 150 % (144 DPI), as many laptops run Windows: the program, aware of
# the display's DPI, draws its 426 x 176 logical pixels on 639 x 264 of the
# screen's, the screens themselves scaled, not a bitmap stretched by the
# system. The prefix goes back to 96 DPI afterwards.
set_dpi() {
    WINEPREFIX=$WINEPREFIX WINEDEBUG=-all wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$1" /f > /dev/null 2>&1
    WINEPREFIX=$WINEPREFIX wineserver -w
}
set_dpi 144
start_program
read -r _ _ w h < <(xs_geometry "$wid")
xs_check "at 150 %, the client area is 639 x 264 pixels (is $w x $h)" [ "$w x $h" = "639 x 264" ]
# The screen, brought back to 426 x 176 pixel for pixel, is the language screen.
screen="" limit=$((SECONDS + 30))
while [ "$screen" != language ] && ((SECONDS < limit)); do
    if xs_screenshot "$wid" "$shots/6-language-150.png" 2> /dev/null; then
        convert "$shots/6-language-150.png" -filter point -resize '426x176!' "$work/scaled.png"
        screen=$(xs_screen_of "$work/scaled.png")
    fi
    sleep 0.2
done
xs_check "at 150 %, the screen scaled back is the language screen (is ${screen:-none})" [ "$screen" = language ]
xs_click "$wid" $((XS_LEFT_BUTTON_X * 3 / 2)) $((XS_BUTTON_Y * 3 / 2))
expect_exit 30
set_dpi 96

xs_log "PASS: wine-full-update"
