# shellcheck shell=bash disable=SC2034 # its globals are read by the scripts that source it
# What the window tests share: their arguments, the X session, a fresh folder
# with a copy of the program and a package beside it, and test packages made
# with the package tool.
#
# Every test script is run as
#   bash SCRIPT PROGRAM PACKAGE-TOOL OUTPUT-FOLDER
# PROGRAM is the updater on the simulated mixer, PACKAGE-TOOL is ktrq4-upd,
# and the script keeps its screenshots in OUTPUT-FOLDER/<test name>/.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/xsession.sh
source "$E2E_DIR/../../scripts/lib/xsession.sh"

PROGRAM=""
UPD=""
SHOTS=""
WORK=""
INSTALLED=""
APP_PID=""
APP_WINDOW=""

# e2e_init NAME "$@": reads the arguments, starts the X session, makes the
# screenshot folder (emptied first) and a scratch folder.
e2e_init() {
    local name=$1
    shift
    if [ $# -ne 3 ]; then
        echo "usage: $0 PROGRAM PACKAGE-TOOL OUTPUT-FOLDER" >&2
        exit 2
    fi
    PROGRAM=$1
    UPD=$2
    SHOTS=$3/$name
    [ -x "$PROGRAM" ] || xs_fail "no program at $PROGRAM"
    [ -x "$UPD" ] || xs_fail "no package tool at $UPD"
    rm -rf "$SHOTS"
    mkdir -p "$SHOTS"

    xs_start
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-e2e.XXXXXX")
    xs_track_dir "$WORK"
    xs_log "screenshots go to $SHOTS"
}

# e2e_install DIR [PACKAGE]: a copy of the program in DIR, with PACKAGE
# beside it as 2CH_MIXER_UP.upd (no package when none is given). The program
# reads the package from its own executable's folder, so it is copied, not
# linked. The copy's path goes to INSTALLED.
e2e_install() {
    local dir=$1 package=${2:-}
    mkdir -p "$dir"
    cp "$PROGRAM" "$dir/"
    if [ -n "$package" ]; then
        cp "$package" "$dir/2CH_MIXER_UP.upd"
    fi
    INSTALLED=$dir/$(basename "$PROGRAM")
}

# e2e_make_package OUTPUT VERSION SIZE: a valid package of the given version
# whose sections hold SIZE bytes in all: most of it in section 0, a small
# section 9 and eight empty sections between. At 62 bytes a report and 1 ms
# for each answer, 300000 bytes take about five seconds to send.
e2e_make_package() {
    local output=$1 version=$2 size=$3
    local big=$((size - size / 10)) small=$((size / 10))
    local data
    data=$(mktemp -d "$WORK/sections.XXXXXX")
    seq -f "e2e package word %g" 1 $((big / 12 + 1)) > "$data/s0.bin"
    seq -f "tail word %g" 1 $((small / 8 + 1)) > "$data/s9.bin"
    truncate -s "$big" "$data/s0.bin"
    truncate -s "$small" "$data/s9.bin"
    "$UPD" pack --version "$version" --output "$output" \
        Y:"$data/s0.bin" N: N: N: N: N: N: N: N: Y:"$data/s9.bin" > /dev/null ||
        xs_fail "ktrq4-upd pack refused the test package"
}

# e2e_byte FILE OFFSET: the byte at OFFSET as a number.
e2e_byte() {
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

# e2e_poke FILE OFFSET VALUE: writes one byte in place.
e2e_poke() {
    # shellcheck disable=SC2059 # the format is the octal escape built here
    printf "\\$(printf '%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# e2e_package_valid FILE: the package tool's judgement (exit status 0 when
# the updater would take the package).
e2e_package_valid() {
    "$UPD" info "$1" > /dev/null 2>&1
}

# The simulated mixer's panel, the simulated program's second window.
PANEL_TITLE="Simulated KTR-Q4"

# e2e_start_program EXE [STDERR-FILE]: starts it with LANG=C, its stderr in
# STDERR-FILE when one is given, and finds its window (the updater's, not the
# simulated mixer's panel); the PID is in APP_PID and the window in APP_WINDOW.
e2e_start_program() {
    if [ -n "${2:-}" ]; then
        xs_launch -- bash -c 'exec "$1" 2> "$2"' program "$1" "$2"
    else
        xs_launch -- "$1"
    fi
    APP_PID=$XS_LAST_PID
    xs_find_window "$APP_PID" 30 "$PANEL_TITLE"
    APP_WINDOW=$XS_WINDOW
}

# e2e_expect_exit SECONDS: the program ends within SECONDS with status 0.
e2e_expect_exit() {
    xs_wait_exit "$APP_PID" "$1"
    [ "$XS_RC" -eq 0 ] || xs_fail "the program exited with status $XS_RC, not 0"
    xs_log "ok: the program exited with status 0"
}

# e2e_pass: the closing line.
e2e_pass() {
    xs_log "PASS: $(basename "$0" .sh)"
}
