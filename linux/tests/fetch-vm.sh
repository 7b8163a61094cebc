#!/usr/bin/env bash
# Fetches what the test VM boots and runs besides our programs, once per
# build tree:
#   fetch-vm.sh CACHE_DIR
# Leaves in CACHE_DIR: vmlinux (the stock Debian kernel, uncompressed, for a
# quick PVH boot), base.cpio.gz (busybox and the three HID modules), and
# udevadm (udevd's multi-call program, from Debian's udev package, for the
# cases with udevd). Nothing is installed on the machine; the kernel package
# is resolved through linux-image-amd64 so that a Debian point release brings
# its own version.
set -euo pipefail
cache=$1
mkdir -p "$cache"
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

if [ -s vmlinux ] && [ -s base.cpio.gz ] && [ -x udevadm ] && [ "$(cat package 2>/dev/null)" = "$package" ]; then
  echo "fetch-vm: $package already here"
  exit 0
fi
rm -rf download tree base vmlinux base.cpio.gz package udevadm
mkdir -p download tree

deb=$(ls /var/cache/apt/archives/"${package}"_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  (cd download && apt-get download -o APT::Sandbox::User=root "$package" >/dev/null)
  deb=$(ls download/"${package}"_*_amd64.deb | head -n 1)
fi
echo "fetch-vm: $package from $deb"

# Only the kernel image and the three modules the virtual receiver needs.
dpkg-deb --fsys-tarfile "$deb" | tar -x -C tree --wildcards \
  './boot/vmlinuz-*' \
  './lib/modules/*/kernel/drivers/hid/hid.ko' \
  './lib/modules/*/kernel/drivers/hid/uhid.ko' \
  './lib/modules/*/kernel/drivers/hid/hid-generic.ko'

# The bzImage carries an xz stream; booting its uncompressed kernel directly
# saves seconds per boot.
vmlinuz=$(ls tree/boot/vmlinuz-* | head -n 1)
pos=$(grep -abo $'\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)
tail -c +$((pos + 1)) "$vmlinuz" | xz -dc > vmlinux.new 2>/dev/null || true
[ -s vmlinux.new ] || { echo "fetch-vm: no kernel found in $vmlinuz" >&2; exit 1; }
mv vmlinux.new vmlinux

# udevd, run inside the VM only.
udev=$(ls /var/cache/apt/archives/udev_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -z "$udev" ]; then
  (cd download && apt-get download -o APT::Sandbox::User=root udev >/dev/null)
  udev=$(ls download/udev_*_amd64.deb | head -n 1)
fi
dpkg-deb --fsys-tarfile "$udev" | tar -x -C tree ./bin/udevadm
mv tree/bin/udevadm udevadm

mkdir -p base/bin base/sbin base/usr/bin base/usr/sbin base/dev base/proc base/sys base/tmp base/lib/modules
cp /bin/busybox base/bin/busybox
cp tree/lib/modules/*/kernel/drivers/hid/{hid,uhid,hid-generic}.ko base/lib/modules/
(cd base && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) > base.cpio.gz
rm -rf tree download base
echo "$package" > package
echo "fetch-vm: ready in $cache"
