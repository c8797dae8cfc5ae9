#!/usr/bin/env bash
# Runs every benchmark of a build and gathers their figures into one Markdown
# table (figure, value, baseline, ratio, goal, met), written to standard output
# and to BUILD/bench-table.md. Builds nothing: build first (cmake --build build).
#
#   bash bench/run-all.sh [--build DIR] [--no-startup] [--timeout SECONDS]
#
# DIR is the build folder (default: build beside this script's folder).
#
# THE CONVENTION, for every benchmark program (a new one slots in by following it):
#
#   - It is built to DIR/bin/ktrq4_bench_<name> and, run with no arguments, prints
#     its figures on standard output as lines of the form
#
#       RATIO <figure> <value> <unit> <baseline> <ratio> <goal> [<what the baseline is> ...]
#
#     <figure>    a name without spaces, e.g. crc16_clmul_16MiB
#     <value>     the figure, a plain number (a decimal point, no thousands separator)
#     <unit>      of the value and of the baseline, without spaces: MB/s, ms, us, MiB
#     <baseline>  the same quantity measured in the same run for comparison
#     <ratio>     value / baseline
#     <goal>      "-" for none; a bare number N, meaning ratio<=N; or one condition
#                 on "ratio" or "value" with <=, >=, < or >, or a range:
#                 ratio<=1.1  value>=1500  0.98<=ratio<=1.02
#     the rest    optional free text: what the baseline is (and how many samples)
#
#     bench/BenchRatios.h has printRatio for C++ programs. Other lines of standard
#     output are shown as the program runs (on this script's standard error) but
#     not gathered; so is standard error.
#   - It ends by itself within the time limit (default 900 s) and exits 0.
#   - The one ktrq4_bench_* program that is not such a benchmark is
#     ktrq4_bench_minimal_window, the window that run-startup-bench.sh starts; it
#     is skipped.
#
# bench/run-startup-bench.sh (the window's start-up time and memory against a
# minimal JUCE window) runs when Xvfb is installed (it starts an X server of its
# own, whatever DISPLAY says) and the GUI build is there,
# unless --no-startup; its table's medians of the first frame, VmRSS and VmHWM
# become RATIO lines here (goals from the README: the first frame within 1.5 x
# the minimal window's, resident at most 45 MB = 42.9 MiB in English and 60 MB =
# 57.2 MiB in Japanese). RATIO lines that it prints itself are taken as they are.
#
# Exit status: 0 when every program ran and printed at least one figure (goals
# not met are reported in the table, not in the status), 1 otherwise, 2 for
# wrong arguments or a missing build.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
startup=1
limit=900

usage() {
    echo "usage: $0 [--build DIR] [--no-startup] [--timeout SECONDS]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="${2:?}"; shift 2 ;;
        --no-startup) startup=0; shift ;;
        --timeout) limit="${2:?}"; shift 2 ;;
        -h|--help) usage ;;
        *) usage ;;
    esac
done

if [ ! -d "$build/bin" ]; then
    echo "$0: $build/bin does not exist; build first (cmake --build build)" >&2
    exit 2
fi

build="$(cd "$build" && pwd)"
bin="$build/bin"
export LC_ALL=C

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

figures="$work/figures"   # "source<TAB>RATIO line" for every figure, in order
problems="$work/problems" # one line per program that failed or printed nothing
: >"$figures"
: >"$problems"

load_before="$(cut -d" " -f1-3 /proc/loadavg)"

# Runs one benchmark command; its standard output is shown on standard error
# as it comes and kept in $work/NAME.out, its RATIO lines go to $figures, a
# failure to $problems.
run_one() {
    local name="$1"
    shift
    echo "== $name" >&2
    local out="$work/$name.out" status=0
    local start=$SECONDS
    timeout "$limit" "$@" | tee "$out" >&2
    status=${PIPESTATUS[0]}
    echo "== $name: ended after $((SECONDS - start)) s with exit status $status" >&2

    if [ "$status" -eq 124 ]; then
        echo "$name: stopped after the time limit of $limit s" >>"$problems"
    elif [ "$status" -ne 0 ]; then
        echo "$name: exit status $status" >>"$problems"
    fi
}

# The RATIO lines of a program's output, in $figures.
take_figures() {
    local name="$1" out="$work/$1.out"
    grep '^RATIO ' "$out" | sed "s|^|$name\t|" >>"$figures"
    echo "== $name: $(grep -c '^RATIO ' "$out") figures" >&2

    if ! grep -q '^RATIO ' "$out"; then
        echo "$name: printed no RATIO line" >>"$problems"
    fi
}

