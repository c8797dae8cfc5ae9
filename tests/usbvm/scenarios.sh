#!/usr/bin/env bash
# The USB scenarios, run inside the test guest (tests/usbvm/guest-init.sh
# starts it in a chroot of the host's root): the mixer is a configfs HID gadget
# on the kernel's dummy host controller, answered by ktrq4-usbvm-mixer on its
# /dev/hidgN, and the package tool and the program reach it through usbhid and
# hidraw. One line per scenario goes to RESULTS/scenarios.txt (PASS or FAIL,
# the name, what was seen); the details of each go to the console.
#
# Usage: scenarios.sh REPO BUILD KERNEL-ROOT PATTERN RESULTS
set -uo pipefail
repo=$1 build=$2 kernel_root=$3 pattern=$4 results=$5
bin=$build/bin
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export TMPDIR=/tmp HOME=/tmp LANG=C
summary=$results/scenarios.txt
: > "$summary"
work=$(mktemp -d /tmp/usbvm.XXXXXX)
# Readable by the unprivileged user of the no-access scenario.
chmod 755 "$work"
gadgets=/sys/kernel/config/usb_gadget
mixer=$bin/ktrq4-usbvm-mixer
upd=$bin/ktrq4-upd

log() { printf 'usbvm: %s\n' "$*"; }

kmod() { modprobe -d "$kernel_root" "$@"; }

# --- the USB stack -------------------------------------------------------------
setup_usb() {
    kmod configfs && kmod libcomposite && kmod dummy_hcd num=2 && kmod usb_f_hid &&
        kmod usbhid && kmod hid_generic || return 1
    mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
}

# The mixer in update mode: one vendor-page (0xFF00) application collection with
# a 64-byte input and a 64-byte output report and no report id.
MIXER_DESCRIPTOR='06 00 ff 09 01 a1 01 09 02 15 00 26 ff 00 75 08 95 40 81 02 09 03 15 00 26 ff 00 75 08 95 40 91 02 c0'
# A boot keyboard (generic desktop, usage keyboard), 8-byte input reports and
# a 1-byte LED output report.
KEYBOARD_DESCRIPTOR='05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 03 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 03 95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00 c0'

# The ids the build looks for the mixer by: the first pair --version names.
read -r VID PID < <("$upd" --version | grep -oiE '[0-9a-f]{4}:[0-9a-f]{4}' | head -n 1 | tr ':' ' ')

# gadget_make NAME BCD [keyboard]: a gadget with the mixer's ids and release
# number BCD (four hex digits), not yet plugged in.
gadget_make() {
    local name=$1 bcd=$2 kind=${3:-mixer} g=$gadgets/$1 descriptor length protocol subclass
    if [ "$kind" = keyboard ]; then
        descriptor=$KEYBOARD_DESCRIPTOR length=8 protocol=1 subclass=1
    else
        descriptor=$MIXER_DESCRIPTOR length=64 protocol=0 subclass=0
    fi
    mkdir "$g" || return 1
    echo "0x$VID" > "$g/idVendor"
    echo "0x$PID" > "$g/idProduct"
    echo "0x$bcd" > "$g/bcdDevice"
    mkdir "$g/strings/0x409"
    echo "usbvm $name" > "$g/strings/0x409/product"
    mkdir "$g/functions/hid.usb0"
    echo $protocol > "$g/functions/hid.usb0/protocol"
    echo $subclass > "$g/functions/hid.usb0/subclass"
    echo $length > "$g/functions/hid.usb0/report_length"
    # shellcheck disable=SC2059 # the format is the descriptor's bytes
    printf "$(printf '\\x%s' $descriptor)" > "$g/functions/hid.usb0/report_desc"
    mkdir "$g/configs/c.1"
    ln -s "$g/functions/hid.usb0" "$g/configs/c.1/"
}

gadget_udc_file() { echo "$gadgets/$1/UDC"; }

# gadget_plug NAME UDC: plugs it in and waits until the host has made its
# hidraw node and the gadget's /dev/hidgN is there.
gadget_plug() {
    local name=$1 udc=$2 i
    local before
    before=$(hidraw_count)
    echo "$udc" > "$(gadget_udc_file "$name")" || return 1
    for ((i = 0; i < 200; i++)); do
        if [ -e "$(gadget_hidg "$name")" ] && [ "$(hidraw_count)" -gt "$before" ]; then
            return 0
        fi
        sleep 0.05
    done
    log "gadget $name: no hidraw node within 10 s"
    return 1
}

