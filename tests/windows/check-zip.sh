#!/usr/bin/env bash
# check-zip.sh ZIP: the zip of the Windows program holds exactly the folder
# KTR-Q4UpdateProgram with the updater, hidbus.dll, the package tool, README.txt
# (whose text says where the update package goes) and the tool's manual in docs/; no update package (the sample package
# must never reach a real mixer) and no MinGW run-time DLL.
set -euo pipefail
zip=$1
[ -f "$zip" ] || { echo "FAIL: no zip at $zip" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cmake -E tar xf "$zip")
entries=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
expected="./KTR-Q4UpdateProgram/KTR-Q4UpdateProgram.exe ./KTR-Q4UpdateProgram/README.txt ./KTR-Q4UpdateProgram/docs/package-tool.md ./KTR-Q4UpdateProgram/hidbus.dll ./KTR-Q4UpdateProgram/ktrq4-upd.exe "
if [ "$entries" != "$expected" ]; then
    echo "FAIL: the zip holds: $entries" >&2
    exit 1
fi
if ! grep -q 'beside' "$work/KTR-Q4UpdateProgram/README.txt" ||
    ! grep -q '2CH_MIXER_UP.upd' "$work/KTR-Q4UpdateProgram/README.txt"; then
    echo "FAIL: README.txt does not say that 2CH_MIXER_UP.upd goes beside the program" >&2
    exit 1
fi
echo "ok: $(basename "$zip") holds $entries"
