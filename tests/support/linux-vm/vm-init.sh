#!/bin/busybox sh
# /init of the test VM: mount what the agent and the receiver need, load the
# HID modules, run the case script, hand its status to QEMU and power off.
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
for m in hid uhid hid-generic virtio_ring virtio virtio_mmio virtio_console; do insmod /lib/modules/$m.ko || echo "vm: insmod $m failed"; done
cd /tmp
sh /test/cases.sh
rc=$?
[ $rc -gt 127 ] && rc=127
printf "\\$(printf '%03o' $rc)" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
poweroff -f