gadget_unplug() {
    echo "" > "$(gadget_udc_file "$1")" 2> /dev/null || true
    udevadm settle 2> /dev/null || sleep 0.3
}

gadget_remove() {
    local g=$gadgets/$1
    [ -d "$g" ] || return 0
    gadget_unplug "$1"
    rm -f "$g/configs/c.1/hid.usb0"
    rmdir "$g/configs/c.1" "$g/functions/hid.usb0" "$g/strings/0x409" "$g"
}

# gadget_hidg NAME: the gadget side's node, /dev/hidgN with N the function's
# minor number (known before the gadget is plugged in and the node made).
gadget_hidg() {
    local dev
    dev=$(cat "$gadgets/$1/functions/hid.usb0/dev" 2> /dev/null) || return 1
    echo "/dev/hidg${dev#*:}"
}

hidraw_count() {
    local n=0 node
    for node in /sys/class/hidraw/hidraw*; do
        [ -e "$node" ] && n=$((n + 1))
    done
    echo $n
}

# --- the device side -------------------------------------------------------------
MIXER_PID=""
MIXER_DIR=""

# mixer_start NAME DIR [serve options...]: the device-side mixer on the
# gadget's node, recording into DIR/record; waits until it serves.
mixer_start() {
    local name=$1 dir=$2 i
    shift 2
    mkdir -p "$dir"
    MIXER_DIR=$dir
    "$mixer" serve --hidg "$(gadget_hidg "$name")" --record "$dir/record" \
        --udc-file "$(gadget_udc_file "$name")" --udc-name "$(gadget_udc_of "$name")" \
        --ready "$dir/ready" --verdict "$dir/verdict" "$@" > "$dir/mixer.log" 2>&1 &
    MIXER_PID=$!
    for ((i = 0; i < 200; i++)); do
        [ -e "$dir/ready" ] && return 0
        kill -0 "$MIXER_PID" 2> /dev/null || break
        sleep 0.05
    done
    log "the device-side mixer did not start: $(cat "$dir/mixer.log")"
    return 1
}

# mixer_stop: ends the device-side mixer, which writes its verdict.
mixer_stop() {
    [ -n "$MIXER_PID" ] || return 0
    kill -TERM "$MIXER_PID" 2> /dev/null
    wait "$MIXER_PID" 2> /dev/null
    MIXER_PID=""
}

declare -A UDC_OF
gadget_udc_of() { echo "${UDC_OF[$1]}"; }

records() { [ -f "$1" ] && wc -l < "$1" || echo 0; }

verdict() { sed -n "s/^$2=//p" "$1/verdict" 2> /dev/null; }

# --- packages -------------------------------------------------------------------
make_section() { # make_section FILE SIZE SEED: SIZE bytes that differ per seed
    seq -f "$3 %g" 1 $(($2 / 4 + 1)) > "$1" && truncate -s "$2" "$1"
}
make_packages() {
    local d=$work/data
    mkdir -p "$d"
    make_section "$d/a" 1000 alpha
    make_section "$d/b" 62 bravo
    make_section "$d/c" 63 charlie
    make_section "$d/d" 1 delta
    make_section "$d/e" 124 echo
    make_section "$d/f" 2500 foxtrot
    make_section "$d/g" 61 golf
    make_section "$d/h" 700 hotel
    make_section "$d/i" 3 india
    make_section "$d/j" 500 juliet
    # every section marked, none empty
    "$upd" pack --version 1.10 --output "$work/all.upd" \
        Y:"$d/a" Y:"$d/b" Y:"$d/c" Y:"$d/d" Y:"$d/e" Y:"$d/f" Y:"$d/g" Y:"$d/h" Y:"$d/i" Y:"$d/j" > /dev/null &&
        # some sections not marked
        "$upd" pack --version 2.03 --output "$work/some.upd" \
            N:"$d/a" Y:"$d/b" N:"$d/c" Y:"$d/f" N:"$d/d" N:"$d/e" Y:"$d/g" N:"$d/h" Y:"$d/i" N:"$d/j" > /dev/null &&
        # marked empty sections, and bytes after the tenth checksum
        "$upd" pack --version 1 --output "$work/empty.upd" \
            Y: Y:"$d/a" Y: N: Y:"$d/c" Y: Y: N: Y: Y:"$d/e" > /dev/null &&
        printf 'trailing bytes after the last section' >> "$work/empty.upd" &&
        # about a thousand data reports, for stopping an update in its middle
        make_section "$d/big" 62000 big &&
        "$upd" pack --version 1.20 --output "$work/big.upd" Y:"$d/big" N: N: N: N: N: N: N: N: N: > /dev/null &&
        "$upd" pack --version 1.21 --output "$work/big2.upd" N: Y:"$d/big" N: N: N: N: N: N: N: N: > /dev/null &&
        "$upd" info "$work/empty.upd" > /dev/null
}

