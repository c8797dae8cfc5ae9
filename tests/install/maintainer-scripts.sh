#!/usr/bin/env bash
# The Debian package's maintainer scripts (cmake/debian/postinst, postrm):
#
#   bash maintainer-scripts.sh MAINTAINER-SCRIPTS
#
# Each is run as dpkg runs it, with the argument dpkg gives, against a stand-in
# udevadm on the PATH that records its arguments: the rules are reloaded after
# an install and after a removal, a mixer already plugged in is looked at
# again after an install, nothing else happens, and the script ends with
# status 0 also when udevadm fails or is not there at all (a container, a
# chroot), so that the package installs there.
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

if [ $# -ne 1 ]; then
    echo "usage: $0 MAINTAINER-SCRIPTS" >&2
    exit 2
fi
scripts=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/ktrq4-maintainer.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/none"

reload="control --reload-rules"
retrigger="trigger --subsystem-match=hidraw --action=change"

# script, dpkg's argument, how udevadm answers (0, 1 or absent), the calls
# expected in order, separated by "|".
cases=(
    "postinst|configure|0|$reload|$retrigger"
    "postinst|configure|1|$reload|$retrigger"
    "postinst|configure|absent"
    "postinst|abort-upgrade|0"
    "postrm|remove|0|$reload"
    "postrm|remove|1|$reload"
    "postrm|remove|absent"
    "postrm|purge|0"
    "postrm|upgrade|0"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r -a fields <<< "$entry"
    script=${fields[0]} argument=${fields[1]} answer=${fields[2]}
    expected=$(printf '%s\n' "${fields[@]:3}")
    case $answer in
        0) name="$script $argument, udevadm succeeding" ;;
        1) name="$script $argument, udevadm failing" ;;
        *) name="$script $argument, no udevadm" ;;
    esac

    rm -f "$work/calls"
    path=$work/none
    if [ "$answer" != absent ]; then
        mkdir -p "$work/bin"
        printf '#!/bin/sh\necho "$*" >> "%s"\nexit %s\n' "$work/calls" "$answer" > "$work/bin/udevadm"
        chmod +x "$work/bin/udevadm"
        path=$work/bin
    fi

    status=0
    PATH=$path /bin/sh "$scripts/$script" "$argument" > "$work/output" 2>&1 || status=$?
    it_check "$name: exit status 0 (got $status$( [ -s "$work/output" ] && printf ': %s' "$(cat "$work/output")"))" \
        [ "$status" -eq 0 ]
    it_same "$name: the udevadm calls" "$expected" "$(cat "$work/calls" 2> /dev/null || true)"
done

it_done
