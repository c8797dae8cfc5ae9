#!/usr/bin/env bash
# Start-up of the updater window beside a minimal window of the same size, under
# Xvfb with no window manager: the time from exec to the first frame on the
# screen, and the resident memory once the window has painted and settled.
# Prints one table of medians (min-max) with the minimal window's figures and
# the ratio. Figures only: nothing here passes or fails on a time.
#
#   bash bench/run-startup-bench.sh [--runs N] [--tools DIR] [--settle-ms N] [--pixel X,Y] PROGRAM
#
# PROGRAM is the updater (for example build/bin/KTR-Q4UpdateProgram; the simulated
# one opens its mixer's panel too, a second window). DIR holds
# ktrq4_startup_probe and ktrq4_bench_minimal_window (default: build/bin beside
# this script's folder). The program runs in English (LANG=C) and, when a ja_JP
# UTF-8 locale is installed (locale -a), in Japanese (LANG=ja_JP.UTF-8); the
# minimal window runs with the same settings. The configurations take turns, after
# one warm-up start each that is not counted. Needs xvfb and the built tools.
#
# With --package FILE the updater is measured against itself instead: a copy of
# PROGRAM with FILE beside it (as 2CH_MIXER_UP.upd) against a copy with the
# package that lies beside PROGRAM, both in folders of the script's own, in
# English only. The program judges the package beside it before its window
# appears, so this shows what a package's size costs at start-up. Besides the
# table it prints one line per figure for tools that collect them:
#
#   RATIO <name> <value> <unit> <baseline> <ratio> <goal>
#
# for the first frame (goal 1.2) and VmHWM (goal 1.1).
set -euo pipefail

runs=7
settle_ms=500
pixel=""
package=""
tools="$(cd "$(dirname "$0")/.." && pwd)/build/bin"

usage() {
    echo "usage: $0 [--runs N] [--tools DIR] [--settle-ms N] [--pixel X,Y] [--package FILE] PROGRAM" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="${2:?}"; shift 2 ;;
        --tools) tools="${2:?}"; shift 2 ;;
        --settle-ms) settle_ms="${2:?}"; shift 2 ;;
        --pixel) pixel="${2:?}"; shift 2 ;;
        --package) package="${2:?}"; shift 2 ;;
        -h|--help) usage ;;
        -*) usage ;;
        *) break ;;
    esac
done

[ $# -eq 1 ] || usage
program="$(realpath "$1")"
probe="$tools/ktrq4_startup_probe"
minimal="$tools/ktrq4_bench_minimal_window"

for file in "$program" "$probe" "$minimal"; do
    if [ ! -x "$file" ]; then
        echo "$0: $file is missing or not executable" >&2
        exit 2
    fi
done

sample_package="$(dirname "$program")/2CH_MIXER_UP.upd"

if [ -n "$package" ]; then
    package="$(realpath "$package")"

    for file in "$package" "$sample_package"; do
        if [ ! -f "$file" ]; then
            echo "$0: $file is missing" >&2
            exit 2
        fi
    done
fi

if ! command -v Xvfb >/dev/null; then
    echo "$0: Xvfb is missing (apt-get install xvfb)" >&2
    exit 2
fi

# The script's own numbers are printed with a decimal point whatever the user's locale.
export LC_ALL=C

work="$(mktemp -d)"
xvfb_pid=""

cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!

for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done

if [ ! -s "$work/display" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

display=":$(head -n1 "$work/display")"

# The updater keeps to one instance per user through a socket in XDG_RUNTIME_DIR;
# a folder of the benchmark's own keeps its starts from handing over to an
# instance that someone else runs as the same user.
mkdir -m 700 "$work/runtime"
load_before="$(cut -d" " -f1-3 /proc/loadavg)"

# Configurations: name, executable, LANG.
japanese=""

if [ -n "$package" ]; then
    # The program looks for the package beside its executable, which it finds
    # with symbolic links resolved: each configuration runs a copy of its own,
    # the package beside it a link.
    for name in sample package; do
        mkdir "$work/$name"
        cp "$program" "$work/$name/"
    done
    ln -s "$sample_package" "$work/sample/2CH_MIXER_UP.upd"
    ln -s "$package" "$work/package/2CH_MIXER_UP.upd"
    copy="$(basename "$program")"
    configs=("package-en|$work/package/$copy|C" "sample-en|$work/sample/$copy|C")
else
    configs=("updater-en|$program|C" "minimal-en|$minimal|C")

    if locale -a 2>/dev/null | grep -qiE '^ja_JP\.utf-?8$'; then
        japanese="ja_JP.UTF-8"
        configs+=("updater-ja|$program|$japanese" "minimal-ja|$minimal|$japanese")
    fi
fi

# One start: the probe's key=value line, or nothing when it saw no first frame.
start_once() {
    local executable="$1" lang="$2"
    local args=(--settle-ms "$settle_ms" --log "$work/program.log")
    [ -n "$pixel" ] && args+=(--pixel "$pixel")

    env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$lang" DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime" \
        "$probe" "${args[@]}" -- "$executable" || true
}

value_of() {
    local key="$1" line="$2"
    sed -n "s/.*\\b$key=\\([^ ]*\\).*/\\1/p" <<<"$line"
}

echo "warming up (one start of each, not counted)" >&2
for config in "${configs[@]}"; do
    IFS='|' read -r name executable lang <<<"$config"
    start_once "$executable" "$lang" >/dev/null
done

keys=(mapped_ms frame_ms vmrss_kb vmhwm_kb rssanon_kb rssfile_kb)

# What looked odd, counted per configuration: "configuration: what" -> runs.
declare -A notes=()

note() {
    local key="$1: $2"
    notes["$key"]=$((${notes["$key"]:-0} + 1))
}

for run in $(seq "$runs"); do
    for config in "${configs[@]}"; do
        IFS='|' read -r name executable lang <<<"$config"
        line="$(start_once "$executable" "$lang")"

        if [ -z "$line" ]; then
            note "$name" "no first frame (the probe's message is above)"
            continue
        fi

        echo "run $run $name: $line" >&2

        for key in "${keys[@]}"; do
            value_of "$key" "$line" >>"$work/$name.$key"
        done

        size="$(value_of size "$line")"
        windows="$(value_of windows "$line")"
        ended="$(value_of ended "$line")"
        shown="$(value_of still_shown "$line")"
        [ "$size" = "426x176" ] || note "$name" "a window of $size, not 426x176"
        [ "$windows" = "1" ] || note "$name" "$windows top-level windows of the process were seen on the screen"
        [ "$shown" = "1" ] || note "$name" "the window was gone after settling"
        case "$ended" in
            signal15 | exit0) ;;
            *) note "$name" "after SIGTERM: $ended" ;;
        esac
    done