# --- scenarios ------------------------------------------------------------------
passed=0
failed=0
REASON=""

# scenario NAME FUNCTION [ARGS...]: runs FUNCTION when NAME matches the
# pattern; it returns 0 for a pass and leaves what it saw in REASON.
scenario() {
    local name=$1 start=$SECONDS status
    shift
    if [ "$pattern" != all ] && ! [[ "$name" =~ $pattern ]]; then
        return 0
    fi
    log "--- $name"
    REASON=""
    "$@"
    status=$?
    mixer_stop
    if [ $status -eq 0 ]; then
        passed=$((passed + 1))
        printf 'PASS %-34s %3d s  %s\n' "$name" $((SECONDS - start)) "$REASON" | tee -a "$summary"
    else
        failed=$((failed + 1))
        printf 'FAIL %-34s %3d s  %s\n' "$name" $((SECONDS - start)) "$REASON" | tee -a "$summary"
    fi
}

fail() {
    REASON=$*
    log "FAIL: $*"
    return 1
}

# expect_exact DIR PACKAGE: the device received exactly the package's reports,
# then status reports, and found every section's checksum and padding right.
expect_exact() {
    local dir=$1 package=$2 check
    check=$("$mixer" check "$dir/record" "$package" 2>&1) || fail "record differs: $check" || return 1
    [ "$(verdict "$dir" faults)" = 0 ] || fail "the mixer saw faults: $(grep '^fault=' "$dir/verdict" | head -n 3 | tr '\n' ' ')" || return 1
    [ "$(verdict "$dir" completed)" = yes ] || fail "the mixer never answered 0xFC" || return 1
}

# flash_ok NAME PACKAGE: flashes PACKAGE into the plugged-in gadget NAME.
flash_ok() {
    local name=$1 package=$2 dir=$work/$3 rc=0
    mixer_start "$name" "$dir" || return 1
    "$upd" flash "$package" > "$dir/flash.out" 2> "$dir/flash.err" || rc=$?
    mixer_stop
    [ $rc -eq 0 ] || fail "exit $rc: $(tail -n 2 "$dir/flash.err" | tr '\n' ' ')" || return 1
    grep -q '^Update complete\.$' "$dir/flash.out" || fail "no \"Update complete.\"" || return 1
    expect_exact "$dir" "$package" || return 1
    REASON="exit 0, $(records "$dir/record") reports byte-exact, sections $(verdict "$dir" sections_ok)"
}

sc_devices() {
    local out rc=0 json
    out=$("$upd" devices 2>&1) || rc=$?
    log "$out"
    [ $rc -eq 0 ] || fail "devices exit $rc" || return 1
    local rows
    rows=$(grep -cE "^[0-9]+ +/dev/hidraw[0-9]+ +$VID:$PID +14 +1\.(00|05) +yes" <<< "$out")
    [ "$rows" -eq 2 ] || fail "expected two mixer rows, got $rows: $out" || return 1
    grep -qE " 1\.00 " <<< "$out" && grep -qE " 1\.05 " <<< "$out" || fail "versions 1.00 and 1.05 not both shown" || return 1
    grep -qi 'no udev daemon' <<< "$out" || fail "hot-plug not reported as polled" || return 1
    json=$("$upd" devices --json 2>&1) || fail "devices --json exit $?" || return 1
    log "$json"
    grep -q '"hotplug": *"polling"' <<< "$json" || fail "json: hotplug is not polling" || return 1
    grep -q '"firmwareVersion": *100' <<< "$json" && grep -q '"firmwareVersion": *105' <<< "$json" ||
        fail "json: firmware versions 100 and 105 not both there" || return 1
    [ "$(grep -o '"typeCode": *14' <<< "$json" | wc -l)" -eq 2 ] || fail "json: not two devices of type 14" || return 1
    REASON="two mixers, 1.00 and 1.05, type 14, polled hot-plug"
}

