#!/usr/bin/env bash
# Runs the README's two commands on a truly fresh Debian 12 machine: a new
# root made with debootstrap (Debian's base system and nothing else), with a
# clean clone of this repository's committed HEAD inside, entered with chroot.
# Nothing of this machine's installed packages can help there, so a command
# the scripts call that scripts/setup.sh does not install fails here.
#
#   scripts/fresh-machine-check.sh [--no-32bit] [ROOT] [demo|test|both]
#                                        (default: build/fresh-root, both)
# --no-32bit passes the switch to both commands: the run as on a machine that
# runs no 32-bit programs, whatever this machine's kernel does.
#
# Needs root, the network to Debian's mirror, debootstrap and git (installed
# here when missing). The root is kept afterwards (about 3 GB once set up), so a
# second run skips the debootstrap; remove it to start from scratch again.
# Prints each command's last lines and its status; exits non-zero when one
# failed, or when scripts/setup.sh --check still reports something missing.
set -u
cd "$(dirname "$0")/.."
repo=$PWD
switch=
if [ "${1:-}" = --no-32bit ]; then
  switch=--no-32bit
  shift
fi
root=${1:-$repo/build/fresh-root}
what=${2:-both}
case $what in demo | test | both) ;; *) echo "usage: fresh-machine-check.sh [--no-32bit] [ROOT] [demo|test|both]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check: run it as root (debootstrap and chroot)" >&2; exit 2; }
mirror=http://deb.debian.org/debian

for tool in debootstrap git; do
  command -v $tool >/dev/null || apt-get install -y -qq --no-install-recommends $tool >/dev/null || exit 1
done
if [ ! -x "$root/bin/bash" ]; then
  echo "fresh-machine-check: debootstrap bookworm into $root ..."
  rm -rf "$root"
  debootstrap bookworm "$root" "$mirror" >"$repo/build/fresh-debootstrap.log" 2>&1 ||
    { echo "debootstrap failed, see build/fresh-debootstrap.log" >&2; exit 1; }
  # The point releases' fixes, as an installed machine has them.
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb http://deb.debian.org/debian-security bookworm-security main\n' \
    "$mirror" "$mirror" >"$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The committed HEAD, as CI sees it.
rm -rf "$root/project"
git clone -q --no-hardlinks "$repo" "$root/project" || exit 1

mounted=()
mount_in() {  # TYPE SOURCE TARGET [OPTIONS]
  mkdir -p "$root$3"
  mount ${4:+-o "$4"} -t "$1" "$2" "$root$3" && mounted=("$root$3" "${mounted[@]}")
}
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null; done
}
trap cleanup EXIT
mount_in proc proc /proc
mount_in sysfs sys /sys
mount_in devtmpfs dev /dev
mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666
mount_in tmpfs shm /dev/shm
mount_in tmpfs tmp /tmp mode=1777
mount_in tmpfs run /run

status=0
run() {  # NAME COMMAND
  local name=$1 log=$repo/build/fresh-$1.log start rc
  shift
  echo "fresh-machine-check: $name: $* (log: build/fresh-$name.log)"
  start=$(date +%s)
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb bash -c "cd /project && $*" >"$log" 2>&1
  rc=$?
  tail -n 8 "$log" | sed 's/^/    /'
  echo "fresh-machine-check: $name ended with status $rc after $(( $(date +%s) - start )) s"
  [ $rc -eq 0 ] || status=1
}
[ "$what" = test ] || run "demo${switch:+-no-32bit}" bash scripts/demo.sh $switch
[ "$what" = demo ] || run "test${switch:+-no-32bit}" bash scripts/test.sh $switch
run check bash scripts/setup.sh --check
exit $status
