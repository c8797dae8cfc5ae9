#!/usr/bin/env bash
# The layer check on small source trees made here, one include per case: the
# includes a folder may make pass, each one it may not is reported with its
# file and line, and the check fails.
#
# usage: check-layers-test.sh CHECK_LAYERS_SCRIPT
set -euo pipefail

check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | its second line | what the check prints (empty: it passes)
cases=(
    'src/update/UpdateTransfer.h|#include "mainscreen/ScreenState.h"|src/update/UpdateTransfer.h:2: includes mainscreen/, which src/update/ may not reach'
    'src/update/Crc16.cpp|#include "update/Crc16.h"|'
    'src/update/MailboxRelay.h|#include "device/HidCtrl.h"|'
    'src/device/HidCtrl.cpp|#include "app/Application.h"|src/device/HidCtrl.cpp:2: includes app/, which src/device/ may not reach'
    'src/device/bus/sim/SimulatedMixer.cpp|#include "update/Crc16.h"|'
    'src/device/bus/usb/UsbHidBus.cpp|  #  include "look/AppLookAndFeel.h"|src/device/bus/usb/UsbHidBus.cpp:2: includes look/, which src/device/ may not reach'
    'src/lang/TxtLoader.cpp|#include "resources/EmbeddedResources.h"|'
    'src/lang/TxtLoader.cpp|#include "look/AppLookAndFeel.h"|src/lang/TxtLoader.cpp:2: includes look/, which src/lang/ may not reach'
    'src/resources/EmbeddedResources.cpp|#include "lang/TxtLoader.h"|src/resources/EmbeddedResources.cpp:2: includes lang/, which src/resources/ may not reach'
    'src/look/LangLookAndFeel.cpp|#include "mainscreen/MainComponent.h"|src/look/LangLookAndFeel.cpp:2: includes mainscreen/, which src/look/ may not reach'
    'src/mainscreen/MainComponent.cpp|#include "look/AlineButton.h"|'
    'src/mainscreen/MainComponent.cpp|#include "app/MainWindow.h"|src/mainscreen/MainComponent.cpp:2: includes app/, which src/mainscreen/ may not reach'
    'src/app/MainWindow.cpp|#include "mainscreen/MainComponent.h"|'
    'tools/ktrq4-upd/Main.cpp|#include "mainscreen/MainScreenFlow.h"|tools/ktrq4-upd/Main.cpp:2: includes mainscreen/, which tools/ may not reach'
    'tools/ktrq4-upd/Main.cpp|#include "update/UpdatePackage.h"|'
    'src/update/UpdatePackage.cpp|#include "SameFolder.h"|'
    'src/update/UpdatePackage.cpp|// #include "app/Application.h"|'
    'src/update/UpdatePackage.cpp|#include <juce_core/juce_core.h>|'
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file include expected <<< "$entry"
    rm -rf "$work/tree"
    mkdir -p "$work/tree/$(dirname "$file")"
    # Every tree has one include across folders that is allowed, so that the
    # check always has something to read.
    mkdir -p "$work/tree/src/app"
    printf '#include "update/UpdateTransfer.h"\n' > "$work/tree/src/app/Main.cpp"
    printf '#pragma once\n%s\n' "$include" > "$work/tree/$file"

    status=0
    output=$(bash "$check" "$work/tree") || status=$?
    if [ "$output" != "$expected" ] || { [ -n "$expected" ] && [ "$status" -eq 0 ]; } \
        || { [ -z "$expected" ] && [ "$status" -ne 0 ]; }; then
        echo "FAIL: $file with '$include'"
        echo "  expected: ${expected:-(nothing, status 0)}"
        echo "  got (status $status): $output"
        failures=$((failures + 1))
    fi
done

# A tree with no includes across folders is a wrong root, not a clean one.
rm -rf "$work/tree" && mkdir -p "$work/tree/src/update"
printf '#include "Crc16.h"\n' > "$work/tree/src/update/Crc16.cpp"
if bash "$check" "$work/tree" > /dev/null; then
    echo "FAIL: a tree without includes across folders passes"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all ${#cases[@]} cases and the empty tree as expected"
[ "$failures" -eq 0 ]
