#!/usr/bin/env bash
# The installed udev rule and the USB id table agree:
#
#   bash udev-rule.sh PREFIX "VVVV:PPPP;..."
#
# PREFIX is an installation's prefix folder, the second argument the build's
# KTRQ4_MIXER_USB_IDS. The table compiled into the installed ktrq4-upd (its
# --version line "USB ids: ...") holds exactly the configured ids, the rule
# file has one rule for each entry of the table and no other, and each
# entry's vendor and product id appear in its rule.
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX USB-IDS" >&2
    exit 2
fi
prefix=$1 configured=$2
rules=$prefix/lib/udev/rules.d/70-ktrq4-mixer.rules
[ -f "$rules" ] || { it_log "FAIL: no rule file at $rules"; exit 1; }

table=$("$prefix/bin/ktrq4-upd" --version | sed -n 's/^USB ids: //p')
configured=$(tr 'A-F;' 'a-f ' <<< "$configured")
it_same "the installed program's id table holds the configured ids, in order" "$configured" "$table"

read -r -a ids <<< "$table"
rule_lines=$(grep -v -e '^#' -e '^$' "$rules" || true)
rule_count=$(grep -c . <<< "$rule_lines" || true)
it_check "one rule for each of the ${#ids[@]} entries of the table (the file has $rule_count)" \
    [ "$rule_count" -eq "${#ids[@]}" ]

for id in "${ids[@]}"; do
    vendor=${id%%:*} product=${id##*:}
    matching=$(grep -c -F "ATTRS{idVendor}==\"$vendor\", ATTRS{idProduct}==\"$product\"" <<< "$rule_lines" || true)
    it_check "exactly one rule matches $id (found $matching)" [ "$matching" -eq 1 ]
done

it_done