sc_bus_system() {
    local out rc=0
    out=$(KTRQ4_EXPECT_MIXER_NODES=2 "$bin/ktrq4_usb_bus_tests" \
        --gtest_filter='UsbHidBusSystem.*:HidrawConnectionTest.*' 2>&1) || rc=$?
    log "$(tail -n 5 <<< "$out")"
    [ $rc -eq 0 ] || fail "exit $rc: $(grep -m 3 -E 'Failure|FAILED' <<< "$out" | tr '\n' ' ')" || return 1
    REASON="$(grep -oE '[0-9]+ tests? from [0-9]+ test suites? ran' <<< "$out"), listing of 2 real nodes"
}

# sc_fault KIND N: the mixer fails at its Nth report; the tool must fail,
# never say "complete", and send nothing after it ends.
sc_fault() {
    local kind=$1 at=$2 dir=$work/fault-$1-$2 rc=0 before after
    mixer_start mixer "$dir" --fault "$kind@$at" || return 1
    "$upd" flash "$work/all.upd" --answer-timeout-ms 2000 --data-timeout-ms 3000 \
        > "$dir/flash.out" 2> "$dir/flash.err" || rc=$?
    before=$(records "$dir/record")
    sleep 2
    after=$(records "$dir/record")
    mixer_stop
    # The gadget may have been unplugged by the fault: plug it in again for
    # the next scenario.
    if [ -z "$(cat "$(gadget_udc_file mixer)")" ]; then
        gadget_plug mixer "$(gadget_udc_of mixer)" || fail "could not plug the mixer in again" || return 1
    fi
    [ $rc -eq 1 ] || fail "exit $rc, not 1" || return 1
    grep -qi complete "$dir/flash.out" && { fail "said complete"; return 1; }
    grep -q '^Update failed\.$' "$dir/flash.out" || fail "no \"Update failed.\"" || return 1
    [ "$before" -eq "$after" ] || fail "$((after - before)) reports arrived after the tool ended" || return 1
    [ "$before" -ge "$at" ] || fail "only $before reports reached the mixer" || return 1
    REASON="exit 1, \"Update failed.\", $before reports, none after the end"
}

# Ctrl-C in the middle of the data: the tool stops at a safe point, polls the
# mixer through the status phase, fails, and sends nothing after it ends.
sc_interrupt() {
    local dir=$work/interrupt rc=0 pid i before after last
    mixer_start mixer "$dir" || return 1
    "$upd" flash "$work/big.upd" > "$dir/flash.out" 2> "$dir/flash.err" &
    pid=$!
    for ((i = 0; i < 400; i++)); do
        [ "$(records "$dir/record")" -ge 100 ] && break
        sleep 0.05
    done
    kill -INT $pid
    wait $pid || rc=$?
    before=$(records "$dir/record")
    sleep 2
    after=$(records "$dir/record")
    mixer_stop
    last=$(tail -n 1 "$dir/record")
    [ $rc -eq 1 ] || fail "exit $rc, not 1" || return 1
    grep -q '^Update failed\.$' "$dir/flash.out" || fail "no \"Update failed.\"" || return 1
    [ "${last:0:2}" = f2 ] || fail "the last report was not a status report: ${last:0:4}..." || return 1
    [ "$before" -eq "$after" ] || fail "$((after - before)) reports arrived after the tool ended" || return 1
    [ "$before" -lt 900 ] || fail "nearly the whole package went out ($before reports): the interrupt came too late" || return 1
    REASON="exit 1 after $before reports, the last a status report, none after the end"
}

