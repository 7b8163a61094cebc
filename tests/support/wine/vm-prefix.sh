#!/usr/bin/env bash
# Prepares on this machine, once per build tree, the Wine prefix that the test
# VM uses read-only (with a writable layer of its own) to run the Windows
# programs over Wine's own HID stack:
#   vm-prefix.sh BITS FOLDER
# FOLDER/prefix gets a fresh prefix for programs of that word size, made as
# wine-env.sh makes the tests' (64: the 64-bit loader, WINEARCH=win64; 32: the
# wine script, a WoW64 prefix), with the DWORD "Enable SDL" = 0 under
# HKLM\System\CurrentControlSet\Services\winebus, so that Wine's HID bus driver
# starts its udev bus, which drives the kernel's hidraw nodes (without the
# value Wine 8 starts only its SDL bus). Making it takes about 15 s here; inside
# the VM (TCG) it would take two minutes, and it is made again only when Wine
# or this script changes (FOLDER/stamp), or whether 32-bit programs run here:
# where they do not (this machine's kernel, or the no-32-bit filter of a run),
# wineboot cannot set up the prefix's 32-bit half and syswow64 stays empty,
# so such a prefix is never used where they do, nor the other way round.
# Nothing of ours goes into the prefix: the system folder of the programs'
# word size keeps Wine's own hid.dll and setupapi.dll, which is checked.
# A 32-bit prefix on a machine that runs no 32-bit programs is not made:
# status 77, with the reason.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-lib.sh"
bits=${1:?usage: vm-prefix.sh 32|64 FOLDER}
mkdir -p "${2:?usage: vm-prefix.sh 32|64 FOLDER}"
folder=$(cd "$2" && pwd)

if kestrin_can_run_32bit; then
  world="32-bit programs run"
elif [ "$bits" = 32 ]; then
  echo "SKIP: 32-bit Windows programs cannot run: $KESTRIN_NO_32BIT_REASON"
  exit 77
else
  world="no 32-bit programs"
fi

# What the prefix depends on: Wine's version and set-up file, this script, and
# whether 32-bit programs run.
stamp="$bits $(/usr/lib/wine/wine64 --version 2>/dev/null) $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null) $(md5sum <"$0" | cut -d' ' -f1) $world"
if [ -f "$folder/prefix/system.reg" ] && [ "$(cat "$folder/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "vm-prefix: the $bits-bit prefix in $folder is ready"
  exit 0
fi

rm -rf "$folder/prefix" "$folder/stamp"
kestrin_use_wine "$bits"
export WINEPREFIX="$folder/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
[ "$bits" = 64 ] && export WINEARCH=win64
# wineboot wants a display for its windows; one of its own, gone afterwards.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
[ -s "$folder/display" ] || { echo "vm-prefix: Xvfb did not start (see $folder/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$folder/display")"

start=$(date +%s)
wine wineboot.exe -i >"$folder/wineboot.log" 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "vm-prefix: wineboot made no prefix (see $folder/wineboot.log)" >&2; exit 1; }
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f /reg:64 \
  >>"$folder/wineboot.log" 2>&1
wineserver -w
grep -q '"Enable SDL"=dword:00000000' "$WINEPREFIX/system.reg" ||
  { echo "vm-prefix: the winebus value did not reach the registry" >&2; exit 1; }

# The programs' system folder holds Wine's own hid.dll and setupapi.dll.
kestrin_wine_hid_dlls "$WINEPREFIX" "$bits" >&2 || { echo "vm-prefix: not Wine's own DLLs in $WINEPREFIX" >&2; exit 1; }
echo "$stamp" >"$folder/stamp"
echo "vm-prefix: a $bits-bit prefix in $folder/prefix ($world), made in $(($(date +%s) - start)) s"
