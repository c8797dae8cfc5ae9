#!/usr/bin/env bash
# The installed layout, checked in an installation under a scratch DESTDIR:
#
#   bash layout.sh PREFIX GUI
#
# PREFIX is the installation's prefix folder (DESTDIR/usr), GUI is 1 when the
# build has the window program. Checks: exactly the files that belong there
# (so no sample package, no program on the simulated mixer, no test program),
# executables executable and data files not, the updater's link on the PATH
# relative and resolving to the program in its own folder, no run-time path
# into the build folder, the udev rule (what the installed ktrq4-udev-rules
# prints; user access by tag, no MODE; sorting before 73-seat-late.rules) and
# the desktop entry (valid, starting the link on the PATH, no terminal).
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX GUI" >&2
    exit 2
fi
prefix=$1 gui=$2
[ -d "$prefix" ] || { it_log "FAIL: no installation at $prefix"; exit 1; }

rules=lib/udev/rules.d/70-ktrq4-mixer.rules
program=lib/ktrq4-updater/KTR-Q4UpdateProgram
desktop=share/applications/ktrq4-updater.desktop

# What must be there, and nothing else.
docs=share/doc/ktrq4-updater
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
expected="bin/ktrq4-udev-rules
bin/ktrq4-upd
$rules
$docs/README.md"
# Every page of docs/ and the two pictures, not the picture's source.
doc_files=(README.md)
for file in "$source_dir"/docs/*.md "$source_dir"/docs/architecture.svg "$source_dir"/docs/ready-screen.png; do
    expected+="
$docs/docs/$(basename "$file")"
    doc_files+=("docs/$(basename "$file")")
done
executables=(bin/ktrq4-upd bin/ktrq4-udev-rules)
if [ "$gui" = 1 ]; then
    expected+="
bin/ktrq4-updater
$program
$desktop"
    executables+=("$program")
fi
it_same "the installation holds exactly the expected files" \
    "$(LC_ALL=C sort <<< "$expected")" \
    "$(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)"

sample=$(find "$prefix" -name '*.upd' -o -name '*-sim' | sed "s|^$prefix/||")
it_check "no update package and no simulated updater anywhere in the installation${sample:+ (found: $sample)}" \
    [ -z "$sample" ]

is_executable_file() { [ -f "$1" ] && [ ! -L "$1" ] && [ -x "$1" ]; }
is_data_file() { [ -f "$1" ] && [ ! -L "$1" ] && [ ! -x "$1" ]; }
is_relative() { [ -n "$1" ] && [ "${1#/}" = "$1" ]; }
lacks() { ! grep -q "$1" "$2"; }
# Every line that is not a comment is a rule for a hidraw node that tags it
# for the logged-in user.
every_rule_tags_hidraw() {
    ! grep -v -e '^#' -e '^$' "$1" | grep -q -v -x 'SUBSYSTEM=="hidraw", .*TAG+="uaccess"'
}
is_same_data_file() { is_data_file "$2" && cmp -s "$1" "$2"; }
sorts_before() { [[ "$1" < "$2" ]]; }
has_category() { [[ ";$1" == *";$2;"* ]]; }

data_files=("$rules")
if [ "$gui" = 1 ]; then
    data_files+=("$desktop")
fi
for file in "${executables[@]}"; do
    it_check "$file is an executable file" is_executable_file "$prefix/$file"
    # A build's run-time path would make the installed program load from the
    # build folder, or not at all once that is gone.
    runpath=$(readelf -d "$prefix/$file" 2>/dev/null | grep -E 'RPATH|RUNPATH' || true)
    it_check "$file has no run-time library path${runpath:+ ($runpath)}" [ -z "$runpath" ]
done
for file in "${data_files[@]}"; do
    it_check "$file is a data file, not executable" is_data_file "$prefix/$file"
done

if [ "$gui" = 1 ]; then
    link=$prefix/bin/ktrq4-updater
    target=$(readlink "$link" || true)
    it_check "bin/ktrq4-updater is a link" [ -L "$link" ]
    # Absolute, it would point out of a DESTDIR or an unpacked archive.
    it_check "the link's target is relative (${target:-none})" is_relative "$target"
    it_same "the link resolves to the program in its own folder" \
        "$(realpath "$prefix/$program")" "$(realpath -e "$link" 2>&1 || true)"
fi

# The rule file: made from the same table as the tool's output.
printed=$("$prefix/bin/ktrq4-udev-rules")
for file in "${doc_files[@]}"; do
    it_check "$docs/$file is a data file, the same as the source's $file" \
        is_same_data_file "$source_dir/$file" "$prefix/$docs/$file"
done

it_same "$rules holds exactly what the installed ktrq4-udev-rules prints" "$printed" "$(cat "$prefix/$rules")"
rule_lines=$(grep -v -e '^#' -e '^$' "$prefix/$rules" || true)
it_check "$rules has at least one rule" [ -n "$rule_lines" ]
it_check "$rules sets no MODE (access by the uaccess tag only)" lacks MODE "$prefix/$rules"
it_check "every rule of $rules tags a hidraw node for the logged-in user" every_rule_tags_hidraw "$prefix/$rules"
it_check "$(basename "$rules") sorts before 73-seat-late.rules, which acts on the uaccess tag" \
    sorts_before "$(basename "$rules")" 73-seat-late.rules

if [ "$gui" = 1 ]; then
    if command -v desktop-file-validate > /dev/null; then
        it_check "desktop-file-validate takes $desktop" desktop-file-validate "$prefix/$desktop"
    else
        it_fail "desktop-file-validate is not installed (scripts/install-deps.sh installs it)"
    fi
    entry() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
    exec_line=$(entry Exec)
    it_check "the desktop entry starts the updater by the name of its link on the PATH (Exec=$exec_line)" \
        [ "$exec_line" = ktrq4-updater ]
    it_check "the desktop entry is an application" [ "$(entry Type)" = Application ]
    it_check "the desktop entry opens no terminal" [ "$(entry Terminal)" = false ]
    it_check "the desktop entry has a name" [ -n "$(entry Name)" ]
    for category in AudioVideo Audio; do
        it_check "the desktop entry is listed under $category (Categories=$(entry Categories))" \
            has_category "$(entry Categories)" "$category"
    done
fi

it_done
