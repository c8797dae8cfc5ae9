#!/usr/bin/env bash
# The whole update through the window, as a user does it: language screen,
# OK, the ready screen, Start, the progress, the complete screen, OK, and the
# program ends with status 0. Checks the window's title, size, placement and
# hints on the way, and keeps a screenshot of every screen.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init full-update "$@"

# About 300 kB: several seconds of progress at 1 ms a report.
e2e_make_package "$WORK/package.upd" 1.10 300000
e2e_install "$WORK/app" "$WORK/package.upd"
e2e_start_program "$INSTALLED"
wid=$APP_WINDOW

# The window itself.
title=$(xdotool getwindowname "$wid")
xs_check "title is \"Updater Program\" (is \"$title\")" [ "$title" = "Updater Program" ]

# The title the window manager saw when it took the window on: the
# language's title from the first frame, not the application name.
first_title=$(xprop -id "$wid" _OB_APP_TITLE)
xs_check "first title seen is \"Updater Program\" ($first_title)" grep -q '"Updater Program"' <<< "$first_title"

read -r x y w h < <(xs_geometry "$wid")
xs_check "client area is 426 x 176 (is $w x $h)" [ "$w x $h" = "426 x 176" ]

# The updater and the simulated mixer's panel both whole on the 1024 x 768
# screen, side by side with neither covering the other: the pair is centred
# across, as they do not fit with the updater in the middle. Frames included.
# The window manager may still be framing and placing a window that has just
# been mapped, so the placement has 5 s to settle.
panel=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$PANEL_TITLE\$" 2> /dev/null | head -n 1 || true)
xs_check "the panel \"$PANEL_TITLE\" is shown (window ${panel:-none})" [ -n "$panel" ]
# on_screen X Y W H: the rectangle lies within the screen.
on_screen() { [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le 1024 ] && [ $(($2 + $4)) -le 768 ]; }
# pair_placed: both frames whole on the screen, the panel right of the updater.
pair_placed() {
    read -r ux uy uw uh < <(xs_frame_geometry "$wid")
    read -r px py pw ph < <(xs_frame_geometry "$panel")
    on_screen "$ux" "$uy" "$uw" "$uh" && on_screen "$px" "$py" "$pw" "$ph" && [ $((ux + uw)) -le "$px" ]
}
placed_by=$((SECONDS + 5))
until pair_placed || ((SECONDS > placed_by)); do
    sleep 0.1
done
xs_check "the updater ($ux,$uy ${uw}x$uh) and the panel ($px,$py ${pw}x$ph) are whole on the screen, the panel right of the updater" \
    pair_placed
xs_check "the updater is centred down (client y $y, expected 296 to 330)" xs_between "$y" 296 330

state=$(xprop -id "$wid" _NET_WM_STATE)
xs_check "always on top ($state)" grep -q _NET_WM_STATE_ABOVE <<< "$state"

# 1. Language screen.
xs_wait_screen "$wid" language 15 "$SHOTS/1-language.png"
xs_screenshot root "$SHOTS/0-desktop.png"
for point in "5 5" "415 5" "5 170" "150 125"; do
    read -r px py <<< "$point"
    colour=$(xs_pixel "$SHOTS/1-language.png" "$px" "$py")
    xs_check "panel colour at ($px, $py) is eaeaea (is $colour)" [ "$colour" = EAEAEA ]
done

# 2. Ready screen.
xs_click_right_button "$wid"
xs_wait_screen "$wid" ready 15 "$SHOTS/2-ready.png"

# 3. Updating: the dark bar, and a grey fill that starts at the bar's left
# end and grows.
xs_click_right_button "$wid"
started=$(xs_clock)
xs_wait_screen "$wid" updating 15 "$SHOTS/3-updating.png"

# fill_width FILE: how many pixels of the bar's fourth row, from its left
# end, are lighter than the dark background (the fill's top shade is #A7A7A7,
# the background #080808).
fill_width() {
    convert "$1" -crop 382x1+22+81 +repage -colorspace Gray -threshold 25% txt:- |
        awk -F'[,:]' 'NR == 1 || gap { next } /#FFFFFF/ { n = $1 + 1; next } { gap = 1 } END { print n + 0 }'
}

first=""
shot="$WORK/progress.png"
for ((i = 0; i < 500; i++)); do
    xs_screenshot "$wid" "$shot"
    [ "$(xs_screen_of "$shot")" = updating ] || break
    width=$(fill_width "$shot")
    if [ -z "$first" ] && [ "$width" -gt 0 ]; then
        first=$width
        cp "$shot" "$SHOTS/3-updating-fill.png"
        fill=$(xs_pixel "$shot" 23 81)
        xs_log "fill starts at $first px, colour at (23, 81): $fill"
    elif [ -n "$first" ] && [ "$width" -gt "$first" ]; then
        cp "$shot" "$SHOTS/3-updating-later.png"
        break
    fi
    sleep 0.1
done
xs_check "the progress fill shows on the updating screen" [ -n "$first" ]
xs_check "the fill is grey from the bar's left end (colour ${fill:-none} at (23, 81))" xs_is_grey "${fill:-000000}" 61
xs_check "the fill grows (from $first to ${width:-?} px)" [ "${width:-0}" -gt "$first" ]

# 4. Complete screen: one OK, no warning sign, no bar.
xs_wait_screen "$wid" complete 90 "$SHOTS/4-complete.png"
xs_log "the update took $(xs_since "$started") s from Start to the complete screen"
for point in "50 45" "60 88" "400 88"; do
    read -r px py <<< "$point"
    colour=$(xs_pixel "$SHOTS/4-complete.png" "$px" "$py")
    xs_check "no sign or bar at ($px, $py): panel colour (is $colour)" [ "$colour" = EAEAEA ]
done

xs_click_right_button "$wid"
e2e_expect_exit 15
e2e_pass
