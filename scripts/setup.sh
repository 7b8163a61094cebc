#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the demo need.
# Safe to run again: packages already present are left alone. Must run as root.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  clang libclang-rt-14-dev  # the fuzz preset: libFuzzer and the sanitizers for clang
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  mingw-w64 wine wine64 wine32:i386 xvfb x11-utils imagemagick xdotool
  msitools wixl
  qemu-system-x86 busybox-static cpio xz-utils
  libkmod2 libssl3  # udevadm, run inside the Linux test VM, links them
  libdbus-1-3 libexpat1 libapparmor1 libaudit1 libcap-ng0  # and dbus-daemon
  tigervnc-standalone-server  # an X server whose size changes, for the Linux agent's VM tests
  libudev-dev libsystemd-dev libx11-dev libxrandr-dev
  libwayland-dev  # the Linux agent (libwayland-client), the Wayland stand-in and its check client (libwayland-server and -client)
  libwayland-bin  # wayland-scanner, which writes the protocols' code
  wayland-protocols  # xdg-output-unstable-v1.xml
  plasma-wayland-protocols  # kde-output-order-v1.xml
  libdrm-dev  # the Linux agent's console source (DRM connectors and modes)
  sway  # sway and swaymsg: a wlroots compositor, headless, for the Linux agent's VM tests
  weston  # an older compositor (wl_output 3, xdg_output 2), headless, for the same tests
  dbus-daemon  # a private session bus for the DisplayConfig stand-in's check
  dbus-bin  # dbus-send and dbus-monitor, which check it
  libglib2.0-bin  # gdbus, which gives mutter a new monitor layout in the tests
  mutter  # GNOME's compositor, headless, for the real-compositor tests (about 65 packages, under 1 min)
  kwin-wayland  # KDE's compositor, headless, likewise (about 140 packages, about 70 s)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run this script as root to install them" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"