# sc_hotplug: flash --wait 20 starts before the mixer is plugged in.
sc_hotplug() {
    local mode=$1 dir=$work/hotplug-$1 rc=0 pid
    gadget_unplug mixer
    "$upd" flash "$work/some.upd" --wait 20 > "$dir.out" 2> "$dir.err" &
    pid=$!
    sleep 3
    gadget_plug mixer "$(gadget_udc_of mixer)" || return 1
    mixer_start mixer "$dir" || return 1
    wait $pid || rc=$?
    mixer_stop
    [ $rc -eq 0 ] || fail "exit $rc: $(tail -n 2 "$dir.err" | tr '\n' ' ')" || return 1
    expect_exact "$dir" "$work/some.upd" || return 1
    local hotplug
    hotplug=$("$upd" devices --json | grep -o '"hotplug": *"[a-z]*"')
    grep -q "$mode" <<< "$hotplug" || fail "hot-plug is $hotplug, not $mode" || return 1
    REASON="plugged in 3 s after the start, found ($mode) and updated byte-exact"
}

# The same with systemd-udevd running in the guest (from the host's udev
# package, started only here): hot-plug is then announced.
sc_hotplug_udev() {
    local rc=0
    start_udevd || fail "systemd-udevd did not start in the guest" || return 1
    sc_hotplug udev || rc=$?
    stop_udevd
    return $rc
}

sc_no_access() {
    local dir=$work/no-access rc=0 out
    mixer_start mixer "$dir" || return 1
    out=$(setpriv --reuid 65534 --regid 65534 --clear-groups "$upd" devices 2>&1) || rc=$?
    log "$out"
    [ $rc -eq 3 ] || fail "devices exit $rc, not 3" || return 1
    grep -q 'Permission denied' <<< "$out" && grep -q 'udev rule' <<< "$out" ||
        fail "devices does not name the reason and the fix" || return 1
    rc=0
    out=$(setpriv --reuid 65534 --regid 65534 --clear-groups "$upd" flash "$work/all.upd" 2>&1) || rc=$?
    log "$out"
    sleep 1
    mixer_stop
    [ $rc -ne 0 ] || fail "flash exit 0" || return 1
    grep -q 'cannot open /dev/hidraw[0-9]*: Permission denied' <<< "$out" || fail "flash does not say why" || return 1
    [ "$(records "$dir/record")" -eq 0 ] || fail "the mixer received $(records "$dir/record") reports" || return 1
    REASON="devices exit 3 with the fix, flash exit $rc, nothing sent"
}

# screen_difference A B: "PIXELS WxH+X+Y", how many pixels differ between two
# screenshots and the box around them.
screen_difference() {
    local pixels box
    pixels=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    box=$(convert "$1" "$2" -compose difference -composite -trim -format '%wx%h%O' info: 2> /dev/null)
    echo "${pixels%% *} $box"
}

