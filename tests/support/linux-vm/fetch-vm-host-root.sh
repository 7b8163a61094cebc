#!/usr/bin/env bash
# Adds to a kernel cache made by fetch-vm.sh what a VM needs to use the build
# machine's own root as its root (vm-host-root.sh), once per kernel:
#   fetch-vm-host-root.sh CACHE_DIR
# Leaves in CACHE_DIR/host-root: modules.cpio.gz (the 9p file system over
# virtio, overlayfs, and evdev for the input devices of receivers with a pen,
# as /lib/modules/NAME.ko, from the same kernel package as CACHE_DIR/vmlinux),
# gpu/ (the virtio GPU's DRM driver and the modules it needs beside
# CACHE_DIR/drm's drm.ko and drm_kms_helper.ko, for vm-host-root.sh --display,
# loaded by the script that wants them) and package (which kernel they belong
# to, and which version of this script took them). Nothing is installed on
# the machine.
set -euo pipefail
cache=$(cd "${1:?usage: fetch-vm-host-root.sh CACHE_DIR}" && pwd)
[ -s "$cache/package" ] || { echo "fetch-vm-host-root: no kernel in $cache (run fetch-vm.sh first)" >&2; exit 1; }
package=$(cut -d' ' -f1 "$cache/package")
out=$cache/host-root
stamp="$package $(md5sum <"$0" | cut -d' ' -f1)"
if [ -s "$out/modules.cpio.gz" ] && [ "$(cat "$out/package" 2>/dev/null)" = "$stamp" ]; then
  echo "fetch-vm-host-root: modules of $package already here"
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/download" "$out/tree"
deb=$(ls /var/cache/apt/archives/"$package"_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  (cd "$out/download" && apt-get download -o APT::Sandbox::User=root "$package" >/dev/null) ||
    { echo "fetch-vm-host-root: cannot download $package (fetch-vm.sh updates the package lists)" >&2; exit 1; }
  deb=$(ls "$out"/download/"$package"_*_amd64.deb | head -n 1)
fi
echo "fetch-vm-host-root: modules of $package from $deb"
# 9p needs netfs and fscache (the kernel is built with 9p's cache support).
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$out/tree" --wildcards \
  './lib/modules/*/kernel/fs/netfs/netfs.ko' \
  './lib/modules/*/kernel/fs/fscache/fscache.ko' \
  './lib/modules/*/kernel/net/9p/9pnet.ko' \
  './lib/modules/*/kernel/net/9p/9pnet_virtio.ko' \
  './lib/modules/*/kernel/fs/9p/9p.ko' \
  './lib/modules/*/kernel/fs/overlayfs/overlay.ko' \
  './lib/modules/*/kernel/drivers/input/evdev.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/drm_shmem_helper.ko' \
  './lib/modules/*/kernel/drivers/virtio/virtio_dma_buf.ko' \
  './lib/modules/*/kernel/drivers/gpu/drm/virtio/virtio-gpu.ko'
mkdir -p "$out/root/lib/modules" "$out/gpu"
for m in drm_shmem_helper virtio_dma_buf virtio-gpu; do
  mv "$(find "$out/tree" -name "$m.ko")" "$out/gpu/"
done
find "$out/tree" -name '*.ko' -exec cp {} "$out/root/lib/modules/" \;
(cd "$out/root" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) > "$out/modules.cpio.gz"
rm -rf "$out/download" "$out/tree" "$out/root"
echo "$stamp" > "$out/package"
echo "fetch-vm-host-root: ready in $out"
