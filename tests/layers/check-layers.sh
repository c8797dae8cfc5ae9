#!/usr/bin/env bash
# Checks that each folder of the source includes only the folders below it:
# the package format and the transfer (update/) and the HID layer (device/)
# know nothing of the screens, the looks or the application; the screens know
# nothing of the application. Every include of another folder that its rules do
# not allow is printed as FILE:LINE with the folder it reaches, and the check
# fails.
#
# usage: check-layers.sh ROOT   (ROOT holds src/ and tools/)
set -euo pipefail

root=$1

# Folder (under ROOT) and the folders its files may include besides their own.
# update/ and device/ sit on one floor: the transfer hands replies to the
# device layer's control (update/MailboxRelay.h), and the simulated mixer
# checks sections with the package's CRC (device/bus/sim).
rules=(
    "src/resources:"
    "src/update:device"
    "src/device:update"
    "src/lang:resources"
    "src/look:lang resources"
    "src/mainscreen:update device lang look resources"
    "src/app:mainscreen update device lang look resources"
    "tools:update device lang resources"
)

status=0
checked=0
for rule in "${rules[@]}"; do
    folder=${rule%%:*}
    own=$(basename "$folder")
    allowed=" $own ${rule#*:} "
    [ -d "$root/$folder" ] || continue
    while IFS= read -r hit; do
        # FILE:LINE:#include "folder/..."
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"/]+)\/.*/\1/' <<< "$rest")
        checked=$((checked + 1))
        case $target in
            src | tools | app | mainscreen | look | lang | resources | update | device) ;;
            *) continue ;; # a library's own folder (juce_gui_basics/...), not ours
        esac
        if [[ $allowed != *" $target "* ]]; then
            echo "${file#"$root"/}:$line: includes $target/, which $folder/ may not reach"
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$root/$folder" \
        --include='*.h' --include='*.cpp' || true)
done

if [ "$checked" -eq 0 ]; then
    echo "no includes of another folder found under $root: wrong folder?"
    exit 1
fi
exit "$status"