# The program a DJ starts, on the real bus. Its ready screen with a mixer of
# firmware 1.00 is pixel for pixel the simulated program's (whose mixer has
# 1.00 too); with 1.05 it differs only in one line of text, the version. Then
# the whole update through the window.
sc_window() {
    local dir=$work/window rc=0 shots=$results/window-screenshots same differs
    mkdir -p "$dir"
    bash "$repo/tests/usbvm/window-update.sh" "$bin/KTR-Q4UpdateProgram-sim" "$work/some.upd" \
        "$shots/simulated" ready-only > "$dir/simulated.log" 2>&1 || rc=$?
    [ $rc -eq 0 ] || fail "simulated program: $(grep -m 1 FAIL "$dir/simulated.log")" || return 1

    gadget_unplug mixer
    gadget_make second 0100 && gadget_plug second dummy_udc.1 || fail "could not plug in a 1.00 mixer" || return 1
    bash "$repo/tests/usbvm/window-update.sh" "$bin/KTR-Q4UpdateProgram" "$work/some.upd" \
        "$shots/firmware-1.00" ready-only > "$dir/v100.log" 2>&1 || rc=$?
    gadget_remove second
    gadget_plug mixer "$(gadget_udc_of mixer)" || return 1
    [ $rc -eq 0 ] || fail "1.00 mixer: $(grep -m 1 FAIL "$dir/v100.log")" || return 1
    same=$(screen_difference "$shots/simulated/2-ready.png" "$shots/firmware-1.00/2-ready.png")
    log "ready screen, real 1.00 against simulated 1.00: $same"
    [ "${same%% *}" = 0 ] || fail "the 1.00 mixer's ready screen differs from the simulated one: $same" || return 1

    mixer_start mixer "$dir" || return 1
    bash "$repo/tests/usbvm/window-update.sh" "$bin/KTR-Q4UpdateProgram" "$work/some.upd" \
        "$shots/firmware-1.05" > "$dir/window.log" 2>&1 || rc=$?
    tail -n 30 "$dir/window.log"
    mixer_stop
    [ $rc -eq 0 ] || fail "window walk failed: $(grep -m 1 FAIL "$dir/window.log")" || return 1
    differs=$(screen_difference "$shots/simulated/2-ready.png" "$shots/firmware-1.05/2-ready.png")
    log "ready screen, real 1.05 against simulated 1.00: $differs"
    local pixels=${differs%% *} box=${differs#* } height
    height=${box#*x}
    height=${height%%+*}
    [ "$pixels" -gt 0 ] && [ "$height" -le 20 ] ||
        fail "the 1.05 mixer's ready screen is not the 1.00 one with one line changed: $differs" || return 1
    expect_exact "$dir" "$work/some.upd" || return 1
    REASON="ready screen: 1.00 as simulated, 1.05 differs in one line ($box); Start, complete, OK, exit 0; $(records "$dir/record") reports byte-exact"
}

# Two updaters started at once against one mixer: exactly one updates it,
# byte-exact; the other finds it in use, says so, ends non-zero and sends it
# nothing. While the update runs, `devices` shows the mixer as in use.
sc_two_updaters() {
    local dir=$work/two rc_a=0 rc_b=0 a b out rc=0 winner loser i
    mixer_start mixer "$dir" || return 1
    "$upd" flash "$work/big.upd" > "$dir/a.out" 2> "$dir/a.err" &
    a=$!
    "$upd" flash "$work/big2.upd" > "$dir/b.out" 2> "$dir/b.err" &
    b=$!
    # While one of them updates, a third program sees the mixer held.
    for ((i = 0; i < 400; i++)); do
        [ "$(records "$dir/record")" -ge 50 ] && break
        sleep 0.05
    done
    out=$("$upd" devices 2>&1) || rc=$?
    log "$out"
    wait $a || rc_a=$?
    wait $b || rc_b=$?
    mixer_stop
    log "first: exit $rc_a, $(tr '\n' ' ' < "$dir/a.err" | tail -c 200)"
    log "second: exit $rc_b, $(tr '\n' ' ' < "$dir/b.err" | tail -c 200)"
    if [ $rc_a -eq 0 ] && [ $rc_b -ne 0 ]; then
        winner=big loser=b
    elif [ $rc_b -eq 0 ] && [ $rc_a -ne 0 ]; then
        winner=big2 loser=a
    else
        fail "exits $rc_a and $rc_b: not exactly one success" || return 1
    fi
    grep -q 'in use by another program' "$dir/$loser.err" || fail "the second does not say the mixer is in use" || return 1
    grep -qi complete "$dir/$loser.out" && { fail "the second said complete"; return 1; }
    # The record is exactly the winner's package: nothing of the other's.
    expect_exact "$dir" "$work/$winner.upd" || return 1
    [ $rc -eq 3 ] && grep -q 'in use by another program' <<< "$out" ||
        fail "devices during the update: exit $rc, not 3 with \"in use by another program\"" || return 1
    REASON="one exit 0 byte-exact ($winner), the other exit $([ $loser = a ] && echo $rc_a || echo $rc_b) \"in use\", devices exit 3"
}

# A keyboard with the mixer's USB ids (a shared test id) plugged in first: it
# is listed as not the mixer, never offered, and receives nothing; the update
# goes to the mixer.
sc_keyboard_same_ids() {
    local dir=$work/keyboard out rc=0 keyboard_pid kernel_reports
    gadget_unplug mixer
    gadget_make keyboard 0105 keyboard || fail "could not make the keyboard gadget" || return 1
    UDC_OF[keyboard]=dummy_udc.1
    mkdir -p "$dir/keyboard"
    # The recorder starts before the plug-in, so it also sees what the kernel
    # itself sends a keyboard when it binds it (the LED state).
    "$mixer" serve --passive --hidg "$(gadget_hidg keyboard)" --record "$dir/keyboard/record" \
        --ready "$dir/keyboard/ready" > "$dir/keyboard/mixer.log" 2>&1 &
    keyboard_pid=$!
    gadget_plug keyboard dummy_udc.1 || fail "could not plug the keyboard in" || return 1
    sleep 2
    gadget_plug mixer "$(gadget_udc_of mixer)" || return 1
    sleep 1
    kernel_reports=$(records "$dir/keyboard/record")
    log "the keyboard got $kernel_reports reports from the kernel: $(tr '\n' ' ' < "$dir/keyboard/record")"
    out=$("$upd" devices 2>&1) || rc=$?
    log "$out"
    flash_ok mixer "$work/all.upd" keyboard/mixer || { kill $keyboard_pid; gadget_remove keyboard; return 1; }
    local flashed=$REASON
    sleep 1
    kill -TERM $keyboard_pid 2> /dev/null
    wait $keyboard_pid 2> /dev/null
    gadget_remove keyboard
    [ $rc -eq 0 ] || fail "devices exit $rc" || return 1
    grep -q 'not a KTR-Q4 in update mode' <<< "$out" || fail "devices does not say the keyboard is not the mixer" || return 1
    [ "$(grep -cE '^[0-9]+ +/dev/hidraw' <<< "$out")" -eq 1 ] || fail "not exactly one device with a bus number" || return 1
    [ "$(records "$dir/keyboard/record")" -eq "$kernel_reports" ] ||
        fail "the keyboard received $(($(records "$dir/keyboard/record") - kernel_reports)) reports from the updater:" \
            "$(tail -n +$((kernel_reports + 1)) "$dir/keyboard/record" | head -n 2 | tr '\n' ' ')" || return 1
    REASON="keyboard listed as not the mixer and sent nothing; mixer: $flashed"
}

start_udevd() {
    mkdir -p /run/udev
    systemd-udevd --daemon 2> /dev/null || /lib/systemd/systemd-udevd --daemon || return 1
    local i
    for ((i = 0; i < 100; i++)); do
        [ -e /run/udev/control ] && return 0
        sleep 0.1
    done
    return 1
}

stop_udevd() {
    udevadm control --exit 2> /dev/null || pkill systemd-udevd
    rm -rf /run/udev
}

# --- the run --------------------------------------------------------------------
log "guest kernel $(uname -r), ids $VID:$PID"
if ! setup_usb; then
    echo "FAIL usb-stack                          could not load the USB gadget modules" | tee -a "$summary"
    echo done >> "$summary"
    exit 0
fi
if ! make_packages; then
    echo "FAIL test-packages                      ktrq4-upd pack refused the test packages" | tee -a "$summary"
    echo done >> "$summary"
    exit 0
fi

UDC_OF[mixer]=dummy_udc.0
UDC_OF[second]=dummy_udc.1
gadget_make mixer 0105 && gadget_make second 0100 &&
    gadget_plug mixer dummy_udc.0 && gadget_plug second dummy_udc.1 ||
    log "could not make the gadgets"

scenario devices sc_devices
scenario bus-system-test sc_bus_system
gadget_remove second

scenario flash-all-marked flash_ok mixer "$work/all.upd" all
scenario flash-some-unmarked flash_ok mixer "$work/some.upd" some
scenario flash-empty-sections-and-tail flash_ok mixer "$work/empty.upd" empty

for kind in noanswer wrongcode unplug replug; do
    scenario "fault-$kind-at-header" sc_fault "$kind" 1
    scenario "fault-$kind-at-data" sc_fault "$kind" 6
done

scenario interrupt-during-update sc_interrupt
scenario two-updaters-at-once sc_two_updaters
scenario keyboard-with-the-same-ids sc_keyboard_same_ids
scenario hotplug-polled sc_hotplug polling
scenario no-access sc_no_access
scenario window-update sc_window

scenario hotplug-udev sc_hotplug_udev

log "$passed passed, $failed failed"
echo done >> "$summary"
