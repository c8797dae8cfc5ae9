#!/usr/bin/env bash
# The real USB stage: boots Debian's own kernel in QEMU (software emulation),
# makes the mixer there as a USB HID gadget on the kernel's dummy host
# controller, and runs the package tool and the program a DJ starts against it
# through the kernel's USB and HID stack (usbhid, hidraw), as on a real PC.
# The device side is tests/usbvm/ktrq4-usbvm-mixer, which records every report
# it receives; the scenarios are tests/usbvm/scenarios.sh, run inside the
# guest, which sees this machine's root read-only over 9p.
#
# Usage: scripts/test-usb-vm.sh [SCENARIO-NAME-PATTERN]
#   BUILD_DIR (default build) is the build folder with build/bin/ in it; the
#   kernel and busybox packages are downloaded once into BUILD_DIR/usbvm/cache.
#   USBVM_TIMEOUT (seconds, default 2400) bounds the whole guest run.
# Prints one line per scenario and "N passed, N failed"; exits 1 when any
# scenario failed or the guest did not report.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "${BUILD_DIR:-build}" && pwd)
vm=$build/usbvm
cache=$vm/cache
pattern=${1:-}

for tool in qemu-system-x86_64 depmod cpio dpkg-deb apt-get; do
    command -v "$tool" > /dev/null || {
        echo "test-usb-vm: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 2
    }
done
for exe in ktrq4-upd ktrq4-usbvm-mixer KTR-Q4UpdateProgram; do
    [ -x "$build/bin/$exe" ] || {
        echo "test-usb-vm: $build/bin/$exe is missing: build first (scripts/build.sh)" >&2
        exit 2
    }
done

# --- the kernel and busybox, from Debian's packages, cached -------------------
mkdir -p "$cache"
kernel_of_the_day() {
    apt-cache depends linux-image-amd64 2> /dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
}
kernel_package=$(kernel_of_the_day)
if [ -z "$kernel_package" ]; then
    # A machine whose package lists were never fetched.
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq || true
    kernel_package=$(kernel_of_the_day)
fi
[ -n "$kernel_package" ] || {
    echo "test-usb-vm: cannot tell which kernel linux-image-amd64 stands for (apt-get update?)" >&2
    exit 2
}
fetch() { # fetch PACKAGE: the .deb of PACKAGE in the cache, downloaded once
    local deb
    deb=$(ls "$cache/$1"_*.deb 2> /dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download "$1" > /dev/null 2>&1) || {
            echo "test-usb-vm: apt-get download $1 failed" >&2
            exit 2
        }
        deb=$(ls "$cache/$1"_*.deb | head -n 1)
    fi
    echo "$deb"
}
kernel_deb=$(fetch "$kernel_package")
busybox_deb=$(fetch busybox-static)

kernel_root=$vm/kernel
version=${kernel_package#linux-image-}
if [ ! -f "$kernel_root/.unpacked-$version" ]; then
    rm -rf "$kernel_root"
    mkdir -p "$kernel_root"
    dpkg-deb -x "$kernel_deb" "$kernel_root"
    depmod -b "$kernel_root" "$version"
    touch "$kernel_root/.unpacked-$version"
fi
vmlinuz=$kernel_root/boot/vmlinuz-$version
modules=$kernel_root/lib/modules/$version

# --- the initramfs: busybox, the 9p modules and an init that mounts this
# machine's root and runs the scenarios in it ---------------------------------
initrd=$vm/initramfs.cpio.gz
staging=$vm/initramfs
rm -rf "$staging"
mkdir -p "$staging/bin" "$staging/modules"
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$staging" ./bin/busybox
for module in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci \
    netfs fscache 9pnet 9pnet_virtio 9p; do
    path=$(find "$modules/kernel" -name "$module.ko" | head -n 1)
    [ -n "$path" ] || {
        echo "test-usb-vm: module $module not in $kernel_package" >&2
        exit 2
    }
    cp "$path" "$staging/modules/"
done
cp "$repo/tests/usbvm/guest-init.sh" "$staging/init"
chmod +x "$staging/init"
(cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) > "$initrd"

# --- boot ---------------------------------------------------------------------
out=$vm/out
rm -rf "$out"
mkdir -p "$out"
log=$vm/console.log
echo "test-usb-vm: booting $kernel_package under QEMU (TCG); console in $log"
status=0
timeout "${USBVM_TIMEOUT:-2400}" qemu-system-x86_64 \
    -accel tcg,thread=multi -smp 2 -m 2048 \
    -nographic -no-reboot -nic none \
    -kernel "$vmlinuz" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 ktrq4.repo=$repo ktrq4.build=$build ktrq4.modules=$kernel_root ktrq4.pattern=${pattern:-all}" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,multidevs=remap" \
    -virtfs "local,path=$out,mount_tag=results,security_model=passthrough,multidevs=remap" \
    -virtfs "local,path=$repo,mount_tag=repo,security_model=passthrough,readonly=on,multidevs=remap" \
    -virtfs "local,path=$build,mount_tag=build,security_model=passthrough,readonly=on,multidevs=remap" \
    < /dev/null > "$log" 2>&1 || status=$?

# The guest writes one line per scenario into results/scenarios.txt.
if [ ! -f "$out/scenarios.txt" ] || ! grep -q '^done' "$out/scenarios.txt"; then
    echo "test-usb-vm: the guest did not finish (qemu status $status); the console's end:" >&2
    tail -n 40 "$log" | tr -d '\r' >&2
    exit 1
fi
grep -v '^done' "$out/scenarios.txt"
passed=$(grep -c '^PASS' "$out/scenarios.txt" || true)
failed=$(grep -c '^FAIL' "$out/scenarios.txt" || true)
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
