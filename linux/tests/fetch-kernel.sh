#!/usr/bin/env bash
# Fetches the stock Debian kernel that the VM tests boot, once per build tree:
#   fetch-kernel.sh CACHE_DIR
# Leaves in CACHE_DIR: vmlinux (uncompressed, for a quick PVH boot), and
# base.cpio.gz (busybox and the three HID modules). Nothing is installed on
# the machine; the package is resolved through linux-image-amd64 so that a
# Debian point release brings its own version.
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
  echo "fetch-kernel: cannot resolve linux-image-amd64 (run apt-get update as root)" >&2
  exit 1
fi

if [ -s vmlinux ] && [ -s base.cpio.gz ] && [ "$(cat package 2>/dev/null)" = "$package" ]; then
  echo "fetch-kernel: $package already here"
  exit 0
fi
rm -rf download tree base vmlinux base.cpio.gz package
mkdir -p download tree

deb=$(ls /var/cache/apt/archives/"${package}"_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  (cd download && apt-get download -o APT::Sandbox::User=root "$package" >/dev/null)
  deb=$(ls download/"${package}"_*_amd64.deb | head -n 1)
fi
echo "fetch-kernel: $package from $deb"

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
[ -s vmlinux.new ] || { echo "fetch-kernel: no kernel found in $vmlinuz" >&2; exit 1; }
mv vmlinux.new vmlinux

mkdir -p base/bin base/sbin base/usr/bin base/usr/sbin base/dev base/proc base/sys base/tmp base/lib/modules
cp /bin/busybox base/bin/busybox
cp tree/lib/modules/*/kernel/drivers/hid/{hid,uhid,hid-generic}.ko base/lib/modules/
(cd base && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) > base.cpio.gz
rm -rf tree download base
echo "$package" > package
echo "fetch-kernel: ready in $cache"
