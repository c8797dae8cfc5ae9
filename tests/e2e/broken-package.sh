#!/usr/bin/env bash
# A package the updater must refuse: after the language screen's OK the
# update-file error screen shows (warning sign, one OK in the right slot)
# instead of the ready screen, stays, and its OK ends the program with
# status 0. One run of the program for each way a package can be unusable.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

e2e_init broken-package "$@"

e2e_make_package "$WORK/good.upd" 1.10 20000
e2e_package_valid "$WORK/good.upd" || xs_fail "the package the cases start from is not valid"

# The first section's data starts after the 36-byte file header and its own
# 36-byte header; the version's three ASCII digits are at offset 20.
data_offset=100
version_offset=20

# make_case NAME DIR: puts the case's package (or none) into DIR.
make_case() {
    local name=$1 dir=$2
    case $name in
        missing) ;;
        damaged)
            cp "$WORK/good.upd" "$dir/2CH_MIXER_UP.upd"
            local byte
            byte=$(e2e_byte "$dir/2CH_MIXER_UP.upd" "$data_offset")
            e2e_poke "$dir/2CH_MIXER_UP.upd" "$data_offset" $((byte ^ 0x20))
            ;;
        version-0)
            cp "$WORK/good.upd" "$dir/2CH_MIXER_UP.upd"
            printf 000 | dd of="$dir/2CH_MIXER_UP.upd" bs=1 seek="$version_offset" conv=notrunc status=none
            ;;
        *) xs_fail "unknown case $name" ;;
    esac
    if [ -e "$dir/2CH_MIXER_UP.upd" ] && e2e_package_valid "$dir/2CH_MIXER_UP.upd"; then
        xs_fail "case $name: the package tool still takes the package, so the case tests nothing"
    fi
}

# What the program's stderr says for each case: the check that failed.
declare -A stderr_expected=(
    [missing]="cannot be opened"
    [damaged]="The checksum of section 1 does not match"
    [version-0]="The package version 0 is not at least 1."
)

for name in missing damaged version-0; do
    xs_log "--- case: $name"
    e2e_install "$WORK/$name"
    make_case "$name" "$WORK/$name"
    mkdir -p "$SHOTS/$name"

    # The program's stderr, where it names the failing check.
    stderr_file=$WORK/$name.stderr
    e2e_start_program "$INSTALLED" "$stderr_file"
    wid=$APP_WINDOW
    xs_wait_screen "$wid" language 15 "$SHOTS/$name/1-language.png"
    xs_click_right_button "$wid"
    xs_wait_screen "$wid" file-error 15 "$SHOTS/$name/2-file-error.png"

    # It stays: no other screen follows on its own.
    sleep 2
    xs_screenshot "$wid" "$SHOTS/$name/3-file-error-later.png"
    later=$(xs_screen_of "$SHOTS/$name/3-file-error-later.png")
    xs_check "$name: the update-file error screen is still shown after 2 s (shows: $later)" [ "$later" = file-error ]

    xs_click_right_button "$wid"
    e2e_expect_exit 15

    expected=${stderr_expected[$name]}
    said=$(head -c 2000 "$stderr_file")
    xs_check "$name: stderr names the failing check (\"$expected\"; said: $said)" grep -qF -- "$expected" "$stderr_file"
    xs_check "$name: stderr says how to judge the package" grep -qF -- "ktrq4-upd info $WORK/$name/2CH_MIXER_UP.upd" "$stderr_file"
done
e2e_pass
