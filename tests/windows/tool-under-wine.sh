#!/usr/bin/env bash
# The Windows package tool under Wine, beside the build machine's tool: for the
# same packages, info prints the same judgement (the JSON object with the file's
# own path set aside, which each system spells its way; line ends are the
# console's) and exits with the same status; pack writes the same bytes, or
# refuses the same input; flash --simulate walks a whole update and sends the
# same reports, and Ctrl-C stops it in order; devices with no mixer on the bus
# and a usage error end with their documented statuses.
#
#   bash tool-under-wine.sh WINDOWS-KTRQ4-UPD.exe BUILD-MACHINE-KTRQ4-UPD
#
# Runs in the Wine prefix that WINEPREFIX names (scripts/test-windows.sh sets it).
set -euo pipefail

win_upd=$(realpath "$1")
host_upd=$(realpath "$2")
manual_page=$(realpath "$(dirname "$0")/../../docs/package-tool.md")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# win ARGS...: the Windows tool, its stdout with the console's CR taken out;
# the status in WIN_STATUS.
win() {
    WIN_STATUS=0
    wine "$win_upd" "$@" 2> win.stderr | tr -d '\r' || WIN_STATUS=${PIPESTATUS[0]}
}
host() {
    HOST_STATUS=0
    "$host_upd" "$@" 2> host.stderr || HOST_STATUS=$?
}

# Section data: three files of different lengths, one empty section marked.
for i in 1 2 3; do
    head -c $((i * 3000 + 17)) /dev/zero | tr '\0' "\\$(printf '%03o' $((i * 37)))" > "s$i.bin"
done
printf 'KTR-Q4 section\n' >> s2.bin
: > empty.bin
pack_args=(--version 1.10 Y:s1.bin Y:s2.bin N: N: Y:empty.bin N: N: N: N: Y:s3.bin)

# 1. pack: the same package, byte for byte.
host pack --output host.upd "${pack_args[@]}" > /dev/null
win pack --output win.upd "${pack_args[@]}" > /dev/null
if [ "$HOST_STATUS" -ne 0 ] || [ "$WIN_STATUS" -ne 0 ]; then
    fail "pack exited with $HOST_STATUS on the build machine, $WIN_STATUS on Windows ($(cat win.stderr))"
elif cmp -s host.upd win.upd; then
    ok "pack: the Windows tool writes the same $(stat -c %s win.upd) bytes"
else
    fail "pack: the packages differ ($(cmp host.upd win.upd || true))"
fi

# 2. pack refuses the same bad input, with the same status and no file.
# name | arguments after pack
bad_packs=(
    "version 0|--version 0 --output bad.upd Y:s1.bin N: N: N: N: N: N: N: N: N:"
    "nine sections|--version 1.10 --output bad.upd Y:s1.bin N: N: N: N: N: N: N: N:"
    "a missing data file|--version 1.10 --output bad.upd Y:missing.bin N: N: N: N: N: N: N: N: N:"
    "a mark that is neither Y nor N|--version 1.10 --output bad.upd X:s1.bin N: N: N: N: N: N: N: N: N:"
)
for entry in "${bad_packs[@]}"; do
    IFS='|' read -r name args <<< "$entry"
    rm -f bad.upd
    # shellcheck disable=SC2086 # the arguments are split into words on purpose
    host pack $args > /dev/null
    # shellcheck disable=SC2086
    win pack $args > /dev/null
    if [ "$HOST_STATUS" -eq 0 ] || [ "$WIN_STATUS" -ne "$HOST_STATUS" ] || [ -e bad.upd ]; then
        fail "pack with $name: status $WIN_STATUS on Windows, $HOST_STATUS on the build machine$([ -e bad.upd ] && echo ', and a file was written')"
    else
        ok "pack with $name: refused with status $WIN_STATUS on both"
    fi
done

# 3. info on a table of packages, valid and damaged.
cp host.upd valid.upd
head -c -1 host.upd > truncated.upd
cp host.upd longer.upd && printf 'x' >> longer.upd
cp host.upd payload-byte.upd
printf '\xff' | dd of=payload-byte.upd bs=1 seek=$(($(stat -c %s host.upd) - 5)) conv=notrunc status=none
head -c 40 host.upd > header-only.upd
: > zero-bytes.upd
# The judgement with the file's path, as the system spells it, in the file
# field and in the error text taken out.
without_path() {
    local json=$1 file
    file=$(sed -nE 's/^\{"file": "([^"]*)".*/\1/p' <<< "$json")
    echo "${json//"$file"/…}"
}
for package in valid truncated longer payload-byte header-only zero-bytes missing; do
    host info "$package.upd" > host.json
    win info "$package.upd" > win.json
    host_json=$(cat host.json)
    win_json=$(cat win.json)
    win_file=$(sed -nE 's/^\{"file": "([^"]*)".*/\1/p' <<< "$win_json")
    if [ "$WIN_STATUS" -ne "$HOST_STATUS" ]; then
        fail "info $package: status $WIN_STATUS on Windows, $HOST_STATUS on the build machine"
    elif [ "$(without_path "$win_json")" != "$(without_path "$host_json")" ]; then
        fail "info $package: the judgements differ:
  build machine: $host_json
  Windows:       $win_json"
    elif [[ $win_file != *'\\'"$package.upd" ]]; then
        fail "info $package: the file is named \"$win_file\", not a Windows path of $package.upd"
    else
        ok "info $package: status $WIN_STATUS and the same judgement on both ($(grep -o '"valid": [a-z]*' <<< "$win_json"))"
    fi
