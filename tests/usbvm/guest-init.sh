#!/bin/busybox sh
# The first process of the USB test guest (the initramfs's /init): mounts the
# host's root read-only over 9p, makes the folders that must be writable
# tmpfs, mounts the results share, runs the scenarios in a chroot and powers
# the guest off. The kernel command line names the repository, the build folder
# and the unpacked kernel (ktrq4.repo=, ktrq4.build=, ktrq4.modules=).
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /host
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

for word in $(cat /proc/cmdline); do
    case "$word" in
        ktrq4.*=*) key=${word%%=*}; key=${key#ktrq4.}; eval "ktrq4_$key=\${word#*=}" ;;
    esac
done

for module in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci \
    netfs fscache 9pnet 9pnet_virtio 9p; do
    insmod /modules/$module.ko || echo "usbvm-init: insmod $module failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host ||
    { echo "usbvm-init: cannot mount the host's root"; poweroff -f; }

mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
for dir in /tmp /run /var/tmp; do
    mount -t tmpfs -o mode=1777 tmpfs /host$dir
done
mkdir -p /host/dev/shm /host/dev/pts /host/tmp/results
ln -sf /proc/self/fd /host/dev/fd
ln -sf /proc/self/fd/0 /host/dev/stdin
ln -sf /proc/self/fd/1 /host/dev/stdout
ln -sf /proc/self/fd/2 /host/dev/stderr
mount -t tmpfs -o mode=1777 tmpfs /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /host/tmp/results ||
    echo "usbvm-init: cannot mount the results share"

# A repository or build folder under one of the folders that tmpfs now hides
# comes back through a share of its own, at the same path.
for share in repo build; do
    eval "path=\$ktrq4_$share"
    case "$path" in
        /tmp/* | /run/* | /var/tmp/*)
            mkdir -p "/host$path"
            mountpoint -q "/host$path" ||
                mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose "$share" "/host$path" ||
                echo "usbvm-init: cannot mount the $share share at $path"
            ;;
    esac
done

chroot /host /bin/bash "$ktrq4_repo/tests/usbvm/scenarios.sh" \
    "$ktrq4_repo" "$ktrq4_build" "$ktrq4_modules" "$ktrq4_pattern" /tmp/results
sync
poweroff -f