done

# "median min max" of a file of numbers, scaled by a divisor.
stats() {
    local file="$1" divisor="$2"

    if [ ! -s "$file" ]; then
        echo "- - -"
        return
    fi

    sort -g "$file" | awk -v d="$divisor" '
        { v[NR] = $1 / d }
        END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.1f %.1f %.1f\n", m, v[1], v[NR]
        }'
}

row() {
    local label="$1" key="$2" divisor="$3" updater="$4" minimal_name="$5"
    read -r um ulo uhi <<<"$(stats "$work/$updater.$key" "$divisor")"
    read -r mm mlo mhi <<<"$(stats "$work/$minimal_name.$key" "$divisor")"
    local ratio="-"

    if [ "$um" != "-" ] && [ "$mm" != "-" ]; then
        ratio="$(awk -v a="$um" -v b="$mm" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    fi

    printf "  %-22s %-24s %-24s %s\n" "$label" "$um ($ulo-$uhi)" "$mm ($mlo-$mhi)" "$ratio"
}

section() {
    local title="$1" updater="$2" minimal_name="$3"
    echo "$title"
    row "window mapped, ms" mapped_ms 1 "$updater" "$minimal_name"
    row "first frame, ms" frame_ms 1 "$updater" "$minimal_name"
    row "VmRSS, MiB" vmrss_kb 1024 "$updater" "$minimal_name"
    row "VmHWM, MiB" vmhwm_kb 1024 "$updater" "$minimal_name"
    row "  RssAnon, MiB" rssanon_kb 1024 "$updater" "$minimal_name"
    row "  RssFile, MiB" rssfile_kb 1024 "$updater" "$minimal_name"
}

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
echo
echo "Start-up, $runs runs each (median (min-max)), Xvfb 1280x1024x24 without a window manager, memory ${settle_ms} ms after the first frame"
echo "machine: $(uname -n), ${cpu:-unknown CPU}, $(nproc) cores, Linux $(uname -r); load average before: $load_before"
echo "program: $program"

if [ -n "$package" ]; then
    echo "package: $package ($(stat -L -c %s "$package") bytes) against $sample_package ($(stat -L -c %s "$sample_package") bytes)"
    echo
    printf "  %-22s %-24s %-24s %s\n" "" "with the package" "with the sample" "ratio"
    section "English (LANG=C)" package-en sample-en

    # name, key, divisor, unit, goal
    ratio_line() {
        read -r value _ _ <<<"$(stats "$work/package-en.$2" "$3")"
        read -r baseline _ _ <<<"$(stats "$work/sample-en.$2" "$3")"

        if [ "$value" != "-" ] && [ "$baseline" != "-" ]; then
            awk -v n="$1" -v v="$value" -v b="$baseline" -v u="$4" -v g="$5" \
                'BEGIN { printf "RATIO %s %s %s %s %.2f %s\n", n, v, u, b, (b > 0 ? v / b : 0), g }'
        fi
    }

    echo
    ratio_line startup_first_frame_with_package frame_ms 1 ms 1.2
    ratio_line startup_vmhwm_with_package vmhwm_kb 1024 MiB 1.1
else
    echo
    printf "  %-22s %-24s %-24s %s\n" "" "updater" "minimal window" "ratio"
    section "English (LANG=C)" updater-en minimal-en

    if [ -n "$japanese" ]; then
        section "Japanese (LANG=$japanese)" updater-ja minimal-ja
    else
        echo "Japanese: not measured, no ja_JP UTF-8 locale is installed (locale -a)"
    fi
fi

if [ ${#notes[@]} -gt 0 ]; then
    echo
    for key in "${!notes[@]}"; do
        echo "note: $key (${notes[$key]} of $runs runs)"
    done | sort
fi