# RATIO lines from run-startup-bench.sh's table: in each language's section, the
# rows "first frame, ms", "VmRSS, MiB" and "VmHWM, MiB", whose fields are
# "median (min-max) median (min-max) ratio" for the updater and the minimal window.
startup_figures() {
    local out="$1"
    awk '
        /^Start-up, [0-9]+ runs/ { runs = $2 }
        /^English \(/ { language = "en"; rss = "value<=42.9" }
        /^Japanese \(/ { language = "ja"; rss = "value<=57.2" }
        function emit(figure, unit, goal, rest,    f) {
            split(rest, f, " ")
            if (language == "" || f[1] == "-" || f[3] == "-") return
            printf "RATIO %s_%s %s %s %s %.4f %s minimal JUCE window of the same size, median of %s starts\n",
                figure, language, f[1], unit, f[3], (f[3] > 0 ? f[1] / f[3] : 0), goal, runs
        }
        /^  first frame, ms / { sub(/^  first frame, ms +/, ""); emit("startup_first_frame", "ms", "ratio<=1.5", $0) }
        /^  VmRSS, MiB / { sub(/^  VmRSS, MiB +/, ""); emit("startup_vmrss", "MiB", rss, $0) }
        /^  VmHWM, MiB / { sub(/^  VmHWM, MiB +/, ""); emit("startup_vmhwm", "MiB", "-", $0) }
    ' "$out"
}

found=0

for program in "$bin"/ktrq4_bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name="$(basename "$program")"
    [ "$name" = ktrq4_bench_minimal_window ] && continue
    found=$((found + 1))
    run_one "$name" "$program"
    take_figures "$name"
done

if [ "$found" -eq 0 ]; then
    echo "$0: no ktrq4_bench_* program in $bin; was the build configured with KTRQ4_BUILD_BENCHMARKS=ON?" >&2
    exit 2
fi

startup_note=""

if [ "$startup" -eq 0 ]; then
    startup_note="start-up: not run (--no-startup)"
elif ! command -v Xvfb >/dev/null; then
    startup_note="start-up: not run, Xvfb is not installed (apt-get install xvfb)"
elif [ ! -x "$bin/KTR-Q4UpdateProgram" ] || [ ! -x "$bin/ktrq4_startup_probe" ] \
    || [ ! -x "$bin/ktrq4_bench_minimal_window" ]; then
    startup_note="start-up: not run, the GUI build (KTR-Q4UpdateProgram, ktrq4_startup_probe, ktrq4_bench_minimal_window) is missing"
else
    run_one run-startup-bench.sh bash "$here/run-startup-bench.sh" --tools "$bin" "$bin/KTR-Q4UpdateProgram"

    if ! grep -q '^RATIO ' "$work/run-startup-bench.sh.out"; then
        startup_figures "$work/run-startup-bench.sh.out" >>"$work/run-startup-bench.sh.out"
    fi

    take_figures run-startup-bench.sh
fi

load_after="$(cut -d" " -f1-3 /proc/loadavg)"
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"

if grep -qw pclmulqdq /proc/cpuinfo; then
    pclmul="yes"
else
    pclmul="no"
fi

commit="$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

if [ -n "$(git -C "$here" status --porcelain 2>/dev/null)" ]; then
    commit="$commit (with uncommitted changes)"
fi

# One table row per figure.
rows="$work/rows.md"
awk -F'\t' '
    function number(x) {
        if (x == "-" || x == "") return "-"
        x += 0
        a = x < 0 ? -x : x
        if (a >= 100) return sprintf("%.0f", x)
        if (a >= 10) return sprintf("%.1f", x)
        return sprintf("%.2f", x)
    }
    # Whether the goal holds for the ratio and the value: "yes", "no" or "-".
    function met(goal, ratio, value,    parts, subject) {
        if (goal == "-" || goal == "") return "-"
        if (goal ~ /^[0-9.]+$/) goal = "ratio<=" goal
        if (goal ~ /^[0-9.]+<=(ratio|value)<=[0-9.]+$/) {
            split(goal, parts, "<=")
            subject = parts[2] == "ratio" ? ratio : value
            return (subject >= parts[1] + 0 && subject <= parts[3] + 0) ? "yes" : "no"
        }
        if (goal ~ /^(ratio|value)(<=|>=|<|>)[0-9.]+$/) {
            subject = goal ~ /^ratio/ ? ratio : value
            sub(/^(ratio|value)/, "", goal)
            if (goal ~ /^<=/) return subject <= substr(goal, 3) + 0 ? "yes" : "no"
            if (goal ~ /^>=/) return subject >= substr(goal, 3) + 0 ? "yes" : "no"
            if (goal ~ /^</) return subject < substr(goal, 2) + 0 ? "yes" : "no"
            return subject > substr(goal, 2) + 0 ? "yes" : "no"
        }
        return "goal not understood"
    }
    {
        n = split($2, f, " ")
        figure = f[2]; value = f[3]; unit = f[4]; baseline = f[5]; ratio = f[6]; goal = f[7]
        what = ""
        for (i = 8; i <= n; ++i) what = what (i > 8 ? " " : "") f[i]
        gsub(/\|/, "\\|", what)
        shown = goal ~ /^[0-9.]+$/ ? "ratio<=" goal : goal
        gsub(/<=/, " ≤ ", shown)
        gsub(/>=/, " ≥ ", shown)
        gsub(/^ | $/, "", shown)
        base = number(baseline) " " unit (what != "" ? " (" what ")" : "")
        printf "| %s | %s %s | %s | %.3f | %s | %s |\n", figure, number(value), unit, base, ratio, shown, met(goal, ratio + 0, value + 0)
    }' "$figures" >"$rows"

with_goal="$(grep -cE '\| (yes|no) \|$' "$rows")"
met_count="$(grep -cE '\| yes \|$' "$rows")"

table="$work/table.md"
{
    echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit"
    echo
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores (nproc), PCLMULQDQ: $pclmul, Linux $(uname -r);" \
        "load average before: $load_before, after: $load_after"
    echo
    echo "Goals met: $met_count of $with_goal figures that have one."
    echo
    echo "| figure | value | baseline | ratio | goal | met |"
    echo "|---|---:|---|---:|---|---|"
    cat "$rows"

    if [ -n "$startup_note" ]; then
        echo
        echo "Note: $startup_note."
    fi

    while read -r problem; do
        echo
        echo "Problem: $problem."
    done <"$problems"
} >"$table"

cp "$table" "$build/bench-table.md"
echo >&2
cat "$table"
echo "(also written to $build/bench-table.md)" >&2

[ -s "$problems" ] && exit 1
exit 0
