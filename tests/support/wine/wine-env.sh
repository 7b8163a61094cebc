#!/usr/bin/env bash
# Prepares and removes the Wine environment of one test run:
#   wine-env.sh start STATE [WIDTHxHEIGHT]   virtual display + fresh prefix
#   wine-env.sh stop STATE                   ends Wine and the display
#   wine-env.sh display STATE WIDTHxHEIGHT   starts one more display, prints its name
#   wine-env.sh resizable STATE WIDTHxHEIGHT one more display whose size can change
#                                            while programs run (Xtigervnc, no VNC
#                                            port: xrandr --output VNC-0 --mode WxH
#                                            picks one of its listed sizes); prints
#                                            its name
# STATE is a folder of the build tree; everything lives inside it.
# KESTRIN_WINE_BITS (32 or 64, default 32) is the word size of the programs
# the prefix is for. KESTRIN_EMULATED_DLLS, when set, names the folder of the
# emulated hid.dll and setupapi.dll of that word size (tests/support/wine/emuhid):
# they are put where the system's lie, in the prefix's system folder of that
# word size (system32 for 64-bit programs, syswow64 for 32-bit ones in a
# prefix that has one), and the programs that talk to receivers get Wine's
# per-program DLL overrides hid,setupapi=native,builtin, so that Wine loads
# them in place of its own, in Windows' search order (kestrin_emulated_dlls_in,
# wine-lib.sh). A WINEDLLOVERRIDES set for one run still goes before these.
# A 32-bit state on a machine that runs no 32-bit programs gets no prefix,
# only the file STATE/skip with the reason (kept after stop, for the test
# command's summary), so that its tests are reported as skipped
# (tests/support/wine/wine-lib.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-lib.sh"

cmd=${1:?usage: wine-env.sh start|stop|display|resizable STATE [WxH]}
state=${2:?usage: wine-env.sh start|stop|display|resizable STATE [WxH]}
mkdir -p "$state"
state=$(cd "$state" && pwd)

# Start Xvfb (or with "resizable" Xtigervnc) on a free display number; prints
# ":N". Several builds may start displays at the same moment, so a number
# counts as ours only when our own server is still alive once its socket
# exists.
start_display() {
  local size=$1 kind=${2:-fixed} n pid offset=$((RANDOM % 50))
  for i in $(seq 0 99); do
    n=$((90 + (offset + i) % 100))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    if [ "$kind" = resizable ]; then
      Xtigervnc ":$n" -geometry "$size" -depth 24 -SecurityTypes None -rfbport -1 -nolisten tcp \
        >"$state/xtigervnc-$n.log" 2>&1 &
    else
      Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$state/xvfb-$n.log" 2>&1 &
    fi
    pid=$!
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || break
        echo "$pid" >>"$state/xvfb.pids"
        echo ":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "wine-env: could not start an X server ($kind)" >&2
  return 1
}

stop_all() {
  if [ -d "$state/prefix" ]; then
    WINEPREFIX="$state/prefix" wineserver -k 2>/dev/null || true
  fi
  if [ -f "$state/xvfb.pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$state/xvfb.pids"
    rm -f "$state/xvfb.pids"
  fi
  rm -f "$state/ready"
}

case "$cmd" in
start)
  stop_all
  rm -rf "$state/prefix" "$state/skip"
  bits=${KESTRIN_WINE_BITS:-32}
  echo "$bits" >"$state/bits"
  if [ "$bits" = 32 ] && ! kestrin_can_run_32bit; then
    echo "32-bit Windows programs cannot run: $KESTRIN_NO_32BIT_REASON" >"$state/skip"
    echo "wine-env: no prefix; $(cat "$state/skip")"
    exit 0
  fi
  kestrin_use_wine "$bits"
  display=$(start_display "${3:-1366x768}")
  echo "$display" >"$state/display"
  export WINEPREFIX="$state/prefix" WINEDEBUG=-all DISPLAY="$display"
  [ "$bits" = 64 ] && export WINEARCH=win64
  # A 64-bit prefix on a machine without 32-bit programs reports that it
  # could not set up its 32-bit half; that half is never used there.
  wine wineboot.exe -i >"$state/wineboot.log" 2>&1 || true
  wineserver -w
  [ -f "$state/prefix/system.reg" ] || { echo "wine-env: wineboot made no prefix (see $state/wineboot.log)" >&2; exit 1; }
  if [ -n "${KESTRIN_EMULATED_DLLS:-}" ]; then
    kestrin_emulated_dlls_in "$KESTRIN_EMULATED_DLLS" "$bits" ||
      { echo "wine-env: the emulated DLLs did not go into the prefix" >&2; exit 1; }
    wineserver -w
  fi
  touch "$state/ready"
  echo "wine-env: $bits-bit prefix $WINEPREFIX on display $display"
  ;;
display)
  start_display "${3:?size}"
  ;;
resizable)
  start_display "${3:?size}" resizable
  ;;
stop)
  stop_all
  ;;
*)
  echo "usage: wine-env.sh start|stop|display|resizable STATE [WxH]" >&2
  exit 2
  ;;
esac
