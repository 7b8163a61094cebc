#!/usr/bin/env bash
# Fetches what the test VM boots and runs besides our programs, once per
# build tree:
#   fetch-vm.sh CACHE_DIR
# Leaves in CACHE_DIR: vmlinux (the stock Debian kernel, uncompressed, for a
# quick PVH boot), base.cpio.gz (busybox, the three HID modules and the
# virtio-serial ones that bring an X server's socket in), drm/ (the kernel's
# bochs DRM driver and the modules it needs, for a VM with a display device,
# loaded by the cases that want it), udevadm (udevd's
# multi-call program, from Debian's udev package, for the cases with udevd)
# and dbus-daemon (from Debian's dbus-daemon package, for a private system
# bus). Nothing is installed on the machine; the kernel package
# is resolved through linux-image-amd64 so that a Debian point release brings
# its own version.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
mkdir -p "$1"
cache=$(cd "$1" && pwd)
cd "$cache"

resolve() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
package=$(resolve || true)
if [ -z "$package" ]; then
  # A fresh machine may have no package lists yet.
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    package=$(resolve || true)
  fi
fi
if [ -z "$package" ]; then
  echo "fetch-vm: cannot resolve linux-image-amd64 (run apt-get update as root)" >&2
  exit 1
fi

# What this script leaves; a cache made by an earlier version is made anew.
layout=3
if [ -s vmlinux ] && [ -s base.cpio.gz ] && [ -x udevadm ] && [ -x dbus-daemon ] && [ -s drm/bochs.ko ] &&
  [ "$(cat package 2>/dev/null)" = "$package $layout" ]; then
  echo "fetch-vm: $package already here"
  exit 0
fi
rm -rf download tree base vmlinux base.cpio.gz package udevadm dbus-daemon drm
mkdir -p download tree

# A package's .deb from apt's cache, else downloaded.
fetch() {  # PACKAGE
  local found
  found=$(ls /var/cache/apt/archives/"$1"_*_amd64.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$found" ]; then
    (cd download && apt-get download -o APT::Sandbox::User=root "$1" >/dev/null) || return 1
    found=$(ls download/"$1"_*_amd64.deb 2>/dev/null | head -n 1 || true)
  fi
  [ -n "$found" ] && echo "$found"
}
# Package lists older than the mirror name versions it no longer holds: they
# are then brought up to date once, and everything is resolved again.
cannot_fetch() {  # PACKAGE
  if [ "$(id -u)" -eq 0 ] && [ -z "${KESTRIN_FETCH_UPDATED:-}" ]; then
    echo "fetch-vm: cannot download $1; updating the package lists and trying again" >&2
    apt-get update -qq >&2
    KESTRIN_FETCH_UPDATED=1 exec bash "$self" "$cache"
  fi
  echo "fetch-vm: cannot download $1" >&2
  exit 1
}
deb=$(fetch "$package") || cannot_fetch "$package"
echo "fetch-vm: $package from $deb"

# Only the kernel image, the three modules the virtual receiver needs, the
# four of virtio-serial (for the X server's socket) and the six of the bochs
# display driver.
dpkg-deb --fsys-tarfile "$deb" | tar -x -C tree --wildcards \
  './boot/vmlinuz-*' \
  './lib/modules/*/kernel/drivers/hid/hid.ko' \
  './lib/modules/*/kernel/drivers/hid/uhid.ko' \
  './lib/modules/*/kernel/drivers/hid/hid-generic.ko' \
  './lib/modules/*/kernel/drivers/virtio/virtio.ko' \
  './lib/modules/*/kernel/drivers/virtio/virtio_ring.ko' \
  './lib/modules/*/kernel/drivers/virtio/virtio_mmio.ko' \
  './lib/modules/*/kernel/drivers/char/virtio_console.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/drm.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/drm_kms_helper.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/ttm/ttm.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/drm_ttm_helper.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/drm_vram_helper.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/tiny/bochs.ko'

# The bzImage carries an xz stream; booting its uncompressed kernel directly
# saves seconds per boot.
vmlinuz=$(ls tree/boot/vmlinuz-* | head -n 1)
pos=$(grep -abo $'\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)
tail -c +$((pos + 1)) "$vmlinuz" | xz -dc > vmlinux.new 2>/dev/null || true
[ -s vmlinux.new ] || { echo "fetch-vm: no kernel found in $vmlinuz" >&2; exit 1; }
mv vmlinux.new vmlinux

# udevd, run inside the VM only.
udev=$(fetch udev) || cannot_fetch udev
dpkg-deb --fsys-tarfile "$udev" | tar -x -C tree ./bin/udevadm
mv tree/bin/udevadm udevadm

# The system bus's daemon, run inside the VM only.
dbus=$(fetch dbus-daemon) || cannot_fetch dbus-daemon
dpkg-deb --fsys-tarfile "$dbus" | tar -x -C tree ./usr/bin/dbus-daemon
mv tree/usr/bin/dbus-daemon dbus-daemon

mkdir -p base/bin base/sbin base/usr/bin base/usr/sbin base/dev base/proc base/sys base/tmp base/lib/modules
cp /bin/busybox base/bin/busybox
cp tree/lib/modules/*/kernel/drivers/hid/{hid,uhid,hid-generic}.ko base/lib/modules/
cp tree/lib/modules/*/kernel/drivers/virtio/{virtio,virtio_ring,virtio_mmio}.ko base/lib/modules/
cp tree/lib/modules/*/kernel/drivers/char/virtio_console.ko base/lib/modules/
(cd base && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) > base.cpio.gz
# The display driver, in the order it loads.
mkdir drm
cp tree/lib/modules/*/kernel/drivers/gpu/drm/{drm,drm_kms_helper,drm_ttm_helper,drm_vram_helper}.ko drm/
cp tree/lib/modules/*/kernel/drivers/gpu/drm/ttm/ttm.ko tree/lib/modules/*/kernel/drivers/gpu/drm/tiny/bochs.ko drm/
rm -rf tree download base
echo "$package $layout" > package
echo "fetch-vm: ready in $cache"