done

# 4. flash --simulate: a whole update, the same reports as on the build machine.
host flash valid.upd --simulate --sim-turnaround-us 0 --trace host-trace.txt > host-flash.txt
win flash valid.upd --simulate --sim-turnaround-us 0 --trace win-trace.txt > win-flash.txt
tr -d '\r' < win-trace.txt > win-trace-lf.txt
if [ "$WIN_STATUS" -ne 0 ] || ! grep -q "Update complete." win-flash.txt; then
    fail "flash --simulate: status $WIN_STATUS, said: $(cat win-flash.txt) $(tail -c 300 win.stderr)"
elif ! cmp -s host-trace.txt win-trace-lf.txt; then
    fail "flash --simulate: the reports differ from the build machine's ($(wc -l < win-trace-lf.txt) and $(wc -l < host-trace.txt) lines)"
else
    ok "flash --simulate: status 0, \"Update complete.\", the same $(wc -l < win-trace-lf.txt) reports as the build machine's"
fi

# 5. Ctrl-C during a simulated update (Wine hands a SIGINT to a console
# program as Ctrl-C): the update stops at its next safe point, with status 1,
# the notice, "Update failed." and a status report as the last one sent.
head -c 400000 /dev/zero | tr '\0' 'k' > big.bin
host pack --output big.upd --version 1.10 Y:big.bin N: N: N: N: N: N: N: N: N: > /dev/null
trace=$work/ctrl-c-trace.txt
wine "$win_upd" flash big.upd --simulate --sim-turnaround-us 1000 --trace "$trace" > ctrl-c.out 2> ctrl-c.err &
flasher=$!
for ((i = 0; i < 300; i++)); do
    [ "$(wc -l < "$trace" 2> /dev/null || echo 0)" -ge 100 ] && break
    sleep 0.1
done
sent_before=$(wc -l < "$trace" 2> /dev/null || echo 0)
kill -INT "$flasher" 2> /dev/null || true
CTRL_C_STATUS=0
wait "$flasher" || CTRL_C_STATUS=$?
last=$(tail -n 1 "$trace" | tr -d '\r')
if [ "$sent_before" -lt 100 ]; then
    fail "Ctrl-C: the simulated update sent only $sent_before reports in 30 s"
elif [ "$CTRL_C_STATUS" -ne 1 ] || ! grep -q "Interrupted: stopping the update" ctrl-c.err ||
    ! grep -q "Update failed." ctrl-c.out || [ "${last:0:2}" != f2 ]; then
    fail "Ctrl-C: status $CTRL_C_STATUS, last report ${last:0:4}…, said: $(tr -d '\r' < ctrl-c.out) $(tr '\r' '\n' < ctrl-c.err | grep -v '%$' | tr -s '\n' ' ')"
else
    ok "Ctrl-C after $sent_before reports: status 1, \"Interrupted\", \"Update failed.\", $(wc -l < "$trace") reports, the last a status report"
fi

# 6. devices with no mixer on Wine's bus: status 1 and the steps to connect it.
win devices > devices.txt
if [ "$WIN_STATUS" -eq 1 ] && grep -q "No KTR-Q4 found" devices.txt && grep -q "Hot-plug:" devices.txt; then
    ok "devices without a mixer: status 1, \"No KTR-Q4 found\""
else
    fail "devices without a mixer: status $WIN_STATUS, said: $(cat devices.txt)"
fi

# 7. a usage error: status 2; help names its manual.
win no-such-command > /dev/null
if [ "$WIN_STATUS" -eq 2 ] && grep -q 'unknown command' win.stderr; then
    ok "an unknown command: status 2"
else
    fail "an unknown command: status $WIN_STATUS ($(head -c 200 win.stderr))"
fi
# As in the zip: the manual in docs\ beside the tool, which --help names.
mkdir -p zip/docs
cp "$win_upd" zip/
cp "$manual_page" zip/docs/
WIN_STATUS=0
wine "zip/$(basename "$win_upd")" --help 2> /dev/null | tr -d '\r' > help.txt || WIN_STATUS=${PIPESTATUS[0]}
if [ "$WIN_STATUS" -eq 0 ] && grep -q '^manual: .*\\zip\\docs\\package-tool.md$' help.txt; then
    ok "--help names the manual beside it: $(grep '^manual:' help.txt)"
else
    fail "--help: status $WIN_STATUS, no manual line naming zip\\docs\\package-tool.md ($(tail -n 2 help.txt))"
fi

[ "$failures" -eq 0 ] && echo "the Windows tool agrees with the build machine's"
[ "$failures" -eq 0 ]
